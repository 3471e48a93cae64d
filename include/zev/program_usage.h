// What every program of the system does with its command line before anything else:
// --help or -h as the first argument shows its usage on standard output (exit status
// 0); misuse (an argument it does not take, or none where it needs some) shows why and
// the usage on standard error (exit status 2). Header only: the programs that link
// nothing but the system's libraries share it too.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zev {

constexpr int kHelpExitStatus = 0;
constexpr int kMisuseExitStatus = 2;

// True when the first argument asks for the usage.
inline bool AsksForHelp(int argc, char** argv) {
  return argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

// The usage on standard output; kHelpExitStatus.
inline int ShowUsage(const char* usage) {
  std::fputs(usage, stdout);
  std::fflush(stdout);
  return kHelpExitStatus;
}

// "<program>: <why>" (without the program's name when it is null) and the usage on
// standard error; kMisuseExitStatus.
inline int RefuseMisuse(const char* program, const char* usage, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
inline int RefuseMisuse(const char* program, const char* usage, const char* format, ...) {
  if (program != nullptr) std::fprintf(stderr, "%s: ", program);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::fputs(usage, stderr);
  return kMisuseExitStatus;
}

// For a program that takes no arguments: the exit status when the command line asked
// for the usage or gave an argument; -1 when the program goes on.
inline int AnswerArgumentsOfNone(int argc, char** argv, const char* program, const char* usage) {
  if (AsksForHelp(argc, argv)) return ShowUsage(usage);
  if (argc > 1) return RefuseMisuse(program, usage, "unknown argument <%s>", argv[1]);
  return -1;
}

}  // namespace zev
