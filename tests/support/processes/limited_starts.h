// A table of starts of one program, a row for each limit of open files: a start that its
// limit leaves too few descriptors ends at once with one line, so the rows run a batch
// at a time (under the sanitizers each costs a program's start and end).
#pragma once

#include <sys/resource.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// What a child of a test holds at its exec: standard input, output and error.
constexpr long kDescriptorsGivenToChild = 3;
// The lowest limit that a program of the build runs under at all: those three, and one
// for the loader to open a library with.
constexpr rlim_t kLowestRunnableLimit = 4;

// The line of a start refused under the limit, which left `free` descriptors free, of a
// program that needs `needed`; `change` says how to raise the limit.
std::string DescriptorRefusal(const std::string& program, rlim_t limit, long free, long needed,
                              const std::string& change);
// The need that such a line names; 0 when it names none.
long DescriptorNeedNamed(const std::string& refusal);

// Starts a child under each limit from `from` up to `to`, not with it, a batch at a time,
// and hands each to `check`, which waits for its end.
template <typename Child>
void ForEachLimit(rlim_t from, rlim_t to, const std::function<std::unique_ptr<Child>(rlim_t)>& start,
                  const std::function<void(Child&, rlim_t)>& check) {
  constexpr rlim_t kRowsAtOnce = 16;
  for (rlim_t first = from; first < to; first += kRowsAtOnce) {
    std::vector<std::unique_ptr<Child>> rows;
    for (rlim_t limit = first; limit < to && limit < first + kRowsAtOnce; ++limit) rows.push_back(start(limit));
    for (size_t row = 0; row < rows.size(); ++row) check(*rows[row], first + row);
  }
}
