// The post sender as its real program, against listeners of the test that record its
// bytes: the message on the wire, its keywords, the acknowledgement over TCP and the
// failures it reports.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "accepting_listener.h"
#include "api_responder.h"
#include "eventually.h"
#include "free_port.h"
#include "tool_process.h"

namespace {

std::string Zeros(size_t count) { return std::string(count, '\0'); }

ToolRun Send(const std::vector<std::string>& arguments) { return RunTool("zevpsend", arguments, {}, kStateWaitMs); }

TEST(ZevpsendTest, MessagesGoOutAsDatagramsWithTheirCategory) {
  const std::string forty(40, 'm');
  const struct {
    const char* name;
    std::vector<std::string> arguments;  // the port is added
    std::string bytes;
    std::string output;
  } cases[] = {
      {"a message in the shortest datagram", {"msg=hello"}, "hello;I;" + Zeros(24), ""},
      {"40 characters with category W: no padding", {"msg=" + forty, "cat=W"}, forty + ";W;", ""},
      {"abbreviated keywords in any case", {"M=hi", "c=A"}, "hi;A;" + Zeros(27), ""},
      {"a later keyword replaces the earlier", {"msg=a", "MSG=b", "cat=x", "cat=Detail"}, "b;Detail;" + Zeros(23), ""},
      {"an empty message", {"msg="}, ";I;" + Zeros(29), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiResponder listener(Always({}));
    ASSERT_TRUE(listener.listening());
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("dp=127.0.0.1");
    arguments.push_back("port=" + std::to_string(listener.port()));
    ToolRun result = Send(arguments);
    EXPECT_EQ(result.output, c.output + "send post message to DP 127.0.0.1 successful\n") << result.errors;
    EXPECT_EQ(result.exitStatus, 0);
    auto datagrams = listener.awaitRequests(1, kStateWaitMs);
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0].bytes, c.bytes);
  }
}

// An argument it does not take (a port= that names no port among them), or no message:
// the reason and the usage on standard error, exit code 2, and nothing sent.
TEST(ZevpsendTest, ArgumentsItDoesNotTakeOrNoMessageAreRefusedAndNothingIsSent) {
  const struct {
    std::vector<std::string> arguments;  // the host and port are added
    std::string why;
  } cases[] = {
      {{"foo", "msg=x"}, "Invalid input parameter foo\n"},
      {{"msg=x", "messagetext=y"}, "Invalid parameter keyword MESSAGETEXT\n"},
      {{"=x", "msg=y"}, "Invalid parameter keyword \n"},
      {{"msgs=x", "msg=y"}, "Invalid parameter keyword MSGS\n"},
      {{"cat=W"}, "No input message specified, exit\n"},
      // Taken as 16 bits, these went to port 0 or to 4464.
      {{"msg=x", "port=abc"}, "port= <abc> names no port (1 to 65535)\n"},
      {{"msg=x", "port=0"}, "port= <0> names no port (1 to 65535)\n"},
      {{"msg=x", "port=70000"}, "port= <70000> names no port (1 to 65535)\n"},
  };
  ApiResponder listener(Always({}));
  ASSERT_TRUE(listener.listening());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("dp=127.0.0.1");
    arguments.push_back("port=" + std::to_string(listener.port()));
    ToolRun result = Send(arguments);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.errors.rfind(c.why + "Usage:\n: zevpsend msg= ", 0), 0u) << result.errors;
    EXPECT_EQ(result.exitStatus, 2);
  }
  EXPECT_TRUE(listener.requests().empty());
}

TEST(ZevpsendTest, AHostThatIsNoneIsReportedAndNothingIsSent) {
  // A label of more than 63 characters fails before any name server is asked.
  const std::string unknownHost = std::string(64, 'a') + ".invalid";
  ToolRun result = Send({"msg=x", "dp=" + unknownHost});
  EXPECT_EQ(result.output, "Destination DP name " + unknownHost + " cannot be resolved\n");
  EXPECT_EQ(result.exitStatus, 0);
}

