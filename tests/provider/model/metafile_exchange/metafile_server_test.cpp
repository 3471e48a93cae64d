// The metafile server and its client on loopback: two data providers of this
// process, one serving the metafiles of its directory and one fetching what it
// lacks; and each of them against a raw TCP peer that checks the bytes, answers
// in pieces, goes away, or stops reading; the server's bound of connections and
// its end of idle ones; a server held up past the client's reply wait.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accepted_registrations.h"
#include "application_entry.h"
#include "data_provider_run.h"
#include "dp_anchor.h"
#include "dp_log_recorder.h"
#include "eventually.h"
#include "free_port.h"
#include "metafile_fixture.h"
#include "metafile_hand_over.h"
#include "metafile_io.h"
#include "metafile_server.h"
#include "metafile_server_task.h"
#include "model_dump.h"
#include "process_entry.h"
#include "run_in_child.h"
#include "shutdown_request.h"
#include "stdout_capture.h"
#include "trace_capture.h"
#include "zev0/codepage.h"
#include "zev0/hostnames.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const std::vector<std::string> kBody = {"//APPL Rem", "//NAME Grp E", "//ATTRIBUTES", "A1 G"};

std::string InNetworkCode(std::string text) {
  ZEV0_ConvertDataToNetwork(text.data(), static_cast<int32_t>(text.size()));
  return text;
}

std::string InLocalCode(std::string text) {
  ZEV0_ConvertDataToLocal(text.data(), static_cast<int32_t>(text.size()));
  return text;
}

sockaddr_in Loopback(unsigned short port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Bytes that come on the socket within the time, until `wanted` have come or the
// peer closes; all of them.
std::string ReceiveUpTo(int socket, size_t wanted, int waitMs) {
  std::string bytes;
  auto deadline = steady_clock::now() + milliseconds(waitMs);
  while (bytes.size() < wanted) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    pollfd watched{socket, POLLIN, 0};
    if (left <= 0 || poll(&watched, 1, static_cast<int>(left)) <= 0) break;
    char piece[4096];
    ssize_t received = recv(socket, piece, std::min(sizeof piece, wanted - bytes.size()), 0);
    if (received <= 0) break;
    bytes.append(piece, static_cast<size_t>(received));
  }
  return bytes;
}

// Writes a metafile whose reply the server can never send whole to a client that does
// not read: the server's send buffer grows at most to the third figure of tcp_wmem, and
// the metafile is half as big again, in lines of 100 bytes.
void WriteUnsendableMetafile(const MetafileFixture& server, const std::string& name) {
  size_t sendBufferMax = 4 * 1024 * 1024;
  std::ifstream wmem("/proc/sys/net/ipv4/tcp_wmem");
  size_t low = 0, usual = 0, most = 0;
  if (wmem >> low >> usual >> most && most > 0) sendBufferMax = most;
  server.write(name, std::vector<std::string>(sendBufferMax * 3 / 2 / 100, std::string(99, 'x')));
}

// A metafile server written by hand: it listens on the port and talks raw bytes.
class RawMetafileServer {
 public:
  explicit RawMetafileServer(unsigned short port) : listen_(socket(AF_INET, SOCK_STREAM, 0)) {
    int on = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = Loopback(port);
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listen_, 4), 0);
  }
  ~RawMetafileServer() {
    closeConnection();
    close(listen_);
  }
  // Takes the next connection.
  bool accept(int waitMs) {
    closeConnection();
    pollfd watched{listen_, POLLIN, 0};
    if (poll(&watched, 1, waitMs) <= 0) return false;
    connection_ = ::accept(listen_, nullptr, nullptr);
    return connection_ >= 0;
  }
  // The bytes of one request, as they came.
  std::string request(size_t length) { return ReceiveUpTo(connection_, length, kStateWaitMs); }
  // Sends the text in the network code, in pieces with a pause after each.
  void reply(const std::vector<std::string>& pieces, int pauseMs = 0) {
    for (const std::string& piece : pieces) {
      std::string bytes = InNetworkCode(piece);
      EXPECT_EQ(send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
      std::this_thread::sleep_for(milliseconds(pauseMs));
    }
  }
  void closeConnection() {
    if (connection_ >= 0) close(connection_);
    connection_ = -1;
  }

 private:
  int listen_;
  int connection_ = -1;
};

