// How a program of the system says that its work could not start: one line on
// standard error, "<program>: <why>", naming the cause and the setting that changes
// it where there is one, and exit status 1; whoever started it (a person, a script, a
// supervisor) never takes the failure for a clean end. Header only, like
// program_usage.h: the daemons that link nothing but the system's libraries share it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// The trace's lines of the start, held back from standard error while its trace is
// unset, go with the refusal: its line is all there. Weak, as the daemons link no trace.
extern "C" void TRC1_DiscardStartLines() __attribute__((weak));

namespace zev {

constexpr int kStartFailureExitStatus = 1;

// The line on standard error; kStartFailureExitStatus.
inline int RefuseStart(const char* program, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline int RefuseStart(const char* program, const char* format, ...) {
  if (TRC1_DiscardStartLines != nullptr) TRC1_DiscardStartLines();
  std::fprintf(stderr, "%s: ", program);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  return kStartFailureExitStatus;
}

// Why a start ends for want of a thread for the work named, from the thread creation's
// error number.
inline std::string NoThreadReason(const std::string& work, int error) {
  return "no thread for " + work + " could be made (" + std::strerror(error) +
         "): the system or the user allows no more threads (ulimit -u, kernel.threads-max)";
}

}  // namespace zev
