// zevpcon: the operator's console to the data providers of a host. Without a usable
// product specification it cannot find them (it may move their console ports), nor with
// a console base that names no port, a transport setting that is none, or a local host
// name of no use here: exit status 1, with the reason on standard error.
#include <cstdio>
#include <string>
#include <vector>

#include "console_run.h"
#include "console_transport.h"
#include "trc1.h"
#include "zev/program_usage.h"
#include "zev/start_refusal.h"
#include "zev0/prodspec.h"

int main(int argc, char** argv) {
  if (zev::AsksForHelp(argc, argv)) return zev::ShowUsage(zevpcon::kConsoleUsage);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::string misuse = zevpcon::ArgumentMisuse(arguments);
  if (!misuse.empty()) return zev::RefuseMisuse("zevpcon", zevpcon::kConsoleUsage, "%s", misuse.c_str());
  TRC1_HoldStartLines();
  if (!ZEV0_InitializeProductSpec()) {
    std::printf("Product specification initialization failed.\n");
    std::fflush(stdout);
    return zev::RefuseStart("zevpcon", "%s", zev0::ProductSpecRefusal().c_str());
  }
  zevpcon::ConsoleTransport transport;
  std::string refusal = zevpcon::ReadConsoleSettings(&transport);
  if (!refusal.empty()) return zev::RefuseStart("zevpcon", "%s", refusal.c_str());
  return zevpcon::RunConsole(arguments, stdin, &transport);
}
