/*
 * Writes a shell script that appends its arguments to a file beside it, and reads that file back,
 * removing it on a take.
 */
#include "recording_console_command.h"

RecordingConsoleCommand::RecordingConsoleCommand() {
  directory_.writeProgram("TZOMESG", "#!/bin/sh\necho \"$@\" >> '" + directory_.file("messages") + "'\n");
}

std::string RecordingConsoleCommand::messages() const { return directory_.read("messages"); }

std::string RecordingConsoleCommand::take() const {
  std::string messages = directory_.read("messages");
  directory_.remove("messages");
  return messages;
}
