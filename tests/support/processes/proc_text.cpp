/*
 * Answers questions about a process from its folder under /proc, read afresh at each call. The
 * text files go through ProcText and are then searched for one field. The descriptor functions
 * start from one sorted list of numbers and look up each number afterwards, so a descriptor may
 * close between the two steps. A process that has gone shows as an empty text or list, which each
 * function turns into its own answer for "not known".
 */
#include "proc_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

std::string ProcText(const std::string& path) {
  int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return "";
  std::string text;
  char block[4096];
  ssize_t count;
  while ((count = read(descriptor, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(count));
  close(descriptor);
  // A read that fails midway drops what came before it, so that no caller takes a field from half
  // a file.
  return count < 0 ? "" : text;
}

namespace {

// The value of a line of /proc/PID/status ("VmRSS", "SigBlk"); empty when it is missing.
std::string StatusValue(pid_t pid, const std::string& name) {
  const std::string status = ProcText("/proc/" + std::to_string(pid) + "/status");
  // The newline before and the colon after keep the name from matching a part of another line's
  // name.
  size_t line = status.find("\n" + name + ":");
  if (line == std::string::npos) return "";
  // The 2 are that newline and colon; the value still begins with the blanks after them.
  size_t value = line + name.size() + 2;
  return status.substr(value, status.find('\n', value) - value);
}

}  // namespace

long ResidentKilobytes(pid_t pid) {
  const std::string value = StatusValue(pid, "VmRSS");
  // atol skips the leading blanks and stops at the unit: "\t 5120 kB" gives 5120.
  return value.empty() ? -1 : std::atol(value.c_str());
}

namespace {

constexpr int kFirstAfterStandard = 3;
// The flags line of /proc/PID/fdinfo/N is octal.
constexpr unsigned long kCloseOnExec = 02000000;

std::vector<int> DescriptorNumbers(pid_t pid) {
  std::vector<int> numbers;
  DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (folder == nullptr) return numbers;
  while (const dirent* entry = readdir(folder))
    if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') numbers.push_back(std::atoi(entry->d_name));
  closedir(folder);
  // The folder's order is not relied on: callers get the numbers rising, 9 before 10.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::string Described(pid_t pid, int number) {
  char target[256] = "?";
  std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(number);
  // readlink ends its text with no zero, so a byte is kept for one. When the link has gone, the
  // "?" stays.
  ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
  if (length >= 0) target[length] = '\0';
  return std::to_string(number) + " -> " + target;
}

bool ClosedOnExec(pid_t pid, int number) {
  const std::string text = ProcText("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(number));
  size_t flags = text.find("flags:");
  // A descriptor closed meanwhile is passed on to no one.
  if (flags == std::string::npos) return true;
  // The 6 is the length of "flags:". For example 02100000 has the bit 02000000 set, so the
  // descriptor closes on exec.
  return (std::strtoul(text.c_str() + flags + 6, nullptr, 8) & kCloseOnExec) != 0;
}

}  // namespace

std::vector<std::string> DescriptorsPassedOnExec(pid_t pid) {
  std::vector<std::string> passed;
  for (int number : DescriptorNumbers(pid))
    if (number >= kFirstAfterStandard && !ClosedOnExec(pid, number)) passed.push_back(Described(pid, number));
  return passed;
}

std::vector<std::string> OpenDescriptors(pid_t pid) {
  std::vector<std::string> open;
  for (int number : DescriptorNumbers(pid)) open.push_back(Described(pid, number));
  return open;
}

int SocketDescriptor(pid_t pid, unsigned long inode) {
  const std::string socket = "socket:[" + std::to_string(inode) + "]";
  // Described puts the number first, so the text compared with must have it too: "5 ->
  // socket:[77]" for inode 77 at descriptor 5.
  for (int number : DescriptorNumbers(pid))
    if (Described(pid, number) == std::to_string(number) + " -> " + socket) return number;
  return -1;
}

int LowestFreeDescriptor(pid_t pid) {
  const std::vector<int> numbers = DescriptorNumbers(pid);
  const std::set<int> open(numbers.begin(), numbers.end());
  // With 0, 1, 2 and 4 open the answer is 3.
  int free = 0;
  while (open.count(free) != 0) ++free;
  return free;
}

long CpuTicks(pid_t pid) {
  const std::string stat = ProcText("/proc/" + std::to_string(pid) + "/stat");
  // The fields after the command, which may hold blanks and parentheses: the state is the third.
  size_t commandEnd = stat.rfind(')');
  if (commandEnd == std::string::npos) return -1;
  // Skips the parenthesis and the blank after it, so that the first word read is field 3.
  std::istringstream fields(stat.substr(commandEnd + 2));
  std::string field;
  // A text that ends before field 15 leaves a -1 here, which makes the whole answer -1.
  long user = -1, system = -1;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) user = std::atol(field.c_str());
    if (number == 15) system = std::atol(field.c_str());
  }
  return user < 0 || system < 0 ? -1 : user + system;
}

double CpuShareOver(pid_t pid, std::chrono::milliseconds window, const std::function<void()>& body) {
  using Clock = std::chrono::steady_clock;
  const long ticksBefore = CpuTicks(pid);
  const Clock::time_point begins = Clock::now();
  body();
  // Returns at once when the body took longer than the window; the share is then taken over the
  // body's real time.
  std::this_thread::sleep_until(begins + window);
  const long ticksAfter = CpuTicks(pid);
  const double seconds = std::chrono::duration<double>(Clock::now() - begins).count();
  if (ticksBefore < 0 || ticksAfter < 0) return -1;
  // For example 50 ticks at 100 a second are 0.5 s of CPU, over 2 s of wall time a share of 0.25.
  return static_cast<double>(ticksAfter - ticksBefore) / static_cast<double>(sysconf(_SC_CLK_TCK)) / seconds;
}

int ThreadCount(pid_t pid) {
  DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return 0;
  int count = 0;
  while (dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

bool SignalBlocked(pid_t pid, int signal) {
  // The mask is hexadecimal, with signal n at bit n - 1: SIGTERM (15) is 0x4000. A missing line
  // gives the mask 0, so not blocked.
  unsigned long long mask = std::strtoull(StatusValue(pid, "SigBlk").c_str(), nullptr, 16);
  return (mask >> (signal - 1)) & 1ULL;
}

bool ProcessRunning(pid_t pid) {
  // "State:\tZ (zombie)", or X while it is being reaped.
  const std::string state = StatusValue(pid, "State");
  // Only the first letter after the blanks counts. In "\tZ (zombie)" both searches give 1, so it
  // has ended; in "\tS (sleeping)" the first finds nothing, so it runs.
  return pid > 0 && !state.empty() && state.find_first_of("ZX") != state.find_first_not_of(" \t");
}