// A data provider asking the real server by hand.
class RawMetafileClient {
 public:
  explicit RawMetafileClient(unsigned short port, int receiveBuffer = 0) : socket_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (receiveBuffer > 0) setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address = Loopback(port);
    EXPECT_EQ(connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  ~RawMetafileClient() { close(socket_); }
  void ask(const std::string& request) {
    std::string bytes = InNetworkCode(request);
    EXPECT_EQ(send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  std::string reply(size_t length, int waitMs = kStateWaitMs) {
    return InLocalCode(ReceiveUpTo(socket_, length, waitMs));
  }
  // True when the server closed the connection within the time.
  bool endedByServer(int waitMs = kStateWaitMs) {
    pollfd watched{socket_, POLLIN, 0};
    if (poll(&watched, 1, waitMs) <= 0) return false;
    char byte;
    ssize_t received = recv(socket_, &byte, 1, 0);
    return received == 0 || (received < 0 && errno == ECONNRESET);
  }

 private:
  int socket_;
};

class MetafileServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every socket of the engine binds the address of this name: loopback.
    setenv("QFEB0_HOSTNAME", "localhost", 1);
    ZEV0_LocalHostNameString();
    port_ = FreeLoopbackPort();
    ASSERT_NE(port_, 0);
    setenv("ZEVP_META_SERVER_PORT", std::to_string(port_).c_str(), 1);
    // A reply that must come is given the state wait; a test of the wait's end sets its own.
    setenv("ZEVP_META_IO_WAIT", std::to_string(kStateWaitSeconds).c_str(), 1);
  }
  // The reply wait of a test of its end, on either side: two seconds, set before the
  // data providers' threads, which read it.
  static void UseShortReplyWait() { setenv("ZEVP_META_IO_WAIT", "2", 1); }

  // The task as the data provider's environment starts it; true when it reported a good start.
  static bool StartTask(DPAB* anchor, const char* serverHost) {
    ProcessEntry* entry = nullptr;
    if (ZEVP_CreateProcess(anchor, -1, const_cast<char*>(serverHost), ZEVP_MetaServerTask, 1, &entry) != 1)
      return false;
    return ZEVP_AwaitProcessStart(entry) == 0;
  }
  static bool Listening(DPAB* anchor) {
    return WaitUntil([anchor] { return anchor->metaServerListening.load() == 1; });
  }
  // The server with kBody as remote.mdl, and the client connected to it.
  void startServerAndClient(const MetafileFixture& server, const MetafileFixture& client) {
    server.write("remote.mdl", kBody);
    ASSERT_TRUE(StartTask(server.anchor(), "localhost"));
    ASSERT_TRUE(Listening(server.anchor()));
    ASSERT_TRUE(StartTask(client.anchor(), "localhost"));
    ASSERT_EQ(log_.waitFor(48).number, 48);
  }

  // The records of a fetched metafile, read whole.
  static std::vector<std::string> Fetch(DPAB* anchor, const char* name, size_t keep = SIZE_MAX) {
    std::vector<std::string> records;
    void* metafile = ZEVP_OpenMetaFile(anchor, name, 0);
    if (metafile == nullptr) return {"<none>"};
    char record[256];
    while (records.size() < keep && ZEVP_ReadMetaFile(anchor, metafile, record, sizeof record) != nullptr)
      records.push_back(record);
    EXPECT_EQ(ZEVP_CloseMetaFile(anchor, metafile), 0);
    return records;
  }

  // Fetch on a thread of its own while the server is held up; once the request is on its
  // way (the client's trace, which must show its details, says so), the server is let go.
  static std::vector<std::string> FetchAndLetGo(DPAB* anchor, const std::string& name, TraceCapture* trace,
                                                const std::function<void()>& letGo) {
    std::vector<std::string> fetched;
    std::thread asking([&] { fetched = Fetch(anchor, name.c_str()); });
    const bool asked =
        Eventually([&] { return trace->contains("Metafile " + name + " asked of the metafile server"); }, kStateWaitMs);
    letGo();
    asking.join();
    EXPECT_TRUE(asked) << name;
    return fetched;
  }

  // A client data provider connected to a raw server on the port, named by its
  // address so that it does not take the port itself.
  void connectToRawServer() {
    raw_ = std::make_unique<RawMetafileServer>(port_);
    client_ = std::make_unique<MetafileFixture>();
    ASSERT_TRUE(StartTask(client_->anchor(), "127.0.0.1"));
    ASSERT_TRUE(raw_->accept(kStateWaitMs));
    ASSERT_EQ(log_.waitFor(48).number, 48);
  }
  void TearDown() override {
    client_.reset();
    raw_.reset();
  }

  // Declared first: the clock outlives the data providers, whose shut-down waits with it.
  ScaledClock clock_;
  DPlogRecorder log_;
  unsigned short port_ = 0;
  std::unique_ptr<RawMetafileServer> raw_;
  std::unique_ptr<MetafileFixture> client_;
};

TEST_F(MetafileServerTest, ASecondDataProviderFindsThePortTakenAndFetchesWhatOnlyTheServerHas) {
  MetafileFixture server;
  server.write("remote.mdl", kBody);
  ASSERT_TRUE(StartTask(server.anchor(), "localhost"));
  ASSERT_TRUE(Listening(server.anchor()));
  EXPECT_EQ(ZEVP_IsMetaServerActive('I'), 1);

  MetafileFixture client;
  ASSERT_TRUE(StartTask(client.anchor(), "localhost"));
  EXPECT_EQ(log_.waitFor(48), (DPlogMessage{48, {"localhost"}, true}));
  EXPECT_EQ(client.anchor()->metaServerListening.load(), 0) << "the second is a client";

  AcceptedRegistrations registrations;
  MetafileFixture::Parse parse = client.parse("remote.mdl", 0);
  EXPECT_TRUE(parse.output.empty());
  EXPECT_EQ(DumpModel(parse.application),
            (std::vector<std::string>{"APPL Rem", "  GROUP Grp E ttl=0 sources=1 attrs=1/1",
                                      "    SOURCE B node=localhost delim=' '", "      ATTR A1 G 4/2147483647"}));
  EXPECT_EQ(log_.waitFor(44), (DPlogMessage{44, {"remote.mdl", "4", "localhost"}, true}));
  DPlogMessage accepted = log_.waitFor(40);
  ASSERT_EQ(accepted.inserts.size(), 3u);
  EXPECT_EQ(accepted.inserts[0], "localhost");
  EXPECT_EQ(accepted.inserts[1], "127.0.0.1");
  EXPECT_EQ(log_.waitFor(42), (DPlogMessage{42, {"localhost", "remote.mdl"}, true}));
  for (const DPlogMessage& message : log_.messages()) EXPECT_TRUE(message.anchorGiven) << message.number;
}

// A fetched metafile's records are the server's bytes: where the parse shows them, on
// standard output and in the trace, a control byte shows as \xNN.
TEST_F(MetafileServerTest, AFetchedMetafilesRecordsShowTheirControlBytesEscaped) {
  MetafileFixture server;
  server.write("remote.mdl", {"//APPL Rem", "//NAME Grp E", "stray\x1b]0;owned\x07", "//RECORDSET x\x1b[2J",
                              "//INTERNAL SIDE\x1b[2J In\x1b", "//ATTRIBUTES", "A1 G"});
  ASSERT_TRUE(StartTask(server.anchor(), "localhost"));
  ASSERT_TRUE(Listening(server.anchor()));
  MetafileFixture client;
  ASSERT_TRUE(StartTask(client.anchor(), "localhost"));
  EXPECT_EQ(log_.waitFor(48), (DPlogMessage{48, {"localhost"}, true}));

  AcceptedRegistrations registrations;
  TraceCapture trace("*=0x90");
  MetafileFixture::Parse parse = client.parse("remote.mdl", 0);
  EXPECT_EQ(log_.waitFor(44), (DPlogMessage{44, {"remote.mdl", "7", "localhost"}, true}));
  std::string printed;
  for (const std::string& line : parse.output) printed += line + "\n";
  const std::string traced = trace.take();
  EXPECT_NE(printed.find("Invalid INTERNAL statement type SIDE\\x1B[2J"), std::string::npos) << printed;
  for (const char* shown :
       {"Record ignored outside an attribute section <stray\\x1B]0;owned\\x07>",
        "*****Invalid RECORDSET count <x\\x1B[2J>, statement ignored",
        "*****Error: INTERNAL statement syntax error <SIDE\\x1B[2J> <IN\\x1B>"})
    EXPECT_NE(traced.find(shown), std::string::npos) << shown << " in\n" << traced;
  for (const std::string& written : {printed, traced})
    for (char control : {'\x1b', '\x07'}) EXPECT_EQ(written.find(control), std::string::npos) << written;
}

// Descriptors above 1023 are served like any other.
TEST_F(MetafileServerTest, ServerAndClientWorkOnDescriptorsAbove1023) {
  RunInChild([this] {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 1200) GTEST_SKIP() << "no room for descriptors above 1023";
    limit.rlim_cur = limit.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    std::vector<int> taken;
    while (taken.empty() || (taken.back() >= 0 && taken.back() < 1100)) taken.push_back(dup(STDERR_FILENO));
    ASSERT_GE(taken.back(), 1100);
    MetafileFixture server;
    MetafileFixture client;
    ASSERT_NO_FATAL_FAILURE(startServerAndClient(server, client));
    EXPECT_EQ(Fetch(client.anchor(), "remote.mdl").size(), 4u);
    for (int descriptor : taken) close(descriptor);
  });
}

