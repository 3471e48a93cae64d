/*
 * Keeps the chosen workload size in one flag and turns failed checks into an exit status.
 */
#include "bench_run.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "forked_checks.h"

namespace {

bool tiny = false;

}  // namespace

void ReadWorkload(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--tiny") == 0) {
    tiny = true;
  } else if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--tiny]\n", program_invocation_short_name);
    std::exit(2);
  }
}

bool TinyWorkload() { return tiny; }

// A status of 2 stays 2 even after failed checks; only 0 can become 1.
int BenchStatus(int status) { return status == 0 && FailedChecks() > 0 ? 1 : status; }

int MeasureInNetworkNamespace(const NamespaceNetwork& network, const std::function<int()>& measure) {
  RunInNetworkNamespace(network, [&] {
    // The callback returns nothing, so a failed measurement leaves through exit.
    if (const int status = measure(); status != 0) {
      std::fflush(stdout);
      std::exit(status);
    }
  });
  return BenchStatus(0);
}
