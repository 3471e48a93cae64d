// How a benchmark program runs. `make bench` runs each on its full workload; `make test`
// runs each once with --tiny, a workload of seconds whose figures mean nothing but show
// that the benchmark, and the test support it shares, still run through.
#pragma once

#include <functional>

#include "network_namespace.h"

// Reads the command line, first thing in main: none for the full workload, --tiny for
// the tiny one. Anything else ends the program with its usage and status 2.
void ReadWorkload(int argc, char** argv);

bool TinyWorkload();

// A size of the workload: `full`, or `tiny` in a tiny run.
template <typename T>
T Sized(T full, T tiny) {
  return TinyWorkload() ? tiny : full;
}

// The benchmark's exit status: `status`, or 1 when a check of the test support it uses
// failed (GoogleTest printed which), here or in a child it judged.
int BenchStatus(int status);

// Runs the measurement in a child in a network namespace of its own (as every SNMP peer
// of the tests runs) and returns the benchmark's exit status: the measurement's own
// (BenchFailure's 1 when it could not measure), or 1 when the namespace could not be
// made or a check of the support failed, in the child or here.
int MeasureInNetworkNamespace(const NamespaceNetwork& network, const std::function<int()>& measure);