// The request goes as "GETMETA " and the name in the network code; a reply that
// comes in pieces is read whole; "1" or no records fail the fetch; a fetch
// closed before its end lets the next one proceed.
TEST_F(MetafileServerTest, TheClientSpeaksTheWireFormatToARawServer) {
  ASSERT_NO_FATAL_FAILURE(connectToRawServer());
  RawMetafileServer& raw = *raw_;
  MetafileFixture& client = *client_;

  std::thread peer([&] {
    EXPECT_EQ(raw.request(15), InNetworkCode("GETMETA seg.mdl"));
    raw.reply({"0 \n2", " \nfirst li", "ne\nsecond line\n"}, 100);
    EXPECT_EQ(raw.request(13), InNetworkCode("GETMETA gone1"));
    raw.reply({"1 \n"});
    EXPECT_EQ(raw.request(13), InNetworkCode("GETMETA gone2"));
    raw.reply({"0 \n0 \n"});
    for (int fetch = 0; fetch < 2; ++fetch) {
      EXPECT_EQ(raw.request(15), InNetworkCode("GETMETA two.mdl"));
      raw.reply({"0 \n2 \none\ntwo\n"});
    }
  });
  EXPECT_EQ(Fetch(client.anchor(), "seg.mdl"), (std::vector<std::string>{"first line", "second line"}));
  StdoutCapture output;
  EXPECT_EQ(Fetch(client.anchor(), "gone1"), std::vector<std::string>{"<none>"});
  EXPECT_EQ(Fetch(client.anchor(), "gone2"), std::vector<std::string>{"<none>"});
  EXPECT_EQ(output.takeLines(), (std::vector<std::string>{"ZEVPV01E Definition Error: File not found gone1",
                                                          "ZEVPV01E Definition Error: File not found gone2"}));
  EXPECT_EQ(Fetch(client.anchor(), "two.mdl", 1), std::vector<std::string>{"one"});
  EXPECT_EQ(Fetch(client.anchor(), "two.mdl"), (std::vector<std::string>{"one", "two"}));
  peer.join();

  // A name that does not fit the request is not sent at all.
  TraceCapture trace("*=0x80");
  EXPECT_EQ(Fetch(client.anchor(), (std::string(250, 'n') + ".mdl").c_str()), std::vector<std::string>{"<none>"});
  EXPECT_TRUE(trace.contains("too long for a metafile request, not sent"));

  // Nor is a request without a name, which no server answers: it is answered at once,
  // well within half of the reply wait (ZEVP_META_IO_WAIT, the state wait here) that a
  // request sent would wait out, however busy the machine.
  auto began = steady_clock::now();
  EXPECT_EQ(Fetch(client.anchor(), "  "), std::vector<std::string>{"<none>"});
  EXPECT_FALSE(zevp::FetchMetafile(client.anchor(), client.anchor()->metafileExchange, nullptr));
  EXPECT_LT(steady_clock::now() - began, std::chrono::seconds(kStateWaitSeconds) / 2) << "not the reply wait";
  EXPECT_EQ(trace.count("*** invlide request. Metafaile name unspecified"), 2);
}

