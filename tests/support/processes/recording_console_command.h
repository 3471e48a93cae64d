// A console command TZOMESG of the test's own, for the test to put first on the search
// path of what sends console messages: each message it is given becomes one line of a file.
#pragma once

#include <string>

#include "scratch_directory.h"

class RecordingConsoleCommand {
 public:
  RecordingConsoleCommand();

  // The directory that holds the command, ending in '/'.
  const std::string& directory() const { return directory_.path(); }
  // Every message so far, a line each.
  std::string messages() const;
  // The messages since the last take, a line each.
  std::string take() const;

 private:
  ScratchDirectory directory_{"zev_tzomesg"};
};
