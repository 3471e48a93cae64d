/*
 * Runs a program as a child with its input and output on pipes and its standard error in a file.
 * start makes the pipes, forks and learns whether the exec worked; after that the caller writes or
 * closes the input, reads the output and waits for the end. pid_ goes back to -1 once the child is
 * reaped, so that later waits, signals and the destructor leave that number alone. RunTool takes a
 * whole run through these steps in order.
 */
#include "tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ending_with_parent.h"
#include "network_namespace.h"
#include "proc_text.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The name keeps its '=', so that "PATH=" does not match a variable whose name only begins with
// PATH. Settings are expected as NAME=value.
std::string VariableName(const std::string& setting) { return setting.substr(0, setting.find('=') + 1); }

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // A negative time would make poll wait without end; 0 makes it look once and return.
  return left > 0 ? static_cast<int>(left) : 0;
}

// The test's own environment with the settings over it.
std::vector<std::string> Environment(const std::vector<std::string>& settings) {
  std::vector<std::string> all;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    bool replaced = false;
    for (const std::string& setting : settings)
      replaced = replaced || std::strncmp(*variable, setting.c_str(), VariableName(setting).size()) == 0;
    if (!replaced) all.emplace_back(*variable);
  }
  all.insert(all.end(), settings.begin(), settings.end());
  return all;
}

}  // namespace

ToolProcess::ToolProcess(const std::string& program)
    : scratchDirectory_("zev_tool"), scratch_(scratchDirectory_.path().substr(0, scratchDirectory_.path().size() - 1)) {
  const char* tools = std::getenv("ZEV_TEST_TOOLS");
  // An absolute path is taken as it is; another name is looked for in the folder ZEV_TEST_TOOLS
  // names, or else in the working directory.
  program_ = !program.empty() && program[0] == '/' ? program : std::string(tools != nullptr ? tools : ".") + "/" + program;
}

ToolProcess::~ToolProcess() {
  if (pid_ > 0) {
    // SIGKILL cannot be caught or ignored, so the wait after it does not hang on a program that
    // refuses to end.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  closeInput();
  if (output_ >= 0) close(output_);
}

bool ToolProcess::start(const std::vector<std::string>& arguments, const std::vector<std::string>& settings) {
  // The SNMP data-provider program runs only where its traffic stays inside.
  if (std::filesystem::path(program_).filename() == "zevpsnmp" &&
      !RequireOwnNetworkNamespace("the SNMP data-provider program zevpsnmp")) {
    failure_ = "outside a network namespace of the test's own";
    return false;
  }
  if (scratch_.empty()) {
    failure_ = "no scratch folder";
    return false;
  }
  // The pipes of a run before this one.
  closeInput();
  if (output_ >= 0) close(output_);
  output_ = -1;
  int input[2], output[2], execError[2];
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 || pipe2(execError, O_CLOEXEC) != 0) {
    failure_ = "no pipes";
    return false;
  }
  std::vector<std::string> variables = Environment(settings);
  std::vector<char*> envp;
  // envp and argv point into these strings, which must not change until the exec. They are built
  // before the fork because the child may not allocate memory.
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = arguments;
  words.insert(words.begin(), program_);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string errorFile = errorPath();
  // Between fork and exec only async-signal-safe calls; a failure before the exec
  // tells its errno through the pipe, which the exec closes.
  pid_ = ForkEndingWithProcess([&] {
    int error = 0;
    const int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The copies that dup2 makes stay open over the exec, though the pipes and the file were
    // opened with close-on-exec.
    if (errors < 0 || dup2(input[0], STDIN_FILENO) < 0 || dup2(output[1], STDOUT_FILENO) < 0 ||
        dup2(errors, STDERR_FILENO) < 0)
      error = errno;
    // Nothing of the test process's (nor of the test runner's, which it may hold) but
    // the pipe of the exec's failure, which closes on the exec.
    const unsigned kept = static_cast<unsigned>(execError[1]);
    // With the pipe at 9, this closes 3 to 8 and the next call 10 and up.
    if (error == 0) close_range(STDERR_FILENO + 1, kept - 1, 0);
    if (error == 0) close_range(kept + 1, ~0U, 0);
    if (error == 0 && !workDirectory_.empty() && chdir(workDirectory_.c_str()) != 0) error = errno;
    const rlimit openFiles{openFileLimit_, openFileLimit_};
    // Set last, so that the limit does not hinder the opens and copies above; 0 keeps the
    // inherited limit.
    if (error == 0 && openFileLimit_ > 0 && setrlimit(RLIMIT_NOFILE, &openFiles) != 0) error = errno;
    if (error == 0) {
      execve(program_.c_str(), argv.data(), envp.data());
      error = errno;
    }
    // Reached only with an error set, as a successful execve does not return.
    ssize_t told = write(execError[1], &error, sizeof error);
    (void)told;
    // Unlike exit, _exit runs no exit handlers and flushes no buffers copied from the test
    // process.
    _exit(127);
  });
  // Kept now, since the closes below may change errno.
  const int forkError = errno;
  close(input[0]);
  close(output[1]);
  // While the parent held this end open, the read below would never see the end of the pipe after
  // a successful exec.
  close(execError[1]);
  input_ = input[1];
  output_ = output[0];
  int execErrno = 0;
  // Waits until the exec closes the pipe (0 bytes, a good start) or a whole errno arrives.
  const bool execFailed = pid_ > 0 && read(execError[0], &execErrno, sizeof execErrno) == sizeof execErrno;
  close(execError[0]);
  if (pid_ <= 0 || execFailed) {
    // The child has told its error and goes straight to _exit, so this wait is short.
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    failure_ = "start of " + program_ + ": " + std::strerror(execFailed ? execErrno : forkError);
    return false;
  }
  return true;
}

