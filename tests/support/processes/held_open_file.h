// A named pipe in place of a file that the code under test opens for reading:
// the reader waits in its open until the test lets it go, and then reads an
// empty file. For holding a thread at a known step without a seam in the code.
#pragma once

#include <string>

class HeldOpenFile {
 public:
  explicit HeldOpenFile(std::string path);
  // Lets every reader go, if the test has not.
  ~HeldOpenFile();
  HeldOpenFile(const HeldOpenFile&) = delete;
  HeldOpenFile& operator=(const HeldOpenFile&) = delete;

  // Whether the pipe could be made.
  bool made() const { return made_; }
  // The readers waiting in their open go on with an empty file; the pipe goes,
  // so that a later open finds no file.
  void letGo();

 private:
  std::string path_;
  bool made_;
};
