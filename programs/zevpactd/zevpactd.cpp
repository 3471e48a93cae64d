// zevpactd: a placeholder; the action daemon serves no platform of this product. It
// takes no arguments; its exit status is 2, the argument count plus one.
#include <cstdio>

#include "zev/program_usage.h"

namespace {

constexpr char kUsage[] =
    "usage: zevpactd\n"
    "A placeholder of the action daemon, which serves no platform of this product: it prints\n"
    "a notice and ends. It takes no arguments.\n"
    "Exit status: 2, after the notice as after a usage error.\n";

}  // namespace

int main(int argc, char** argv) {
  int answered = zev::AnswerArgumentsOfNone(argc, argv, "zevpactd", kUsage);
  if (answered >= 0) return answered;
  std::fputs("Action Deamon only needed on HPUX 10.20.\n\n", stdout);
  return argc + 1;
}
