// The body of the data-provider launchers: a program that runs one data provider
// on a thread of its own, waits for it to end and exits.
#pragma once

#include <cstdint>

struct DataProviderLauncher {
  const char* program;             // its name in the usage and its messages
  void* (*entryRoutine)(void*);
  int32_t* startMode;              // the data-provider type; lives until the thread has ended
  const char* label;               // of its trace lines
};

// --help or -h shows the usage (exit status 0); any other argument is refused with
// the usage (2); without a usable product specification, or when the data provider
// cannot run here (ZEVP_StartRefusal: another of its type holds its console port, ...),
// the reason goes to standard error and the trace, and the result is 1 before anything
// starts. Otherwise marks the process as a data-provider program, starts the entry
// routine on a joinable thread with the address of the start mode and waits for it.
// SIGTERM or SIGINT asks the data provider to end as the console command SHUTDOWN does. The
// outcome is traced with the label ("***** <label> DP main processing thread ...");
// the result is then 0, or 1 with the reason on standard error when its thread could
// not be made or the data provider ended before it served (ZEVP_StartFailure).
int RunDataProviderLauncher(int argc, char** argv, const DataProviderLauncher& launcher);