// A reply whose records have not all come within the reply wait gives nothing,
// not the records that came.
TEST_F(MetafileServerTest, AReplyThatDoesNotComeWholeFailsTheFetch) {
  UseShortReplyWait();
  ASSERT_NO_FATAL_FAILURE(connectToRawServer());
  RawMetafileServer& raw = *raw_;
  MetafileFixture& client = *client_;
  std::thread peer([&] {
    EXPECT_EQ(raw.request(16), InNetworkCode("GETMETA part.mdl"));
    raw.reply({"0 \n3 \nfirst\nsecond\n"});
  });
  TraceCapture trace("*=0x80");
  auto began = steady_clock::now();
  EXPECT_EQ(Fetch(client.anchor(), "part.mdl"), std::vector<std::string>{"<none>"});
  EXPECT_GE(steady_clock::now() - began, milliseconds(1900)) << "ZEVP_META_IO_WAIT is 2 seconds";
  EXPECT_TRUE(trace.contains("*** metafile reply incomplete within 2 seconds"));
  EXPECT_TRUE(trace.contains("Status->-3"));
  peer.join();
}

// A data provider that shuts down does not wait out the reply wait of a fetch: the
// start, which waits for the fetch, would wait with it. The fetch looks for the end every
// second; the reply wait is long enough that half of it leaves a busy machine ample room
// over that look.
TEST_F(MetafileServerTest, AFetchIsGivenUpOnceShutDownIsRequested) {
  RunInChild([this] {
    constexpr int kReplyWaitSeconds = 2 * kStateWaitSeconds;
    setenv("ZEVP_META_IO_WAIT", std::to_string(kReplyWaitSeconds).c_str(), 1);
    RawMetafileServer raw(port_);
    MetafileFixture client;
    ASSERT_TRUE(StartTask(client.anchor(), "127.0.0.1"));
    ASSERT_TRUE(raw.accept(kStateWaitMs));
    ASSERT_EQ(log_.waitFor(48).number, 48);
    std::thread peer([&] {
      EXPECT_EQ(raw.request(16), InNetworkCode("GETMETA slow.mdl"));
      zevp::RequestShutdownOfEveryDP();
    });
    TraceCapture trace("*=0x80");
    auto began = steady_clock::now();
    EXPECT_EQ(Fetch(client.anchor(), "slow.mdl"), std::vector<std::string>{"<none>"});
    EXPECT_LT(steady_clock::now() - began, std::chrono::seconds(kReplyWaitSeconds) / 2) << "not the reply wait";
    EXPECT_TRUE(trace.contains("*** metafile reply not awaited: the data provider is ending"));
    peer.join();
  });
}

