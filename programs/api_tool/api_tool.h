// What the API command-line tools share: the usage and the test of their command
// line, the AppID of the command environment file, the closing message, and the
// definition tools' one body.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "zev/program_usage.h"
#include "zevpapi/dp_api.h"

namespace api_tool {

// The longest argument list of a tool without a limit.
constexpr int kNoLimit = -1;
// The exit status of '?' for a tool to which '?' is an argument like any other.
constexpr int kNotAsked = -1;

struct Usage {
  const char* program;
  const char* text;           // the usage line
  int askedExitStatus;        // what a first argument beginning with '?' ends with; kNotAsked
  int mostArguments;          // more are refused; kNoLimit
};

// The command line's usage test, made first: a first argument that begins with '?'
// shows the usage on standard output and ends with the tool's own status for it;
// --help or -h shows it and ends with 0. An argument that begins with "--" (an option
// no tool has) or more arguments than the tool takes are refused with the usage on
// standard error (exit status 2). The exit status, or -1 when the tool goes on.
inline int AnswerUsage(const Usage& usage, int argc, char** argv) {
  if (usage.askedExitStatus != kNotAsked && argc > 1 && argv[1][0] == '?') {
    std::fputs(usage.text, stdout);
    return usage.askedExitStatus;
  }
  if (zev::AsksForHelp(argc, argv)) return zev::ShowUsage(usage.text);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--", 2) == 0)
      return zev::RefuseMisuse(usage.program, usage.text, "unknown option <%s>", argv[i]);
  if (usage.mostArguments != kNoLimit && argc - 1 > usage.mostArguments)
    return zev::RefuseMisuse(usage.program, usage.text, "unknown argument <%s>", argv[usage.mostArguments + 1]);
  return -1;
}

// Arguments the tool needs are missing: the message of the status (as the tool ends
// with it otherwise), then the usage on standard error; exit status 2.
inline int RefuseMissing(const Usage& usage, int status) {
  dp_ShowMessage(status, nullptr, 0);
  std::fflush(stdout);
  return zev::RefuseMisuse(usage.program, usage.text, "arguments missing");
}

// The key of a session in ./ZEVPINIT: the application and group names together.
inline std::string AppID(const char* application, const char* group) { return std::string(application) + group; }

// Prints the message of the final status; the exit code is 1 when the status is 0.
inline int EndWithMessage(int status) {
  dp_ShowMessage(status, nullptr, 0);
  return status == 0 ? 1 : 0;
}

// zevpdefn and zevprdfn: metafile-name [Accept-OK], the second taken when it begins
// with Y; without a metafile name the tool is refused with status 14's message.
inline int RunDefinitionTool(int argc, char** argv, const Usage& usage,
                             int (*define)(const char* metafile, int acceptOK, int* status)) {
  int answered = AnswerUsage(usage, argc, argv);
  if (answered >= 0) return answered;
  constexpr int kNoMetafileName = 14;
  if (argc < 2) return RefuseMissing(usage, kNoMetafileName);
  int status = kNoMetafileName;
  int acceptOK = argc > 2 && std::toupper(static_cast<unsigned char>(argv[2][0])) == 'Y' ? 1 : 0;
  define(argv[1], acceptOK, &status);
  return EndWithMessage(status);
}

}  // namespace api_tool
