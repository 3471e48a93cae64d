// TCP sessions against listeners of the test: opening, a peer that is not there, one
// that closes the connection, and datagram requests after the session ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "accepting_listener.h"
#include "api_test_settings.h"
#include "eventually.h"
#include "free_port.h"
#include "network_namespace.h"
#include "silent_listener.h"
#include "zevpapi/dp_api.h"

namespace {

// A child that hangs is ended by this alarm, which fails its test.
constexpr unsigned kChildAlarmSeconds = 10;

void PointClientAt(unsigned short port) {
  UseLoopbackSettings();
  setenv("ZEVP_API_DPAPI_PORT", std::to_string(port).c_str(), 1);
}

int SendRecord(APIhandle* handle, const char* value) {
  void* data = nullptr;
  EXPECT_EQ(dp_AllocateBuffer(handle, &data, 0, nullptr), 1);
  EXPECT_EQ(dp_FormatBufferData(data, value, static_cast<int>(std::strlen(value)), ZEVP_API_TEXT, nullptr), 1);
  int status = -1;
  dp_InputData(data, &status);
  dp_FreeBuffer(data, nullptr);
  return status;
}

TEST(SessionTest, AHandleHoldsOneSessionAtATime) {
  SilentListener listener;
  ASSERT_TRUE(listener.listening());
  PointClientAt(listener.port());
  APIhandle* handle = dp_AllocateHandle(nullptr);
  int status = -1;
  EXPECT_EQ(dp_OpenSession(handle, &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(dp_OpenSession(handle, &status), 0);
  EXPECT_EQ(status, 24);
  char text[256];
  dp_ShowMessage(status, text, sizeof text);
  EXPECT_STREQ(text, "ZEVPA24E dp_OpenSession input handle contains active connection");
  EXPECT_EQ(dp_CloseSession(handle, &status), 1);
  EXPECT_EQ(dp_OpenSession(handle, &status), 1) << "a closed session may be opened again";
  dp_FreeHandle(handle, nullptr);

  EXPECT_EQ(dp_OpenSession(reinterpret_cast<APIhandle*>(text), &status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(dp_CloseSession(nullptr, &status), 0);
  EXPECT_EQ(status, 1);
}

// The library's trace on a stream of the test's while the object lives, for a test that
// tells the library's steps apart by what it traced. The anchor must be there (a handle
// was allocated); an anchor of an earlier test keeps its own settings, so the trace is
// switched on in it rather than through ZEVP_API_VERBOSE.
class LibraryTrace {
 public:
  LibraryTrace() : stream_(open_memstream(&text_, &length_)), verbose_(DPAA->verbose), trace_(DPAA->trace) {
    DPAA->verbose = 1;
    DPAA->trace = stream_;
  }
  ~LibraryTrace() {
    DPAA->verbose = verbose_;
    DPAA->trace = trace_;
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(text_);
  }
  LibraryTrace(const LibraryTrace&) = delete;
  LibraryTrace& operator=(const LibraryTrace&) = delete;

  // How many lines so far end with the text.
  int linesEndingWith(const std::string& text) {
    if (stream_ == nullptr) return 0;
    std::fflush(stream_);
    const std::string lines(text_, length_);
    int count = 0;
    for (size_t at = lines.find(text + "\n"); at != std::string::npos; at = lines.find(text + "\n", at + 1)) ++count;
    return count;
  }

 private:
  char* text_ = nullptr;
  size_t length_ = 0;
  std::FILE* stream_;
  int verbose_;
  std::FILE* trace_;
};

// On loopback a refused connection shows only once the connect has ended: the socket
// is writable then too, yet not connected. The open fails at once, on the refusal, not
// once the connect wait of three seconds has run out; the trace tells which ended it, as
// the time a busy machine takes would not.
TEST(SessionTest, NobodyListeningFailsTheOpenAtOnce) {
  unsigned short port = FreeLoopbackPort();
  ASSERT_NE(port, 0);
  PointClientAt(port);
  APIhandle* handle = dp_AllocateHandle(nullptr);
  ASSERT_NE(DPAA, nullptr);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt == 0 ? "first" : "again: the failed session left nothing open");
    LibraryTrace trace;
    int status = -1;
    EXPECT_EQ(dp_OpenSession(handle, &status), 0);
    EXPECT_EQ(status, 25);
    // The refusal comes from the connect itself or, once it has ended, from the socket.
    EXPECT_EQ(trace.linesEndingWith("----- session connect failed, errno 111") +
                  trace.linesEndingWith("----- session connection ended with error 111"),
              1);
    EXPECT_EQ(trace.linesEndingWith("----- session connection not made within 3 seconds"), 0);
  }
  dp_FreeHandle(handle, nullptr);
}

// The data provider ends the connection: the reply that does not come is a failed
// receive, and a send on the dead connection fails without a signal ending the program.
TEST(SessionTest, AConnectionThePeerClosedFailsWithoutASignal) {
  AcceptingListener listener;
  ASSERT_TRUE(listener.listening());
  PointClientAt(listener.port());
  APIhandle* handle = dp_AllocateHandle(nullptr);
  ASSERT_EQ(dp_OpenSession(handle, nullptr), 1);
  int connection = listener.take(kStateWaitMs);
  ASSERT_GE(connection, 0);
  close(connection);
  EXPECT_EQ(SendRecord(handle, "a"), 94);
  EXPECT_EQ(SendRecord(handle, "b"), 72);
  dp_FreeHandle(handle, nullptr);
}

// After the session a request goes as a datagram again and waits no longer than the
// request wait (1 second here): nobody answers on the listener's port for UDP. The
// handle's datagram socket is then bound at the number of the session's own TCP port,
// which a busy host may have given a UDP socket of another: in a network namespace of
// its own, nothing else holds a port.
TEST(SessionTest, EndingTheSessionEndsConnectedMode) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "dp_ResetHandle" : "dp_CloseSession");
    RunInNetworkNamespace([&] {
      alarm(kChildAlarmSeconds);
      SilentListener listener;
      ASSERT_TRUE(listener.listening());
      PointClientAt(listener.port());
      UseShortWaits();
      APIhandle* handle = dp_AllocateHandle(nullptr);
      ASSERT_EQ(dp_OpenSession(handle, nullptr), 1);
      ASSERT_EQ(reset ? dp_ResetHandle(handle, nullptr) : dp_CloseSession(handle, nullptr), 1);
      int status = -1;
      EXPECT_EQ(dp_BeginInput(handle, "APPL", "GRP", &status), 0);
      EXPECT_EQ(status, 11);
      dp_FreeHandle(handle, nullptr);
    });
  }
}

}  // namespace