TEST_F(MetafileServerTest, AServerThatGoesAwayIsReportedAndConnectedAgain) {
  ASSERT_NO_FATAL_FAILURE(connectToRawServer());
  RawMetafileServer& raw = *raw_;
  MetafileFixture& client = *client_;
  std::thread peer([&] {
    // Ended unanswered, the request goes once more on a new connection; ended
    // unanswered again, the server is reported lost.
    EXPECT_EQ(raw.request(16), InNetworkCode("GETMETA lost.mdl"));
    raw.closeConnection();
    ASSERT_TRUE(raw.accept(kStateWaitMs));
    EXPECT_EQ(raw.request(16), InNetworkCode("GETMETA lost.mdl"));
    raw.closeConnection();
    // After its pause the client connects again, and is served.
    ASSERT_TRUE(raw.accept(kStateWaitMs));
    EXPECT_EQ(raw.request(15), InNetworkCode("GETMETA two.mdl"));
    raw.reply({"0 \n2 \none\ntwo\n"});
  });
  TraceCapture trace("*=0x80");
  EXPECT_EQ(Fetch(client.anchor(), "lost.mdl"), std::vector<std::string>{"<none>"});
  EXPECT_TRUE(trace.contains("Status->-2"));
  EXPECT_EQ(log_.waitFor(50), (DPlogMessage{50, {}, true}));
  ASSERT_TRUE(WaitUntil([&] { return log_.count(48) == 2; }));
  EXPECT_EQ(Fetch(client.anchor(), "two.mdl"), (std::vector<std::string>{"one", "two"}));
  peer.join();
}

