/*
 * Writes trace lines to the anchor's stream and frames each dp_ call with an entry and an exit
 * line. All output passes through WriteLine, which asks TraceStream each time, so tracing starts
 * and stops with the anchor.
 */
#include "api_trace.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "records.h"

namespace zevpapi {

namespace {

// Null without an anchor, with the verbose flag off, or when the trace file could not be opened.
std::FILE* TraceStream() {
  if (DPAA == nullptr || DPAA->verbose == 0) return nullptr;
  return DPAA->trace;
}

void WriteLine(const char* lead, const char* format, va_list arguments) {
  std::FILE* stream = TraceStream();
  if (stream == nullptr) return;
  std::fprintf(stream, "%08X %s", static_cast<unsigned>(std::time(nullptr)), lead);
  std::vfprintf(stream, format, arguments);
  std::fputc('\n', stream);
}

}  // namespace

void TraceStep(const char* unit, const char* format, ...) {
  if (TraceStream() == nullptr) return;  // nothing is formatted for a trace that is off
  char lead[64];
  std::snprintf(lead, sizeof lead, "----- %s ", unit);
  va_list arguments;
  va_start(arguments, format);
  WriteLine(lead, format, arguments);
  va_end(arguments);
}

void TraceLine(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteLine("", format, arguments);
  va_end(arguments);
}

// The call that builds the anchor has no entry line, since there is no stream yet.
CallScope::CallScope(const char* name, int* status) : name_(name), status_(status) {
  TraceLine(">>>>> %s entry", name_);
}

// Turns status 0 into the result 1 and any other into 0. Flushing here keeps finished calls in the
// file if the program ends abruptly.
int CallScope::finish(int status) {
  if (status_ != nullptr) *status_ = status;
  TraceLine(">>>>> %s exit, Status %d", name_, status);
  if (std::FILE* stream = TraceStream()) std::fflush(stream);
  return status == 0 ? 1 : 0;
}

}  // namespace zevpapi
