/*
 * Points a descriptor at an unnamed temporary file and reads back what arrived there, until
 * destruction restores the saved descriptor.
 */
#include "stdout_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

StdoutCapture::StdoutCapture(int descriptor) : descriptor_(descriptor) {
  // Text buffered earlier would otherwise land in the capture.
  std::fflush(nullptr);
  char path[] = "/tmp/zev_stdout_XXXXXX";
  file_ = mkostemp(path, O_CLOEXEC);
  if (file_ < 0) std::abort();
  unlink(path);
  saved_ = fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
  dup2(file_, descriptor_);
}

StdoutCapture::~StdoutCapture() {
  std::fflush(nullptr);
  dup2(saved_, descriptor_);
  close(saved_);
  close(file_);
}

std::vector<std::string> StdoutCapture::takeLines() {
  std::fflush(nullptr);
  std::string text;
  char block[4096];
  ssize_t got;
  // The redirected descriptor shares file_'s offset, so a plain read would move the position where
  // the next output is written; pread leaves it alone.
  while ((got = pread(file_, block, sizeof block, consumed_)) > 0) {
    text.append(block, static_cast<size_t>(got));
    consumed_ += got;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}
