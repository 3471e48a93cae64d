// zevhelpreader APPLICATION SECONDS: a consumer that asks for the application's help
// through the DCH library again and again, each time as soon as the last answer came,
// for the seconds given. Its calls all go from the one socket of its pool that a
// process calling one after the other borrows. It prints "CALL RESULT LENGTH" as each
// call returns, and "end" after the last.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "dch/dch_api.h"

namespace {

// Each wait for the answer is waited again (the library's retry-read), as a consumer's is.
constexpr short kReplyWaitSeconds = 10;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::atoi(argv[2]) <= 0) {
    std::fputs("usage: zevhelpreader APPLICATION SECONDS\n", stderr);
    return 1;
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[2]));
  for (int call = 1; std::chrono::steady_clock::now() < end; ++call) {
    int length = 0;
    char* help = nullptr;
    int result = dc_getApplHelp(&length, &help, argv[1], kReplyWaitSeconds);
    std::free(help);
    std::printf("%d %d %d\n", call, result, length);
    std::fflush(stdout);
  }
  std::puts("end");
  return 0;
}
