// The data-provider launchers: each runs its data provider against the agent
// program (started with no data provider of its own), answering on its console,
// until the console's SHUTDOWN ends it or SIGTERM or SIGINT (a Ctrl-C) asks it to end as
// SHUTDOWN does,
// and exits with 0; zevpfile's rows reach the framework; a thread that cannot be
// made is traced and the launcher returns 1 at once; the RPC transport is refused
// before anything starts. Each program runs in a network
// namespace of its own, so that every port is free.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agent_process.h"
#include "console_client.h"
#include "data_provider_launcher.h"
#include "eventually.h"
#include "free_port.h"
#include "launcher_run.h"
#include "network_namespace.h"
#include "no_agent_peer.h"
#include "refused_thread_starts.h"
#include "run_in_child.h"
#include "silent_listener.h"
#include "raw_dch_peer.h"
#include "tool_process.h"
#include "trace_capture.h"
#include "udp_stand_in_agent.h"
#include "zevraf_rows.h"
#include "zev/dp_types.h"

namespace {

constexpr int kStartWaitMs = 30000;
constexpr int kEndWaitMs = 30000;

int ExitCode(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

enum class Ending { shutdown, sigterm, sigint };

const char* EndingName(Ending ending) {
  return ending == Ending::shutdown ? "SHUTDOWN" : ending == Ending::sigterm ? "SIGTERM" : "SIGINT";
}

void PrintTo(Ending ending, std::ostream* out) { *out << EndingName(ending); }

struct Launcher {
  const char* program;
  int type;
  const char* typeCode;  // the data provider's type in its DP log subnode
  const char* label;
  Ending ending;
};

void PrintTo(const Launcher& launcher, std::ostream* out) { *out << launcher.program; }

const Launcher kEngineLaunchers[] = {
    {"zevpasfs", 3, "ASFS", "ASFS", Ending::shutdown},   {"zevppost", 4, "POST", "Post", Ending::sigterm},
    {"zevpfile", 1, "FILE", "File", Ending::shutdown},   {"zevpsock", 2, "SOCK", "Socket", Ending::sigint},
    {"zevphttp", 8, "HTTP", "HTTP", Ending::shutdown},   {"zevpapis", 0, "APIS", "API", Ending::sigterm},
};

// Ends the launcher as asked; its exit code, -1 when it did not end in time.
int End(LauncherRun& launcher, Ending ending, unsigned short consolePort) {
  if (ending == Ending::sigterm) return ExitCode(launcher.process().terminate(kEndWaitMs));
  if (ending == Ending::sigint) {
    EXPECT_EQ(kill(launcher.process().pid(), SIGINT), 0);
    return ExitCode(launcher.process().waitForEnd(kEndWaitMs));
  }
  // The reply comes once the data provider has shut down.
  ConsoleClient console;
  EXPECT_EQ(console.exchange(consolePort, "SHUTDOWN", kEndWaitMs), "0 ");
  return ExitCode(launcher.process().waitForEnd(kEndWaitMs));
}

class EngineLauncherTest : public ::testing::TestWithParam<Launcher> {};

TEST_P(EngineLauncherTest, RunsItsDataProviderAnsweringOnItsConsoleUntilItIsEndedAndExitsWithZero) {
  const Launcher& tested = GetParam();
  RunInNetworkNamespace([&tested] {
    AgentProcess agent;
    LauncherRun launcher(tested.program);
    ASSERT_TRUE(launcher.start(agent)) << launcher.process().failure();
    std::string logSubnode = std::string("localhost") + tested.typeCode + "dp:DVAGENT00";
    ASSERT_TRUE(Eventually([&] { return !LinesWith(agent.zevraf({"subnodes"}), logSubnode).empty(); },
                           kStartWaitMs))
        << launcher.trace();
    unsigned short port = static_cast<unsigned short>(agent.consoleBase() + tested.type);
    EXPECT_EQ(AwaitConsole(port, kStartWaitMs), GetPortReply(tested.type, port));
    EXPECT_EQ(End(launcher, tested.ending, port), 0);
    if (tested.ending != Ending::shutdown) {
      EXPECT_NE(launcher.trace().find(std::string(EndingName(tested.ending)) +
                                      " received: the data provider is asked to shut down"),
                std::string::npos)
          << launcher.trace();
    }
    EXPECT_NE(launcher.trace().find(std::string("***** ") + tested.label +
                                    " DP main processing thread successfully ended *****"),
              std::string::npos)
        << launcher.trace();
    EXPECT_EQ(agent.terminate(kEndWaitMs), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Programs, EngineLauncherTest, ::testing::ValuesIn(kEngineLaunchers),
                         [](const ::testing::TestParamInfo<Launcher>& info) { return info.param.program; });

// The application LAUNCHED in the launcher's metafile folder: a file of two lines, read
// whole each pass (a second with ZEVP_DP_EVENT=1).
void WriteLinesApplication(const LauncherRun& launcher) {
  std::string input = launcher.work().write("lines.txt", "alpha 1\nbeta 2\n");
  launcher.work().write("launched.mdl",
                        "//APPL LAUNCHED @A file read by a launched data provider\n"
                        "//NAME LINES P 60 @The file's lines\n"
                        "//SOURCE FILE " + input + " COPY\n"
                        "//ATTRIBUTES ' '\n"
                        "Word D 16 @A word\n"
                        "Number C 999 @A number\n");
}

// The agent has the launcher's row of LAUNCHED, within the time.
bool LaunchedRowSampled(const AgentProcess& agent) {
  if (!Eventually([&] { return !TablesOf(agent, "LAUNCHED00").empty(); }, kStartWaitMs)) return false;
  std::string table = TableWithColumn(agent, "LAUNCHED00", "Word");
  return !WaitForRow(agent, "LAUNCHED00", table, {{"Word", "beta"}, {"Number", "2"}}, kStartWaitMs).empty();
}

TEST(LauncherTest, TheFileDataProvidersRowsReachTheFramework) {
  RunInNetworkNamespace([] {
    AgentProcess agent;
    LauncherRun launcher("zevpfile");
    WriteLinesApplication(launcher);
    ASSERT_TRUE(launcher.start(agent, {"ZEVP_DP_EVENT=1"})) << launcher.process().failure();
    EXPECT_TRUE(LaunchedRowSampled(agent)) << launcher.trace();

    EXPECT_EQ(ExitCode(launcher.process().terminate(kEndWaitMs)), 0);
    EXPECT_EQ(agent.terminate(kEndWaitMs), 0);
  });
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The lines on standard output until none comes within the time.
std::vector<std::string> LinesSoFar(ToolProcess& program, int silenceMs) {
  std::vector<std::string> lines;
  for (std::string line; !(line = program.readLine(silenceMs)).empty();) lines.push_back(line);
  return lines;
}

bool ReadsLine(ToolProcess& program, const std::string& wanted, int waitMs) {
  return Eventually([&] { return program.readLine(waitMs) == wanted; }, waitMs);
}

// A data provider whose agent is missing (nothing listens at its DCH port, a peer takes
// the connection and never answers, its DCH host has no address) says so once on standard
// error, is not ready while nothing of it is registered, and registers its applications
// once the agent comes. Taken, it gave them up with ZEVPV08E and said "DP ready", or
// against the silent peer said nothing at all. Each waits a second for a reply.
TEST(LauncherTest, ADataProviderWhoseAgentIsMissingSaysSoOnceAndRegistersOnceTheAgentComes) {
  RunInNetworkNamespace([] {
    constexpr int kSilenceMs = 300;
    enum class Missing { nothingListens, silentPeer, noAddress };
    struct Case {
      const char* title;
      Missing missing;
      const char* cause;
    };
    const Case cases[] = {
        {"nothing listens at the DCH port", Missing::nothingListens,
         "(the connection was refused: nothing listens at that port)"},
        {"a peer takes the connection and never answers", Missing::silentPeer, "(nothing answered within 1 seconds)"},
        {"the DCH host has no address", Missing::noAddress, "(the host has no address)"},
    };
    struct Run {
      AgentProcess agent;
      std::unique_ptr<SilentListener> silentPeer;
      LauncherRun launcher{"zevpfile"};
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const Case& tested : cases) {
      runs.push_back(std::make_unique<Run>());
      Run& run = *runs.back();
      std::vector<std::string> settings = {"ZEVP_DCH_REPLY_WAIT=1", "ZEVP_DP_EVENT=1"};
      if (tested.missing == Missing::silentPeer) {
        run.silentPeer = std::make_unique<SilentListener>(run.agent.dchPort());
        ASSERT_TRUE(run.silentPeer->listening());
      }
      if (tested.missing == Missing::noAddress) settings.push_back("ZEVP_DCH_HOST=no-such-host.invalid");
      WriteLinesApplication(run.launcher);
      ASSERT_TRUE(run.launcher.startFor(run.agent, settings)) << run.launcher.process().failure();
    }
    for (size_t n = 0; n < runs.size(); ++n) {
      SCOPED_TRACE(cases[n].title);
      LauncherRun& launcher = runs[n]->launcher;
      const std::string line = "zevpfile: the agent at ";
      // Said at the first try; the registration is tried again twice and more meanwhile.
      EXPECT_TRUE(Eventually([&] { return Count(launcher.trace(), "Enqueue delayed application registration") >= 3; },
                             kStateWaitMs))
          << launcher.trace();
      const std::string errors = launcher.process().errorText();
      EXPECT_EQ(Count(errors, line), 1u) << errors;
      EXPECT_NE(errors.find(std::string(" answers no registration ") + cases[n].cause), std::string::npos) << errors;
      EXPECT_NE(errors.find("tried again every 1 seconds (ZEVP_DCH_REPLY_WAIT); ZEVP_DCH_HOST names the host, "
                            "ZEVA_DCH_PORT the port"),
                std::string::npos)
          << errors;
      const std::vector<std::string> printed = LinesSoFar(launcher.process(), kSilenceMs);
      EXPECT_EQ(std::find(printed.begin(), printed.end(), "DP ready"), printed.end()) << ::testing::PrintToString(printed);
    }
    for (size_t n = 0; n < runs.size(); ++n) {
      if (cases[n].missing == Missing::noAddress) continue;
      SCOPED_TRACE(cases[n].title);
      runs[n]->silentPeer.reset();
      ASSERT_TRUE(runs[n]->agent.start({"NODP"})) << runs[n]->agent.failure();
    }
    for (size_t n = 0; n < runs.size(); ++n) {
      if (cases[n].missing == Missing::noAddress) continue;
      SCOPED_TRACE(cases[n].title);
      Run& run = *runs[n];
      EXPECT_TRUE(ReadsLine(run.launcher.process(), "DP ready", kStateWaitMs)) << run.launcher.trace();
      EXPECT_TRUE(LaunchedRowSampled(run.agent)) << run.launcher.trace();
      EXPECT_EQ(Count(run.launcher.process().errorText(), "zevpfile: the agent at "), 1u)
          << run.launcher.process().errorText();
    }
    // Every launcher ends at once, each an end without a failure; then the agents.
    for (const std::unique_ptr<Run>& run : runs) kill(run->launcher.process().pid(), SIGTERM);
    for (size_t n = 0; n < runs.size(); ++n) {
      SCOPED_TRACE(cases[n].title);
      EXPECT_EQ(ExitCode(runs[n]->launcher.process().waitForEnd(kEndWaitMs)), 0)
          << runs[n]->launcher.process().errorText();
    }
    for (size_t n = 0; n < runs.size(); ++n)
      if (cases[n].missing != Missing::noAddress) kill(runs[n]->agent.pid(), SIGTERM);
    for (size_t n = 0; n < runs.size(); ++n) {
      if (cases[n].missing != Missing::noAddress) {
        EXPECT_EQ(runs[n]->agent.waitForExit(kEndWaitMs), 0);
      }
    }
  });
}

// The fault: a data provider started before its agent took one step a reply wait once the
// agent came (the log application's registration, its online, then the metafile's
// applications), and said "DP ready" once the log application alone was registered: its
// rows came two reply waits and more after the agent. Now every application goes at the
// retry the agent answers, and "DP ready" waits for the answers to all of them. The agent
// comes as a request has just gone unanswered (the log application's: LAUNCHED's goes
// next, before the agent listens), and that one then waits its reply wait: the rows come
// within that reply wait of the agent and the time the machine takes besides, where a step
// a reply wait brought them two reply waits and more after it. The reply wait of thirty
// seconds leaves a busy machine that much time besides (ten left too little).
TEST(LauncherTest, ADataProviderStartedBeforeItsAgentHasItsRowsThereWithinAReplyWaitOfTheAgent) {
  RunInNetworkNamespace([] {
    constexpr int kReplyWait = 30;
    constexpr int kTwoReplyWaitsMs = 2 * kReplyWait * 1000;
    AgentProcess agent;
    LauncherRun launcher("zevpfile");
    WriteLinesApplication(launcher);
    ASSERT_TRUE(launcher.startFor(agent, {"ZEVP_DCH_REPLY_WAIT=" + std::to_string(kReplyWait), "ZEVP_DP_EVENT=1"}))
        << launcher.process().failure();
    ASSERT_TRUE(Eventually([&] { return Count(launcher.trace(), ">>>>> dp_register deferred") >= 1; },
                           kTwoReplyWaitsMs))
        << launcher.trace();
    ASSERT_TRUE(agent.start({"NODP"})) << agent.failure();
    // Its framework port answers once its DCH server is ready.
    ASSERT_TRUE(Eventually([&] { return agent.zevraf({"subnodes"}).exitStatus == 0; }, kStartWaitMs));
    const auto agentUp = std::chrono::steady_clock::now();
    ASSERT_TRUE(ReadsLine(launcher.process(), "DP ready", kTwoReplyWaitsMs)) << launcher.trace();
    // The trace is written as it goes: the answers to the log application and LAUNCHED
    // are in it by then.
    EXPECT_EQ(Count(launcher.trace(), ">>>>> dp_register completed"), 2u) << launcher.trace();
    EXPECT_TRUE(LaunchedRowSampled(agent)) << launcher.trace();
    EXPECT_LT(std::chrono::steady_clock::now() - agentUp, std::chrono::seconds(2 * kReplyWait)) << launcher.trace();
    EXPECT_EQ(ExitCode(launcher.process().terminate(kEndWaitMs)), 0) << launcher.process().errorText();
    EXPECT_EQ(agent.terminate(kEndWaitMs), 0);
  });
}

// The lines of standard error that are written more than once, the time stamp and thread of
// a trace line aside, but those that hold the text ignored.
std::vector<std::string> RepeatedLines(const std::string& errors, const std::string& ignored) {
  std::vector<std::string> seen;
  std::vector<std::string> repeated;
  std::istringstream lines(errors);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(ignored) != std::string::npos) continue;
    const size_t thread = line.find("] ");
    if (thread != std::string::npos) line.erase(0, thread + 2);
    if (std::find(seen.begin(), seen.end(), line) == seen.end())
      seen.push_back(line);
    else if (std::find(repeated.begin(), repeated.end(), line) == repeated.end())
      repeated.push_back(line);
  }
  return repeated;
}

// The fault: a registration that failed at once (a peer that is no agent took the
// connection and sent a length no agent sends; the DCH host had no address) went again at
// every cycle, a second apart, for good, and every try wrote its cause's lines on standard
// error: a retry took the log source it had just handed to the DCH client for one that had
// used up its reply wait. Now it goes again once a reply wait, and each line is written once.
// The data provider has the log application alone, so a try is one connection the peer takes
// or one look-up of the host's name (traced at detail level, the rest at error level, on
// standard error). The test reads the tries at both ends of a window: those counted between
// came within it, and n tries a reply wait apart span more than (n - 1) reply waits less a
// second; the bound leaves a try more for a loaded machine.
TEST(LauncherTest, ARegistrationThatFailsAtOnceGoesAgainOnceAReplyWaitAndSaysItsLinesOnce) {
  RunInNetworkNamespace([] {
    constexpr int kReplyWait = 3;
    constexpr long kTriesWatched = 5;
    const std::string lookUp = "cannot convert name <no-such-host.invalid> to address";
    enum class Road { noAgentPeer, noAddress };
    struct Case {
      const char* title;
      Road road;
      const char* causeLine;
    };
    const Case cases[] = {
        {"a peer that is no agent takes the connection", Road::noAgentPeer,
         "***** DCH message of a length no agent sends, connection dropped"},
        {"the DCH host has no address", Road::noAddress,
         "*** DCH host <no-such-host.invalid> has no address, DCH not connected"},
    };
    struct Run {
      AgentProcess agent;  // not started: its product specification and ports
      std::unique_ptr<rawdch::NoAgentPeer> peer;
      LauncherRun launcher{"zevpfile"};
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const Case& tested : cases) {
      runs.push_back(std::make_unique<Run>());
      Run& run = *runs.back();
      std::vector<std::string> settings = {"ZEVP_DCH_REPLY_WAIT=" + std::to_string(kReplyWait),
                                           "ZEV_TRACE=*=0x80 address_conversion=0x90"};
      if (tested.road == Road::noAgentPeer) {
        run.peer = std::make_unique<rawdch::NoAgentPeer>(run.agent.dchPort());
        ASSERT_TRUE(run.peer->listening());
      } else {
        settings.push_back("ZEVP_DCH_HOST=no-such-host.invalid");
      }
      ASSERT_TRUE(run.launcher.startFor(run.agent, settings)) << run.launcher.process().failure();
    }
    auto tries = [&](size_t n) {
      return cases[n].road == Road::noAgentPeer
                 ? runs[n]->peer->connections()
                 : static_cast<long>(Count(runs[n]->launcher.process().errorText(), lookUp));
    };
    // The windows open past the start's tries (the DCH client's first connect, the
    // registration) and the first retry, and run at once.
    std::vector<long> first(runs.size());
    std::vector<std::chrono::steady_clock::time_point> opened(runs.size());
    for (size_t n = 0; n < runs.size(); ++n) {
      SCOPED_TRACE(cases[n].title);
      ASSERT_TRUE(Eventually([&] { return tries(n) >= 3; }, kStateWaitMs)) << runs[n]->launcher.process().errorText();
      opened[n] = std::chrono::steady_clock::now();
      first[n] = tries(n);
    }
    for (size_t n = 0; n < runs.size(); ++n) {
      SCOPED_TRACE(cases[n].title);
      ASSERT_TRUE(Eventually([&] { return tries(n) >= first[n] + kTriesWatched; },
                             kTriesWatched * kReplyWait * 1000 + kStateWaitMs))
          << runs[n]->launcher.process().errorText();
      const long counted = tries(n) - first[n];
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened[n]).count();
      const std::string errors = runs[n]->launcher.process().errorText();
      EXPECT_LE(counted, static_cast<long>((seconds + 1) / kReplyWait) + 2)
          << counted << " tries in " << seconds << " s\n" << errors;
      EXPECT_EQ(Count(errors, "zevpfile: the agent at "), 1u) << errors;
      EXPECT_EQ(Count(errors, cases[n].causeLine), 1u) << errors;
      EXPECT_EQ(RepeatedLines(errors, lookUp), std::vector<std::string>{}) << errors;
    }
    for (const std::unique_ptr<Run>& run : runs) kill(run->launcher.process().pid(), SIGTERM);
    for (size_t n = 0; n < runs.size(); ++n) {
      SCOPED_TRACE(cases[n].title);
      EXPECT_EQ(ExitCode(runs[n]->launcher.process().waitForEnd(kEndWaitMs)), 0)
          << runs[n]->launcher.process().errorText();
    }
  });
}

// Two files of the launcher's work folder that grow by a line each a fifth of a second,
// until the object goes.
class GrowingFiles {
 public:
  GrowingFiles(const ScratchDirectory& folder, std::vector<std::string> names)
      : folder_(folder), names_(std::move(names)), writer_([this] { grow(); }) {}
  ~GrowingFiles() {
    stopped_ = true;
    writer_.join();
  }
  GrowingFiles(const GrowingFiles&) = delete;
  GrowingFiles& operator=(const GrowingFiles&) = delete;

 private:
  void grow() {
    for (int line = 1; !stopped_; ++line) {
      for (const std::string& name : names_) folder_.append(name, "line " + std::to_string(line) + "\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  const ScratchDirectory& folder_;
  const std::vector<std::string> names_;
  std::atomic<bool> stopped_{false};
  std::thread writer_;
};

// The application GROWING: the tables FIRST and SECOND, each the tail of a file, told
// apart by their columns. Read every second (300 s over a sample factor of 300), so that
// a row outlives the waits.
constexpr const char* kGrowingColumns[] = {"First", "Second"};

void WriteGrowingApplication(const LauncherRun& launcher) {
  std::string metafile = "//APPL GROWING @Two files that grow\n";
  for (const char* column : kGrowingColumns) {
    std::string file = launcher.work().write(std::string(column) + ".txt", "");
    metafile += std::string("//NAME ") + column + " P 300 @A file's lines\n//SOURCE FILE " + file +
                "\n//ATTRIBUTES ' '\nWord D 16 @A word\n" + column + " C 99999999 @Its number\n";
  }
  launcher.work().write("growing.mdl", metafile);
}

// The fault: a row sent while the agent was gone got no answer within the reply wait; the
// other table's next row met the agent started again and was resynchronized at once, but
// the source whose row went unanswered waited a fixed 30 seconds before it asked to go
// online again, its rows that much later (33 s and more after the agent, 12 runs of 12).
// Now it asks at once. The agent is started again once a row has gone to its closed port:
// that row waits out its reply wait; one and a half of them and 12 s leave room for a
// loaded machine under ThreadSanitizer (14 s seen), and the 30 s are well beyond.
TEST(LauncherTest, AnAgentStartedAgainUnderARunningDataProviderHasEveryTablesRowsWithinAReplyWait) {
  RunInNetworkNamespace([] {
    constexpr int kReplyWait = 5;
    constexpr auto kBound = std::chrono::milliseconds(kReplyWait * 1500 + 12000);
    constexpr int kBackWaitMs = 60000;
    AgentProcess agent;
    LauncherRun launcher("zevpfile");
    WriteGrowingApplication(launcher);
    GrowingFiles growing(launcher.work(), {"First.txt", "Second.txt"});
    ASSERT_TRUE(launcher.start(agent, {"ZEVP_DCH_REPLY_WAIT=" + std::to_string(kReplyWait), "ZEVP_DP_SAMPLE_FACTOR=300"}))
        << launcher.process().failure();
    // The tables by their columns, once each holds a row. The agent started again names
    // them as before.
    std::map<std::string, std::string> tables;
    auto holdsRow = [&](const std::string& table) { return !SampleRows(agent, "GROWING00", table).rows.empty(); };
    for (const char* column : kGrowingColumns) {
      std::string& table = tables[column];
      ASSERT_TRUE(Eventually(
          [&] { return !(table = TableWithColumn(agent, "GROWING00", column)).empty() && holdsRow(table); },
          kStartWaitMs))
          << column;
    }

    // The data provider may meet the closed port while the agent still ends.
    const size_t stopped = launcher.trace().size();
    ASSERT_EQ(agent.terminate(kEndWaitMs), 0);
    // A row goes over UDP once the agent's port refuses the connection.
    ASSERT_TRUE(Eventually(
        [&] {
          const std::string since = launcher.trace().substr(stopped);
          const size_t refused = since.find("TCP connection failed");
          return refused != std::string::npos && since.find("### sendto", refused) != std::string::npos;
        },
        kStateWaitMs))
        << launcher.trace().substr(stopped);
    ASSERT_TRUE(agent.start({"NODP"})) << agent.failure();
    ASSERT_TRUE(Eventually([&] { return agent.zevraf({"subnodes"}).exitStatus == 0; }, kStartWaitMs));
    const auto agentUp = std::chrono::steady_clock::now();
    std::map<std::string, std::chrono::steady_clock::duration> back;
    Eventually(
        [&] {
          for (const auto& [column, table] : tables)
            if (back.count(column) == 0 && holdsRow(table)) back[column] = std::chrono::steady_clock::now() - agentUp;
          return back.size() == tables.size();
        },
        kBackWaitMs);
    for (const char* column : kGrowingColumns) {
      SCOPED_TRACE(column);
      ASSERT_EQ(back.count(column), 1u) << launcher.trace().substr(stopped);
      EXPECT_LT(back[column], kBound) << std::chrono::duration_cast<std::chrono::milliseconds>(back[column]).count()
                                      << " ms after the agent's start\n"
                                      << launcher.trace().substr(stopped);
    }
    EXPECT_EQ(ExitCode(launcher.process().terminate(kEndWaitMs)), 0) << launcher.process().errorText();
    EXPECT_EQ(agent.terminate(kEndWaitMs), 0);
  });
}

// The wait line names the setting that chose the agent's host and the cause it met: here
// the local host name in effect, which ZEV_DP_HOSTNAME chose, has no address. Taken, the
// line named neither, but "it cannot be reached: the host has no address, or no route
// leads there".
TEST(LauncherTest, TheWaitLineNamesTheSettingThatChoseALocalHostNameWithoutAnAddress) {
  RunInNetworkNamespace([] {
    AgentProcess agent;  // not started: its product specification and ports
    LauncherRun launcher("zevpfile");
    WriteLinesApplication(launcher);
    ASSERT_TRUE(launcher.startFor(agent, {"ZEVP_DCH_REPLY_WAIT=1", "ZEVP_DCH_HOST=", "ZEVA_DCH_HOST=",
                                          "QFEB0_HOSTNAME=", "ZEV_DCH_HOSTNAME=",
                                          "ZEV_DP_HOSTNAME=no-such-host.invalid"}))
        << launcher.process().failure();
    const std::string line = "zevpfile: the agent at no-such-host.invalid port " + std::to_string(agent.dchPort()) +
                             " answers no registration (the host has no address): the applications wait for it, "
                             "tried again every 1 seconds (ZEVP_DCH_REPLY_WAIT); the host is the local host name in "
                             "effect, which ZEV_DP_HOSTNAME chose (ZEVP_DCH_HOST names another), ZEVA_DCH_PORT the "
                             "port\n";
    EXPECT_TRUE(Eventually([&] { return launcher.process().errorText().find(line) != std::string::npos; },
                           kStateWaitMs))
        << launcher.process().errorText();
    EXPECT_EQ(ExitCode(launcher.process().terminate(kEndWaitMs)), 0) << launcher.process().errorText();
  });
}

// The lines on standard output up to the one wanted; all of them when it did not come
// before the program fell silent for the time.
std::vector<std::string> LinesUntil(ToolProcess& program, const std::string& wanted, int silenceMs) {
  std::vector<std::string> lines;
  for (std::string line; lines.empty() || lines.back() != wanted;) {
    if ((line = program.readLine(silenceMs)).empty()) break;
    lines.push_back(line);
  }
  return lines;
}

bool Holds(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The faults: over UDP the answer that came after its request's reply wait was read as
// the next request's; a registration answered 1 (already registered) after an attempt
// whose answer was lost stayed in Register. A stand-in agent on UDP answers the first
// registration of one application late or never, and a registration sent again 1.
// Taken, the late refusal of the log application was taken for LAUNCHED's registration
// (ZEVPV08E), and LAUNCHED, its answer lost, never came online. Now a late answer, come
// while the link owes it, is dropped, and 1 after a lost answer is this data provider's
// own registration: LAUNCHED comes online, and "DP ready" follows the answers.
TEST(LauncherTest, ALateOrLostAnswerOverUDPIsNotTakenForTheNextRequestsAndTheApplicationComesOnline) {
  RunInNetworkNamespace([] {
    struct Case {
      const char* title;
      const char* lateApplication;
      std::optional<int32_t> lateStatus;
    };
    const Case cases[] = {
        {"the log application's refusal comes late", "DVAgent", -1},
        {"the answer to LAUNCHED's registration is lost", "LAUNCHED", std::nullopt},
    };
    struct Run {
      AgentProcess agent;  // for its settings: only the stand-in listens at its DCH port
      std::unique_ptr<rawdch::UdpStandInAgent> standIn;
      LauncherRun launcher{"zevpfile"};
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const Case& tested : cases) {
      runs.push_back(std::make_unique<Run>());
      Run& run = *runs.back();
      run.standIn =
          std::make_unique<rawdch::UdpStandInAgent>(run.agent.dchPort(), tested.lateApplication, tested.lateStatus);
      ASSERT_TRUE(run.standIn->bound());
      WriteLinesApplication(run.launcher);
      ASSERT_TRUE(run.launcher.startFor(run.agent, {"ZEVP_DCH_REPLY_WAIT=2"})) << run.launcher.process().failure();
    }
    for (size_t n = 0; n < runs.size(); ++n) {
      SCOPED_TRACE(cases[n].title);
      Run& run = *runs[n];
      std::vector<std::string> printed = LinesUntil(run.launcher.process(), "DP ready", kStateWaitMs);
      EXPECT_TRUE(Holds(printed, "DP ready")) << ::testing::PrintToString(printed) << run.launcher.trace();
      EXPECT_FALSE(Holds(printed, "ZEVPV08E")) << ::testing::PrintToString(printed);
      EXPECT_TRUE(Eventually([&] { return run.standIn->count(rawdch::kOnline, "LAUNCHED") > 0; }, kStateWaitMs))
          << run.launcher.trace();
      EXPECT_TRUE(Eventually([&] { return run.standIn->count(rawdch::kRegister, cases[n].lateApplication) >= 2; },
                             kStateWaitMs))
          << "sent again, answered 1";
    }
    for (const std::unique_ptr<Run>& run : runs) kill(run->launcher.process().pid(), SIGTERM);
    for (size_t n = 0; n < runs.size(); ++n) {
      SCOPED_TRACE(cases[n].title);
      EXPECT_EQ(ExitCode(runs[n]->launcher.process().waitForEnd(kEndWaitMs)), 0)
          << runs[n]->launcher.process().errorText();
    }
  });
}

class SnmpLauncherTest : public ::testing::TestWithParam<Ending> {};

TEST_P(SnmpLauncherTest, RegistersTheSnmpManagerTablesAndEndsCleanly) {
  const Ending ending = GetParam();
  RunInNetworkNamespace([ending] {
    AgentProcess agent;
    LauncherRun launcher("zevpsnmp");
    ASSERT_TRUE(launcher.start(agent)) << launcher.process().failure();
    ASSERT_TRUE(Eventually([&] { return TablesOf(agent, "SNMP-MANAGER00").size() == 7; }, kStartWaitMs))
        << launcher.trace();
    ASSERT_TRUE(Eventually(
        [&] { return launcher.trace().find("----- Start Network Monitor Server Task -----") != std::string::npos; },
        kStartWaitMs));
    unsigned short port = static_cast<unsigned short>(agent.consoleBase() + 5);
    EXPECT_EQ(AwaitConsole(port, kStartWaitMs), GetPortReply(ZEV_DP_SNMP, port));
    EXPECT_EQ(End(launcher, ending, port), 0);
    std::string trace = launcher.trace();
    EXPECT_NE(trace.find(">>>>> SNMP Manager process ended. Thread: "), std::string::npos) << trace;
    EXPECT_NE(trace.find("***** SNMP DP main processing thread successfully ended *****"), std::string::npos);
    EXPECT_EQ(agent.terminate(kEndWaitMs), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Endings, SnmpLauncherTest, ::testing::Values(Ending::shutdown, Ending::sigterm),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return info.param == Ending::shutdown ? "ConsoleShutdown" : "Sigterm";
                         });

// The RPC transport is not there: each launcher says so and ends with 1 before its data
// provider's thread, or anything of the data provider, has started.
TEST(LauncherTest, TheRPCTransportIsRefusedBeforeAnythingStarts) {
  RunInNetworkNamespace([] {
    std::vector<std::string> programs = {"zevpsnmp"};
    for (const Launcher& launcher : kEngineLaunchers) programs.push_back(launcher.program);
    // Its product specification and ports; it does not run.
    AgentProcess agent;
    std::vector<std::unique_ptr<ToolProcess>> runs;
    for (const std::string& program : programs) {
      runs.push_back(std::make_unique<ToolProcess>(program));
      const std::string trace = runs.back()->scratch() + "/trace";
      ASSERT_TRUE(runs.back()->start(
          {}, SettingsWith(agent.dataProviderSettings(), {"ZEVP_DP_TRANSPORT=rpc", "ZEV_TRACE=*=0x91 >" + trace})))
          << runs.back()->failure();
    }
    for (size_t n = 0; n < runs.size(); ++n) {
      SCOPED_TRACE(programs[n]);
      EXPECT_EQ(ExitCode(runs[n]->waitForEnd(kEndWaitMs)), 1);
      EXPECT_NE(runs[n]->errorText().find(programs[n] + ": ZEVP_DP_TRANSPORT=rpc asks for the RPC transport"),
                std::string::npos)
          << runs[n]->errorText();
      std::ifstream in(runs[n]->scratch() + "/trace");
      std::stringstream trace;
      trace << in.rdbuf();
      EXPECT_NE(trace.str().find("Error: ZEVP_DP_TRANSPORT=rpc"), std::string::npos) << trace.str();
      for (const char* started : {"Input DP Type", "DP main processing thread", "DCH", "SNMP Manager"})
        EXPECT_EQ(trace.str().find(started), std::string::npos) << started << " in " << trace.str();
    }
  });
}

void* NeverRuns(void*) { return nullptr; }

// A start that failed: the reason on standard error too, and 1.
TEST(LauncherTest, AThreadThatCannotBeMadeIsTracedAndTheLauncherReturnsOneAtOnce) {
  RunInChild([] {
    ProdSpecDirectory product;
    product.write(AgentProcess::DefaultProduct());
    product.use();
    setenv("ZEVP_DPCONSOLE_PORT", std::to_string(FreeConsoleBase()).c_str(), 1);
    TraceCapture capture("*=0x81");
    RefusedThreadStarts refused(0, EAGAIN);
    int32_t startMode = 5;
    char program[] = "zevpsnmp";
    char* arguments[] = {program, nullptr};
    EXPECT_EQ(RunDataProviderLauncher(1, arguments, {program, NeverRuns, &startMode, "SNMP"}), 1);
    EXPECT_EQ(refused.refused(), 1);
    EXPECT_TRUE(capture.contains("***** SNMP DP main processing thread create failed. errno 11\n")) << capture.take();
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGTERM)) << "SIGTERM is as it was";
    EXPECT_FALSE(sigismember(&blocked, SIGINT)) << "SIGINT is as it was";
  });
}

}  // namespace