// '?' and --help show the usage on standard output; no argument at all is refused with
// it on standard error.
TEST(ZevpsendTest, TheUsageIsShownWhenAskedForAndWithoutArguments) {
  const struct {
    std::vector<std::string> arguments;
    bool asked;
  } cases[] = {{{"?"}, true}, {{"--help"}, true}, {{}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked ? c.arguments[0] : "no arguments");
    ToolRun result = Send(c.arguments);
    const std::string& usage = c.asked ? result.output : result.errors;
    const std::string& other = c.asked ? result.errors : result.output;
    size_t start =
        usage.find("Usage:\n: zevpsend msg= Message cat=Category dp=DP_HostName port=DP_Listen_Port ack=y|n\n\n");
    EXPECT_EQ(start, c.asked ? 0u : usage.find('\n') + 1) << usage;
    EXPECT_NE(usage.find("                         I - Information, (default)\n"), std::string::npos);
    ASSERT_GE(usage.size(), 36u);
    EXPECT_EQ(usage.substr(usage.size() - 36), "                         D - Detail\n");
    EXPECT_EQ(other, "");
    EXPECT_EQ(result.exitStatus, c.asked ? 0 : 2);
  }
}

TEST(ZevpsendTest, AMessageTooLongForADatagramIsAFailedSend) {
  ApiResponder listener(Always({}));
  ToolRun result =
      Send({"msg=" + std::string(70000, 'm'), "dp=127.0.0.1", "port=" + std::to_string(listener.port())});
  EXPECT_EQ(result.output, "send post message to DP failed, error status 90\n");
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(listener.requests().empty());
}

// Over TCP the data provider answers with an acknowledgement stamp, read within the
// length of the message sent.
TEST(ZevpsendTest, AnAcknowledgementComesBackOverTCP) {
  const struct {
    const char* name;
    std::string answer;
    std::string printed;
  } cases[] = {
      {"a stamp", "1733810000", "Acknowledgment stamp 1733810000\nsend post message to DP 127.0.0.1 successful\n"},
      {"an answer that fills the whole area", std::string(40, 's'),
       "Acknowledgment stamp " + std::string(32, 's') + "\nsend post message to DP 127.0.0.1 successful\n"},
      {"no answer, the connection closed", "", "receive post message acknowledgment failed, error status 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AcceptingListener listener;
    ASSERT_TRUE(listener.listening());
    ToolProcess sender("zevpsend");
    ASSERT_TRUE(sender.start({"m=hi", "c=A", "p=" + std::to_string(listener.port()), "a=yes", "d=127.0.0.1"}, {}));
    int connection = listener.take(kStateWaitMs);
    ASSERT_GE(connection, 0);
    EXPECT_EQ(ReadFromConnection(connection, 32, kStateWaitMs), "hi;A;" + Zeros(27));
    if (!c.answer.empty()) {
      EXPECT_EQ(send(connection, c.answer.data(), c.answer.size(), 0), static_cast<ssize_t>(c.answer.size()));
    }
    close(connection);
    EXPECT_EQ(sender.readAll(kStateWaitMs), c.printed);
    int status = sender.waitForEnd(kStateWaitMs);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST(ZevpsendTest, AnAcknowledgedPostWithNobodyListeningSendsNothing) {
  unsigned short port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  ToolRun result = Send({"msg=x", "ack=y", "dp=127.0.0.1", "port=" + std::to_string(port)});
  EXPECT_EQ(result.output, "DP not active, error status 111\n");
  EXPECT_EQ(result.exitStatus, 0);
}

// It waits 30 seconds for the acknowledgement (kAcknowledgementWaitMs of the program):
// SIGTERM ends it at once, well within half of that however busy the machine, where a
// signal held back until the wait ran out would end it only then.
TEST(ZevpsendTest, WaitingForTheAcknowledgementItEndsAtOnceOnSigterm) {
  constexpr int kAcknowledgementWaitSeconds = 30;
  AcceptingListener listener;
  ASSERT_TRUE(listener.listening());
  ToolProcess sender("zevpsend");
  ASSERT_TRUE(sender.start({"msg=x", "ack=y", "dp=127.0.0.1", "port=" + std::to_string(listener.port())}, {}));
  int connection = listener.take(kStateWaitMs);
  ASSERT_GE(connection, 0);
  EXPECT_EQ(ReadFromConnection(connection, 32, kStateWaitMs).size(), 32u) << "the message came; the answer does not";
  auto start = std::chrono::steady_clock::now();
  int status = sender.terminate(kStateWaitMs);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kAcknowledgementWaitSeconds) / 2);
  EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  close(connection);
}

}  // namespace
