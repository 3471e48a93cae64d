// A directory of its own for one test's files, in the process's scratch root
// (scratch_root.h): removed with the object by the process that made it (not by a
// child forked from it), and with the root when the process ends without that.
#pragma once

#include <sys/types.h>

#include <string>

class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& label = "zev_scratch");
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // The directory, ending in '/'.
  const std::string& path() const { return path_; }
  // The full name of a file of the directory.
  std::string file(const std::string& name) const { return path_ + name; }

  // Writes (replacing) or appends the bytes; returns the file's full name.
  std::string write(const std::string& name, const std::string& content) const;
  std::string append(const std::string& name, const std::string& content) const;
  // Writes a script the test runs as a program (mode 0755); returns its full name.
  std::string writeProgram(const std::string& name, const std::string& script) const;
  // The whole file; empty when there is none.
  std::string read(const std::string& name) const;
  void remove(const std::string& name) const;

 private:
  pid_t owner_;
  std::string path_;
};