std::string ToolProcess::readLine(int waitMs) {
  std::string line;
  // One deadline for the whole line, not for each byte.
  auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  while (output_ >= 0 && (line.empty() || line.back() != '\n')) {
    pollfd readable{output_, POLLIN, 0};
    if (poll(&readable, 1, MillisecondsLeft(deadline)) != 1) return line;
    char c;
    // One byte at a time, so that what follows the newline stays in the pipe for the next read. At
    // the deadline or the end of the output, the part read so far is returned.
    if (read(output_, &c, 1) != 1) return line;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

std::string ToolProcess::readAll(int waitMs) {
  std::string text;
  auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  while (output_ >= 0) {
    pollfd readable{output_, POLLIN, 0};
    if (poll(&readable, 1, MillisecondsLeft(deadline)) != 1) break;
    char buffer[4096];
    ssize_t n = read(output_, buffer, sizeof buffer);
    // 0 is the end of the output, which comes when the last holder of the write end has closed it,
    // children of the program included.
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

int ToolProcess::waitForEnd(int waitMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
  while (pid_ > 0) {
    int status = 0;
    // Asked before the deadline is checked, so a wait of 0 ms still finds a child that has ended.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // The raw wait status, not the exit code: an exit with 3 gives 768 on Linux, to be read with
      // WEXITSTATUS.
      return status;
    }
    if (Clock::now() >= deadline) break;
    usleep(5000);
  }
  return -1;
}

bool ToolProcess::writeInput(const std::string& text) {
  // A write of only a part of the text counts as failed.
  return input_ >= 0 && write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ToolProcess::closeInput() {
  if (input_ >= 0) close(input_);
  // Makes a second call harmless: the number may belong to another descriptor by then.
  input_ = -1;
}

int ToolProcess::terminate(int waitMs) {
  if (pid_ <= 0 || kill(pid_, SIGTERM) != 0) return -1;
  return waitForEnd(waitMs);
}

long ToolProcess::residentKilobytes() const { return ResidentKilobytes(pid_); }

std::string ToolProcess::errorText() const {
  std::ifstream in(errorPath());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> SettingsWith(std::vector<std::string> settings, const std::vector<std::string>& overrides) {
  // For example A=1, B=2 with the overrides B=3, C=4 give A=1, B=3, C=4.
  for (const std::string& setting : overrides) {
    bool replaced = false;
    for (std::string& earlier : settings)
      if (VariableName(earlier) == VariableName(setting)) {
        earlier = setting;
        replaced = true;
      }
    if (!replaced) settings.push_back(setting);
  }
  return settings;
}

ToolRun RunTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& settings, int waitMs, const std::string& directory) {
  ToolRun run;
  ToolProcess tool(program);
  if (!directory.empty()) tool.runIn(directory);
  if (!tool.start(arguments, settings)) {
    run.errors = tool.failure();
    return run;
  }
  // A program that reads its input meets the end of it at once instead of waiting.
  tool.closeInput();
  // Read before the wait: a program with more output than the pipe holds would block and never
  // end. Each of the two steps has the full waitMs.
  run.output = tool.readAll(waitMs);
  int status = tool.waitForEnd(waitMs);
  // A program ended by a signal, or still running at the deadline, leaves exitStatus at its
  // initial value; the destructor kills one still running.
  if (status >= 0 && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  run.errors = tool.errorText();
  return run;
}