// The server answers "1" for every name that is not a metafile of its directory,
// in whatever way the name tries to leave it.
TEST_F(MetafileServerTest, TheServerServesItsMetafileDirectoryOnly) {
  MetafileFixture elsewhere;
  std::string outside = elsewhere.write("outside.mdl", kBody);
  MetafileFixture server;
  server.write("inside.mdl", kBody);
  server.write("blank.mdl", {"", "", ""});
  ASSERT_TRUE(StartTask(server.anchor(), "localhost"));
  ASSERT_TRUE(Listening(server.anchor()));
  std::string sibling = outside.substr(outside.rfind('/', outside.size() - 13));  // "/zev_metafiles_X/outside.mdl"
  // A name with control bytes is refused even when such a file exists, and shown
  // escaped wherever it is written.
  server.write("ctl\x1b.mdl", kBody);
  RawMetafileClient client(port_);
  StdoutCapture output;
  TraceCapture trace("*=0x80");
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {{outside, outside},
               {server.directory() + ".." + sibling, server.directory() + ".." + sibling},
               {"sub/../.." + sibling, "sub/../.." + sibling},
               {"&mem", "&mem"},
               {"blank", "blank"},
               {"absent", "absent"},
               {"ctl\x1b", "ctl\\x1B"},
               {"in\nside\r\x01", "in\\x0Aside\\x0D\\x01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    client.ask("GETMETA " + c.name);
    EXPECT_EQ(client.reply(3), "1 \n");
    EXPECT_EQ(log_.waitFor(42).inserts.at(1), c.shown);
    EXPECT_EQ(log_.waitFor(45).inserts.at(0), c.shown);
    log_.clear();
  }
  std::string printed;
  for (const std::string& line : output.takeLines()) printed += line + "\n";
  for (const std::string& written : {printed, trace.take()}) {
    EXPECT_EQ(written.find('\x1b'), std::string::npos) << written;
    EXPECT_EQ(written.find('\x01'), std::string::npos) << written;
  }
  client.ask("GETMETA " + server.directory() + "inside.mdl");
  std::string expected = "0 \n4 \n//APPL Rem\n//NAME Grp E\n//ATTRIBUTES\nA1 G\n";
  EXPECT_EQ(client.reply(expected.size()), expected);
  client.ask("   ");
  client.ask("FETCH inside");
  EXPECT_EQ(client.reply(1, 300), "") << "what is not a request gets no answer";
}

// A client that stops reading its reply holds the server no longer than the
// reply wait: its connection is dropped and the next client is served.
TEST_F(MetafileServerTest, AClientThatStopsReadingIsDropped) {
  UseShortReplyWait();
  MetafileFixture server;
  WriteUnsendableMetafile(server, "big.mdl");
  server.write("small.mdl", {"only"});
  ASSERT_TRUE(StartTask(server.anchor(), "localhost"));
  ASSERT_TRUE(Listening(server.anchor()));

  RawMetafileClient stuck(port_, 4096);
  stuck.ask("GETMETA big.mdl");
  ASSERT_EQ(log_.waitFor(42).inserts.at(1), "big.mdl");
  RawMetafileClient next(port_);
  next.ask("GETMETA small.mdl");
  // The big reply is read and sent first: the wait is the server's reply wait and more.
  EXPECT_EQ(next.reply(11, 30000), "0 \n1 \nonly\n");
  EXPECT_EQ(log_.waitFor(45).inserts.at(0), "big.mdl");
  EXPECT_EQ(log_.waitFor(41).number, 41);
}

// The server holds a bounded number of connections: one more is closed at once, said
// once, until one of them ends; those it holds are served throughout.
TEST_F(MetafileServerTest, ConnectionsBeyondTheBoundAreClosedAtOnceUntilOneEnds) {
  MetafileFixture server;
  server.write("small.mdl", {"only"});
  ASSERT_TRUE(StartTask(server.anchor(), "localhost"));
  ASSERT_TRUE(Listening(server.anchor()));
  const std::string served = "0 \n1 \nonly\n";
  TraceCapture trace("*=0x80");
  std::vector<std::unique_ptr<RawMetafileClient>> held;
  for (size_t connection = 0; connection < ZEVP_META_CONNECTIONS_MAX; ++connection) {
    held.push_back(std::make_unique<RawMetafileClient>(port_));
    held.back()->ask("GETMETA small.mdl");
    ASSERT_EQ(held.back()->reply(served.size()), served) << "connection " << connection;
  }
  for (int beyond = 0; beyond < 3; ++beyond) {
    RawMetafileClient refused(port_);
    EXPECT_TRUE(refused.endedByServer()) << beyond;
  }
  EXPECT_EQ(trace.count("***** Meta Server holds 64 client connections: new ones are refused until one ends"), 1);
  held.back()->ask("GETMETA small.mdl");
  EXPECT_EQ(held.back()->reply(served.size()), served);

  log_.clear();
  held.front().reset();
  ASSERT_EQ(log_.waitFor(41).number, 41);
  RawMetafileClient next(port_);
  next.ask("GETMETA small.mdl");
  EXPECT_EQ(next.reply(served.size()), served);
  EXPECT_EQ(trace.count("***** Meta Server takes client connections again"), 1);
}

// The client's reply wait runs out while the server is held up (by a client that does
// not read, served before it, on which the server's send waits the state wait): its
// answer comes late, once the test lets the server go, while the next request waits for
// its own reply, which is the next request's metafile, not that answer. Only the first
// request waits two seconds; the reply that must come is given the state wait.
TEST_F(MetafileServerTest, RegressionALateReplyIsNotTakenForTheNextRequestsReply) {
  MetafileFixture server;
  WriteUnsendableMetafile(server, "big.mdl");
  server.write("first.mdl", {"//APPL First", "//NAME Grp E", "//ATTRIBUTES", "F1 G"});
  server.write("next.mdl", kBody);
  ASSERT_TRUE(StartTask(server.anchor(), "localhost"));
  ASSERT_TRUE(Listening(server.anchor()));
  // Connected before the client data provider: the server serves it before it.
  auto stuck = std::make_unique<RawMetafileClient>(port_, 4096);
  ASSERT_TRUE(WaitUntil([this] { return log_.count(40) == 1; }));
  MetafileFixture client;
  ASSERT_TRUE(StartTask(client.anchor(), "localhost"));
  ASSERT_EQ(log_.waitFor(48).number, 48);

  stuck->ask("GETMETA big.mdl");
  ASSERT_EQ(stuck->reply(3), "0 \n") << "the server sends, and waits on it until the test lets it go";
  // Each wait reads the setting as it begins: the server's is under way, the fetch's
  // begins with the fetch.
  UseShortReplyWait();
  TraceCapture trace("*=0x80 metafile_client=0x90");
  EXPECT_EQ(Fetch(client.anchor(), "first.mdl"), std::vector<std::string>{"<none>"});
  EXPECT_TRUE(trace.contains("*** metafile reply not received within 2 seconds"));

  // Let go, the server answers first.mdl, then next.mdl.
  setenv("ZEVP_META_IO_WAIT", std::to_string(kStateWaitSeconds).c_str(), 1);
  EXPECT_EQ(FetchAndLetGo(client.anchor(), "next.mdl", &trace, [&] { stuck.reset(); }), kBody);
  EXPECT_EQ(log_.count(50), 0) << "no connection lost to a fetch";
}

// The server ends the client's connection as idle just as its request comes (held up by
// a client that does not read, it finds the request only then): the request goes again
// on a new connection and is served, with no connection reported lost.
TEST_F(MetafileServerTest, RegressionARequestSentAsTheServerEndsTheIdleConnectionGoesAgainOnANewOne) {
  // The server holds on to the client that does not read until the test lets it go.
  setenv("ZEVP_META_IO_WAIT", "20", 1);
  MetafileFixture server;
  MetafileFixture client;
  WriteUnsendableMetafile(server, "big.mdl");
  ASSERT_NO_FATAL_FAILURE(startServerAndClient(server, client));
  auto stuck = std::make_unique<RawMetafileClient>(port_, 4096);
  stuck->ask("GETMETA big.mdl");
  ASSERT_EQ(stuck->reply(3), "0 \n") << "the server sends, and waits on it";
  clock_.advance(ZEVP_META_IDLE_SECONDS);

  TraceCapture trace("*=0x80 metafile_client=0x90");
  EXPECT_EQ(FetchAndLetGo(client.anchor(), "remote.mdl", &trace, [&] { stuck.reset(); }), kBody);
  EXPECT_TRUE(trace.contains("Metafile server ended the connection before it answered: the request goes again"));
  EXPECT_EQ(log_.count(50), 0) << "no connection lost to the fetch";
}

// A connection that sends nothing for the idle time is ended; one that asks meanwhile
// stays, and a client data provider whose connection was ended connects again for its
// next fetch, which succeeds.
TEST_F(MetafileServerTest, AnIdleConnectionIsEndedAndItsClientConnectsAgainForItsNextFetch) {
  MetafileFixture server;
  MetafileFixture client;
  ASSERT_NO_FATAL_FAILURE(startServerAndClient(server, client));
  RawMetafileClient idle(port_);
  RawMetafileClient asking(port_);
  const std::string served = "0 \n4 \n//APPL Rem\n//NAME Grp E\n//ATTRIBUTES\nA1 G\n";
  asking.ask("GETMETA remote.mdl");
  ASSERT_EQ(asking.reply(served.size()), served);
  // Each of the three is taken (and its time starts) before the clock moves.
  ASSERT_TRUE(WaitUntil([this] { return log_.count(40) == 3; }));

  clock_.advance(ZEVP_META_IDLE_SECONDS - 60);
  asking.ask("GETMETA remote.mdl");
  ASSERT_EQ(asking.reply(served.size()), served);
  clock_.advance(60);
  EXPECT_TRUE(idle.endedByServer());
  ASSERT_TRUE(WaitUntil([this] { return log_.count(41) == 2; })) << "the idle one and the client data provider's";
  asking.ask("GETMETA remote.mdl");
  EXPECT_EQ(asking.reply(served.size()), served) << "asked within the idle time: not ended";

  EXPECT_EQ(Fetch(client.anchor(), "remote.mdl"), kBody);
  EXPECT_EQ(log_.count(40), 4) << "the client connected again";
  EXPECT_EQ(log_.count(50), 0) << "no connection lost to its fetch";
}

}  // namespace
