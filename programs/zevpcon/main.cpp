// zevpcon: the operator's console to the data providers of a host.
#include <cstdio>
#include <string>
#include <vector>

#include "console_run.h"
#include "console_transport.h"
#include "zev/program_usage.h"
#include "zev0/prodspec.h"

int main(int argc, char** argv) {
  if (zev::AsksForHelp(argc, argv)) return zev::ShowUsage(zevpcon::kConsoleUsage);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string misuse = zevpcon::ArgumentMisuse(arguments);
  if (!misuse.empty()) return zev::RefuseMisuse("zevpcon", zevpcon::kConsoleUsage, "%s", misuse.c_str());
  if (!ZEV0_InitializeProductSpec()) {
    std::printf("Product specification initialization failed.\n");
    return 0;
  }
  zevpcon::ConsoleTransport transport;
  zevpcon::ReadConsoleSettings(&transport);
  return zevpcon::RunConsole(arguments, stdin, &transport);
}
