/*
 * Starts the zevrafhost program as a child process on a loopback port and compares what its
 * management port answers with the exact text expected. Well-formed requests mostly go through the
 * zevraf tool, whose output and exit status are checked; a bare socket serves where a test has to
 * send malformed, unfinished or no text. A test builds the host first, asks whether it is ready,
 * and only then connects. Each host belongs to one test or block, and its destructor ends the
 * process and checks how it went, so a test can also fail after its last line.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "eventually.h"
#include "free_port.h"
#include "silent_listener.h"
#include "tool_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// zevrafhost on a free loopback port: the demo table (Node_Name, Job_Name, Count and
// DV3), subnodes host1 and host2 online and gone offline, the demo command callback.
class RafHost {
 public:
  // A portSetting is the whole environment entry, name included, and replaces the one made from
  // port_. The host then does not listen on port_, so ready() is false and such a test looks at
  // readyLine() and errorText() instead.
  explicit RafHost(int idleMs = 10000, const std::string& portSetting = "")
      : port_(FreeLoopbackPort()), host_("zevrafhost") {
    std::string setting = portSetting.empty() ? "ZEVA_RAF_PORT=" + std::to_string(port_) : portSetting;
    started_ = host_.start({"--idle-ms", std::to_string(idleMs)}, {setting, "ZEV_TRACE=*=0x80"});
    // Waiting for the line keeps a test from connecting before the host has opened its port. If
    // the start failed, the line stays empty and ready() is false.
    if (started_) readyLine_ = host_.readLine(kStateWaitMs);
  }
  ~RafHost() {
    // The host ends when its input does, so the input is closed before the wait; the other way
    // round the wait would run out. The error text is searched last, which takes in what a
    // sanitizer reports as the process exits.
    host_.closeInput();
    EXPECT_NE(host_.waitForEnd(kStateWaitMs), -1) << "the host did not end";
    EXPECT_EQ(host_.errorText().find("Sanitizer"), std::string::npos) << host_.errorText();
  }

  // A host that runs without its port says "ready 0", which differs from the line for port_, so
  // being started is not enough.
  bool ready() const { return started_ && readyLine_ == "ready " + std::to_string(port_); }
  const std::string& readyLine() const { return readyLine_; }
  int port() const { return port_; }
  std::string errorText() const { return host_.errorText(); }

  // zevraf with -p this port.
  ToolRun zevraf(const std::vector<std::string>& arguments) const {
    std::vector<std::string> words = {"-p", std::to_string(port_)};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return RunTool("zevraf", words);
  }

 private:
  int port_;
  ToolProcess host_;
  bool started_ = false;
  std::string readyLine_;
};

// A client of the port that speaks the line protocol by hand.
class RawClient {
 public:
  // A socket that could not be made is -1, and connect fails on it too, so connected() covers both
  // failures.
  explicit RawClient(int port) : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(socket_); }

  bool connected() const { return connected_; }
  // The port may answer and close before it has read everything, as with an overlong line.
  // MSG_NOSIGNAL makes a send on such a connection fail instead of raising SIGPIPE, which would
  // end the whole test program. The result is not looked at: the answer decides the test.
  void send(const std::string& text) { ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL); }
  // True when some answer has come (without waiting).
  bool answered() {
    // poll also reports a connection closed by the other side, so true means that the port has
    // answered or hung up; either way it no longer waits for this client.
    pollfd readable{socket_, POLLIN, 0};
    return poll(&readable, 1, 0) == 1;
  }
  // All the port says until it closes the connection.
  std::string answer(int waitMs = kStateWaitMs) {
    std::string text;
    // The deadline is for the whole answer. The time left is worked out anew before each read, so
    // an answer that comes in small pieces cannot stretch the wait.
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd readable{socket_, POLLIN, 0};
      // The mark makes a comparison fail even when the text is right but the connection stays
      // open: closing after the answer is part of what is tested.
      if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) != 1) return text + "<no end>";
      char buffer[1024];
      ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
      if (n <= 0) return text;
      text.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int socket_;
  bool connected_ = false;
};

const char kTables[] = "DEMOAPP\tDEM0000100\n";

// An idle limit beyond every wait of a test: a client that says nothing is still waited
// for when the test looks, however slow the machine.
constexpr int kQuietClientIdleMs = 4 * kStateWaitMs;

// zevraf is served, exactly, while the quiet client of the port is still waited for: a
// port that served one client at a time would answer it only after the quiet one's idle
// limit, long after zevraf gave up.
void expectServedWhileWaitingFor(const RafHost& host, RawClient& quiet) {
  // The order matters: the quiet client is looked at after zevraf has been served, which shows
  // that it was still waiting all that time.
  ToolRun run = host.zevraf({"tables"});
  EXPECT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output, kTables);
  EXPECT_FALSE(quiet.answered()) << "the quiet client is still waited for";
}

TEST(ManagementPortTest, ZevrafPrintsSubnodesTablesSamplesAndActionResults) {
  RafHost host;
  ASSERT_TRUE(host.ready()) << host.readyLine() << host.errorText();
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
  } cases[] = {
      {{"subnodes"},
       "host1:DEMOAPP00\tAFFINITY1\tDEMOAPP\t03.00.00\n"
       "host2:DEMOAPP00\tAFFINITY2\tDEMOAPP\t03.01.00\n"},
      {{"tables"}, kTables},
      {{"sample", "DEMOAPP", "DEM0000100"},
       "Node_Name\tJob_Name\tCount\tDV3\n"
       "host1:DEMOAPP00\tbackup nightly\t42\t-7\n"
       "host1:DEMOAPP00\t\t0\t0\n"
       "host2:DEMOAPP00\tline feed\t-2147483648\t32767\n"},
      {{"sample", "DEMOAPP", "DEM0000100", "host2:DEMOAPP00"},
       "Node_Name\tJob_Name\tCount\tDV3\n"
       "host2:DEMOAPP00\tline feed\t-2147483648\t32767\n"},
      // Equality predicates: every one must hold (the second row has an empty job).
      {{"sample", "-w", "DV2=42", "DEMOAPP", "DEM0000100"},
       "Node_Name\tJob_Name\tCount\tDV3\n"
       "host1:DEMOAPP00\tbackup nightly\t42\t-7\n"},
      {{"sample", "-w", "ORIGINNODE=host1:DEMOAPP00", "-w", "DV1=", "DEMOAPP", "DEM0000100"},
       "Node_Name\tJob_Name\tCount\tDV3\n"
       "host1:DEMOAPP00\t\t0\t0\n"},
      {{"action", "host1:DEMOAPP00", "RESULT", "5", "now"}, "5\n"},
      {{"action", "host2:DEMOAPP00", "LOG\tdisk full"}, "0\n"},
  };
  // Predicates name the columns differently from the printed heading. DV2=42 keeps the one row
  // whose Count is 42, and DV1= the host1 row whose Job_Name is empty; ORIGINNODE is compared with
  // Node_Name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    ToolRun run = host.zevraf(c.arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(run.output, c.output);
  }
}

// Status 1 is a refusal by the port, 2 a command line that zevraf itself rejects, and 3 a port
// where nobody answers. The predicate without an equals sign shows the border: its word count is
// right, so zevraf sends it and the port refuses it with status 1.
TEST(ManagementPortTest, ZevrafExitStatusTellsErrorUsageAndSilence) {
  RafHost host;
  ASSERT_TRUE(host.ready()) << host.readyLine();
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string error;
  } cases[] = {
      {{"sample", "DEMOAPP", "NOSUCHTBL0"}, 1, "zevraf: unknown table <DEMOAPP> <NOSUCHTBL0>\n"},
      {{"sample", "DEMOAPP", "DEM0000100", "gone:DEMOAPP00"}, 1, "zevraf: unknown subnode <gone:DEMOAPP00>\n"},
      {{"action", "nohost", "RESULT 1"}, 1, "zevraf: unknown subnode <nohost>\n"},
      {{}, 2, "zevraf: no request\n"},
      {{"bogus"}, 2, "zevraf: unknown request or wrong arguments\n"},
      {{"sample", "DEMOAPP"}, 2, "zevraf: unknown request or wrong arguments\n"},
      {{"sample", "-w", "DV2=1", "DEMOAPP"}, 2, "zevraf: unknown request or wrong arguments\n"},
      {{"sample", "-w", "DV2", "DEMOAPP", "DEM0000100"}, 1,
       "zevraf: usage: sample [-w COLUMN=VALUE]... APPL TABLE [SUBNODE]\n"},
      {{"action", "host1:DEMOAPP00"}, 2, "zevraf: unknown request or wrong arguments\n"},
      {{"tables", "extra"}, 2, "zevraf: unknown request or wrong arguments\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    ToolRun run = host.zevraf(c.arguments);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(run.output, "");
    // Only the beginning is compared, as long as the expected text, so that zevraf may print more
    // after it.
    EXPECT_EQ(run.errors.substr(0, c.error.size()), c.error);
  }
  // 0 and 65536 lie just outside the valid range of 1 to 65535; the others are no whole number.
  for (const char* port : {"0", "65536", "12ab", ""}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(RunTool("zevraf", {"-p", port, "tables"}).exitStatus, 2);
  }
  // Without -p the port comes from the environment variable, and a bad value there counts as a
  // usage error as well.
  EXPECT_EQ(RunTool("zevraf", {"tables"}, {"ZEVA_RAF_PORT=x"}).exitStatus, 2);
  ToolRun byVariable = RunTool("zevraf", {"tables"}, {"ZEVA_RAF_PORT=" + std::to_string(host.port())});
  EXPECT_EQ(byVariable.output, kTables);
  ToolRun silence = RunTool("zevraf", {"-p", std::to_string(FreeLoopbackPort()), "tables"});
  EXPECT_EQ(silence.exitStatus, 3);
  EXPECT_NE(silence.errors.find("zevraf: nobody answers on 127.0.0.1 port"), std::string::npos);
}

// The longest line allowed is 4095 characters. 5000 without a line feed are refused for their
// length, without waiting for the line's end, while exactly 4095 and a line feed get through to
// the parser, which does not know the request. The action ending in a carriage return and line
// feed shows that both are taken off.
TEST(ManagementPortTest, BadRequestLinesGetOneErrorLineWhileOthersAreServed) {
  RafHost host(kQuietClientIdleMs);
  ASSERT_TRUE(host.ready()) << host.readyLine();
  RawClient quiet(host.port());
  ASSERT_TRUE(quiet.connected());
  struct Case {
    std::string sent;
    std::string answer;
  } cases[] = {
      {"bogus\n", "ERROR\tunknown request <bogus>\n"},
      {"\n", "ERROR\tunknown request <>\n"},
      {"sample\tDEMOAPP\n", "ERROR\tusage: sample [-w COLUMN=VALUE]... APPL TABLE [SUBNODE]\n"},
      {"sample\tDEMOAPP\t\n", "ERROR\tusage: sample [-w COLUMN=VALUE]... APPL TABLE [SUBNODE]\n"},
      {"sample\t-w\tDEMOAPP\tDEM0000100\n", "ERROR\tusage: sample [-w COLUMN=VALUE]... APPL TABLE [SUBNODE]\n"},
      {"sample\t-w\t=5\tDEMOAPP\tDEM0000100\n", "ERROR\tusage: sample [-w COLUMN=VALUE]... APPL TABLE [SUBNODE]\n"},
      {"sample\tDEMOAPP\tDEM0000100\t-w\tDV2=0\n", "ERROR\tusage: sample [-w COLUMN=VALUE]... APPL TABLE [SUBNODE]\n"},
      {"action\thost1:DEMOAPP00\tRESULT 2\r\n", "OK\t1\n2\n"},
      {std::string(5000, 'x'), "ERROR\trequest line longer than 4095 characters\n"},
      {std::string(4095, 'x') + "\n", "ERROR\tunknown request <" + std::string(4095, 'x') + ">\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.substr(0, 20));
    // The port closes the connection after one answer, so each case needs a client of its own.
    RawClient client(host.port());
    ASSERT_TRUE(client.connected());
    client.send(c.sent);
    EXPECT_EQ(client.answer(), c.answer);
  }
  expectServedWhileWaitingFor(host, quiet);
}

TEST(ManagementPortTest, AClientThatSaysNothingIsAnsweredAfterTheIdleLimit) {
  RafHost host(300);
  ASSERT_TRUE(host.ready()) << host.readyLine();
  RawClient quiet(host.port());
  ASSERT_TRUE(quiet.connected());
  // Three characters have come, but without a line feed they are no request, so the idle limit
  // still applies. The answer names the 300 ms given to the host.
  quiet.send("tab");  // no line feed
  EXPECT_EQ(quiet.answer(), "ERROR\tno request line within 300 ms\n");
}

TEST(ManagementPortTest, ClientsBeyondThoseServedAtOnceAreTurnedAway) {
  // The four clients say nothing while a fifth and zevraf are turned away, and the last of
  // them is answered after: they are waited for longer than a busy machine takes over that.
  RafHost host(kQuietClientIdleMs);
  ASSERT_TRUE(host.ready()) << host.readyLine();
  // The clients are held by pointer because the destructor closes the socket: a copy made as the
  // vector grows would share the descriptor and close it under the other.
  std::vector<std::unique_ptr<RawClient>> served;
  for (int i = 0; i < 4; ++i) {
    served.push_back(std::make_unique<RawClient>(host.port()));
    ASSERT_TRUE(served.back()->connected());
  }
  RawClient turnedAway(host.port());
  EXPECT_EQ(turnedAway.answer(), "ERROR\tbusy: 4 clients are served at once\n");
  ToolRun busy = host.zevraf({"tables"});
  EXPECT_EQ(busy.exitStatus, 1);
  EXPECT_EQ(busy.errors, "zevraf: busy: 4 clients are served at once\n");
  // One of the four is served after the refusals, which shows that turning others away did not
  // cost it its place.
  served.back()->send("tables\n");
  EXPECT_EQ(served.back()->answer(), std::string("OK\t1\n") + kTables);
  served.clear();
  // The sessions of the closed clients end on their own threads.
  ToolRun later;
  // The lambda keeps its latest run in later, so the output checked below is that of the run that
  // succeeded.
  EXPECT_TRUE(Eventually([&] { return (later = host.zevraf({"tables"})).exitStatus == 0; }, kStateWaitMs));
  EXPECT_EQ(later.output, kTables);
}

TEST(ManagementPortTest, ABadOrTakenPortLeavesTheFrameworkRunningWithoutIt) {
  {
    RafHost host(10000, "ZEVA_RAF_PORT=19x");
    EXPECT_EQ(host.readyLine(), "ready 0");
    EXPECT_NE(host.errorText().find("ZEVA_RAF_PORT <19x> does not name a port (1 to 65535)"), std::string::npos)
        << host.errorText();
  }
  // The listener is declared outside the block so that it holds the port for the host's whole
  // life.
  SilentListener taken;
  ASSERT_TRUE(taken.listening());
  const unsigned short port = taken.port();
  {
    RafHost host(10000, "ZEVA_RAF_PORT=" + std::to_string(port));
    EXPECT_EQ(host.readyLine(), "ready 0");
    EXPECT_NE(host.errorText().find("cannot listen on 127.0.0.1 port " + std::to_string(port)), std::string::npos)
        << host.errorText();
  }
}

}  // namespace
