/*
 * Makes a uniquely named folder under the scratch root and reads and writes whole files in it by
 * their short names. The methods keep no file open between calls, so programs the test starts can
 * use the same files in turn.
 */
#include "scratch_directory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scratch_root.h"

ScratchDirectory::ScratchDirectory(const std::string& label) : owner_(getpid()) {
  std::string pattern = ScratchRoot() + label + "_XXXXXX";
  // mkdtemp puts the unique name into the pattern itself, so it needs a string it may change.
  const char* made = mkdtemp(pattern.data());
  EXPECT_NE(made, nullptr) << "no scratch directory";
  path_ = std::string(made != nullptr ? made : "/tmp") + "/";
}

ScratchDirectory::~ScratchDirectory() {
  if (getpid() == owner_) std::filesystem::remove_all(path_);
}

std::string ScratchDirectory::write(const std::string& name, const std::string& content) const {
  // The stream is a temporary: it is closed, and its bytes written out, before the name is
  // returned.
  std::ofstream(file(name), std::ios::binary | std::ios::trunc) << content;
  return file(name);
}

std::string ScratchDirectory::writeProgram(const std::string& name, const std::string& script) const {
  write(name, script);
  // A file made by a stream has no execute permission; chmod sets the mode whatever the umask.
  EXPECT_EQ(chmod(file(name).c_str(), 0755), 0) << file(name);
  return file(name);
}

std::string ScratchDirectory::append(const std::string& name, const std::string& content) const {
  std::ofstream(file(name), std::ios::binary | std::ios::app) << content;
  return file(name);
}

std::string ScratchDirectory::read(const std::string& name) const {
  std::ifstream stream(file(name), std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  return content.str();
}

void ScratchDirectory::remove(const std::string& name) const { std::filesystem::remove(file(name)); }
