/*
 * Exercises ZEV0_PXconsoleMessage along its two routes: by default the message is created through
 * RAF, and after ZEV0_SetDPstartMode(1) it goes to the TZOMESG program found on PATH.
 * ConsoleCommand stands in for that program and logs what it received, while
 * raf::TakeConsoleMessages shows what took the other route. The return value tells the outcome: 0
 * from RAF, the program's exit status when stand-alone, -1 when nothing is sent. Each case sets
 * ZEV_DMC and the start mode before its first send.
 */
#include "zev0/console_message.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raf.h"
#include "run_in_child.h"
#include "scratch_directory.h"
#include "search_path.h"
#include "trace_capture.h"
#include "zev0/prodspec.h"

// The feature switch is decided once per process: every case runs in a child of its own.
namespace {

// A TZOMESG of our own, first on PATH, that writes each argument it receives on a
// line of its own in brackets, then exits with 3.
class ConsoleCommand {
 public:
  ConsoleCommand() {
    directory_.writeProgram("TZOMESG",
                            "#!/bin/sh\n"
                            "for argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done > '" + logPath() + "'\n"
                            "printf 'YRN_TRC1=[%s]\\n' \"$YRN_TRC1\" >> '" + logPath() + "'\n"
                            "exit 3\n");
    setenv("PATH", PathWith(directory_.path()).c_str(), 1);
  }

  std::string logPath() const { return directory_.file("arguments"); }

  // The script's first redirection creates the log even when there are no arguments, so a missing
  // log means the script did not run.
  bool ran() const { return std::filesystem::exists(logPath()); }

  // One entry a line, and none when the log is missing. An argument holding a line break would be
  // split over several entries.
  std::vector<std::string> log() const {
    std::ifstream file(logPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

 private:
  ScratchDirectory directory_{"zev_tzomesg"};
};

TEST(ConsoleMessageTest, SwitchedOffNothingIsSent) {
  RunInChild([] {
    setenv("ZEV_DMC", "n", 1);
    EXPECT_EQ(ZEV0_PXconsoleMessage("SYS", "2", "disk full"), -1);
    EXPECT_TRUE(raf::TakeConsoleMessages().empty());

    // The same process now takes the stand-alone route, to show that the switch closes both.
    ZEV0_SetDPstartMode(1);
    ConsoleCommand command;
    EXPECT_EQ(ZEV0_PXconsoleMessage("SYS", "2", "disk full"), -1);
    EXPECT_FALSE(command.ran());
  });
}

TEST(ConsoleMessageTest, InsideTheAgentTheFrameworkCreatesTheMessage) {
  RunInChild([] {
    unsetenv("ZEV_DMC");
    TraceCapture capture("*=0x40");
    EXPECT_EQ(ZEV0_PXconsoleMessage("SYS ALERT", "2", "disk full"), 0);
    std::vector<raf::ConsoleMessage> messages = raf::TakeConsoleMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].severity, "2");
    // The category keeps its blank here, whereas the stand-alone route passes only SYS of the same
    // input.
    EXPECT_EQ(messages[0].category, "SYS ALERT");
    EXPECT_EQ(messages[0].text, "disk full");
    EXPECT_EQ(messages[0].options, 0);
    EXPECT_TRUE(capture.contains("Calling RAF_CreateMessage <2> <SYS ALERT> <disk full>"));
  });
}

TEST(ConsoleMessageTest, NoTextNothingIsSent) {
  RunInChild([] {
    unsetenv("ZEV_DMC");
    TraceCapture capture("*=0x80");
    EXPECT_EQ(ZEV0_PXconsoleMessage("SYS", "2", nullptr), -1);
    EXPECT_EQ(ZEV0_PXconsoleMessage("SYS", "2", ""), -1);
    EXPECT_TRUE(raf::TakeConsoleMessages().empty());
    EXPECT_EQ(capture.count("***** No message input. PX console message bypassed"), 2);
  });
}

// The text comes from data sources: quotes and shell syntax in it must reach the
// command as one argument and run nothing.
TEST(ConsoleMessageTest, StandAloneProgramPassesTheTextAsOneArgument) {
  RunInChild([] {
    unsetenv("ZEV_DMC");
    ZEV0_SetDPstartMode(1);
    ConsoleCommand command;
    const std::string text = "disk \"full\"; touch injected $(id) `id` 'q' | cat && >out";
    TraceCapture capture("*=0x01");
    EXPECT_EQ(ZEV0_PXconsoleMessage("SYS ALERT", "2", text.c_str()), 3);
    // SYS ALERT is cut at its blank to SYS. The whole text stays in one pair of brackets, and
    // YRN_TRC1 reaches the command as a single blank.
    EXPECT_EQ(command.log(),
              (std::vector<std::string>{"[-s]", "[2]", "[-c]", "[SYS]", "[" + text + "]", "YRN_TRC1=[ ]"}));
    EXPECT_TRUE(raf::TakeConsoleMessages().empty());
    // The trace puts plain quotes around the text, so the text's own quotes stand unescaped in it.
    EXPECT_TRUE(capture.contains("Status 3 Console command (TZOMESG -s 2 -c SYS \"disk \"full\"; touch"));
    EXPECT_TRUE(capture.contains("DMC module path "));
  });
}

TEST(ConsoleMessageTest, StandAloneProgramLeavesOutWhatIsNotGiven) {
  RunInChild([] {
    unsetenv("ZEV_DMC");
    ZEV0_SetDPstartMode(1);
    ConsoleCommand command;
    // A null category or severity drops its option letter too, which leaves the text as the sole
    // argument.
    EXPECT_EQ(ZEV0_PXconsoleMessage(nullptr, nullptr, "node down"), 3);
    EXPECT_EQ(command.log(), (std::vector<std::string>{"[node down]", "YRN_TRC1=[ ]"}));
  });
}

TEST(ConsoleMessageTest, StandAloneProgramWithoutTheCommandGets127) {
  RunInChild([] {
    unsetenv("ZEV_DMC");
    ZEV0_SetDPstartMode(1);
    setenv("PATH", "/nonexistent", 1);
    // 127 is the shell's status for a command not found, distinct from the -1 of a message that
    // was not sent.
    EXPECT_EQ(ZEV0_PXconsoleMessage("SYS", "2", "disk full"), 127);
  });
}

}  // namespace
