// Request serving on the wire, against a responder that plays the API data provider: what
// accepting, fetching and answering send, and every kind of fetch reply, also those a
// real data provider never sends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api_test_settings.h"
#include "responder_test.h"
#include "zevpapi/dp_api.h"

namespace {

std::vector<std::string> Texts(const ApiResponder& responder) {
  std::vector<std::string> texts;
  for (const ReceivedRequest& request : responder.requests()) texts.push_back(request.text);
  return texts;
}

using RequestServingTest = ResponderTest;

TEST_F(RequestServingTest, AcceptingSendsTheSwitchAndTheReplyWait) {
  // A wait of 0 or less goes out as 60, and a positive one as it is. With the switch off the wait
  // is sent as 0 although the caller named 99.
  const struct {
    int enableReply;
    int replyWaitTime;
    const char* sent;
  } cases[] = {
      {1, 0, "ZEVPAPI300ACCREQ1 60 "},
      {1, -5, "ZEVPAPI300ACCREQ1 60 "},
      {1, 15, "ZEVPAPI300ACCREQ1 15 "},
      {0, 99, "ZEVPAPI300ACCREQ0 0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    ApiResponder responder(Always({Reply("0 123")}));
    APIhandle* handle = handleFor(responder);
    int status = -1;
    EXPECT_EQ(dp_AcceptRequest(handle, c.enableReply, c.replyWaitTime, &status), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Texts(responder), std::vector<std::string>{c.sent});
    // A handle left over would be among those that a later call without a handle goes to.
    dp_FreeHandle(handle, nullptr);
  }
}

// Without a handle every handle accepts, in order, until one is refused.
TEST_F(RequestServingTest, AcceptingWithoutAHandleGoesToEveryHandleUntilOneFails) {
  int status = -1;
  EXPECT_EQ(dp_AcceptRequest(nullptr, 1, 10, &status), 0);
  EXPECT_EQ(status, 1) << "no handle at all";

  ApiResponder accepting(Always({Reply("0 123")}));
  APIhandle* first = handleFor(accepting);
  APIhandle* second = handleFor(accepting);
  EXPECT_EQ(dp_AcceptRequest(nullptr, 1, 10, &status), 1);
  auto requests = accepting.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].senderPort, requests[1].senderPort) << "each from its own session";

  ApiResponder refusing(Always({Reply("13 123")}));
  refusing.pointClientHere();
  // Both handles have already sent to the accepting responder. They are reset after the client is
  // pointed to the refusing one, and the next call then goes there.
  dp_ResetHandle(first, nullptr);
  dp_ResetHandle(second, nullptr);
  EXPECT_EQ(dp_AcceptRequest(nullptr, 1, 10, &status), 0);
  EXPECT_EQ(status, 13);
  EXPECT_EQ(refusing.requests().size(), 1u) << "the first refusal ends the call";
  dp_FreeHandle(first, nullptr);
  dp_FreeHandle(second, nullptr);
}

// What a fetch gives for each reply. The caller's buffer is larger than the size it
// names, so that a write past that size shows.
TEST_F(RequestServingTest, AFetchedRequestArrivesTerminatedAndCutToTheBuffer) {
  const std::string twenty = "abcdefghijklmnopqrst";
  // The received size counts the terminator: the 11 characters of "restart app" give 12, and nine
  // characters fill a buffer of 10. Twenty are cut to nine with status 83, and the size is again
  // 10, so it does not tell the length that was lost. With nothing outstanding the size becomes 0;
  // after a refusal or a malformed reply size and id stand at the -1 they started with.
  const struct {
    const char* name;
    std::vector<Answer> answers;
    int bufferSize;
    int status;
    int id;
    int receivedSize;
    std::string text;
  } cases[] = {
      {"a request", {Reply("0 123#42 restart app")}, 64, 0, 42, 12, "restart app"},
      {"a text that just fits", {Reply("0 123#7 " + twenty.substr(0, 9))}, 10, 0, 7, 10, twenty.substr(0, 9)},
      {"a text cut to the buffer", {Reply("0 123#7 " + twenty)}, 10, 83, 7, 10, twenty.substr(0, 9)},
      {"into one byte: only the terminator", {Reply("0 123#7 x")}, 1, 83, 7, 1, ""},
      {"an empty text", {Reply("0 123#9 ")}, 10, 0, 9, 1, ""},
      {"nothing outstanding", {Reply("0 123")}, 64, 82, -1, 0, ""},
      {"an id without a blank", {Reply("0 123#42")}, 64, 94, -1, -1, ""},
      {"the data provider's refusal", {Reply("13 123")}, 64, 13, -1, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ApiResponder responder(Always(c.answers));
    APIhandle* handle = handleFor(responder);
    char buffer[128];
    // With a size of 10 the 118 bytes behind must still be Z afterwards. The cleared first byte
    // makes the buffer read as empty in the cases that deliver no text.
    std::memset(buffer, 'Z', sizeof buffer);
    buffer[0] = '\0';
    int id = -1;
    int receivedSize = -1;
    int status = -1;
    // A cut text is delivered with its id although the call returns 0, so a caller has to look at
    // the status too.
    EXPECT_EQ(dp_ReceiveRequest(handle, 0, buffer, c.bufferSize, &id, &receivedSize, &status), c.status == 0 ? 1 : 0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(receivedSize, c.receivedSize);
    EXPECT_EQ(std::string(buffer), c.text);
    EXPECT_EQ(std::string(buffer + c.bufferSize, sizeof buffer - c.bufferSize),
              std::string(sizeof buffer - c.bufferSize, 'Z'));
    // The request does not name the buffer's size, so the cut is made in the library, not by the
    // data provider.
    EXPECT_EQ(Texts(responder), std::vector<std::string>{"ZEVPAPI300RCVREQ"});
    dp_FreeHandle(handle, nullptr);
  }
}

// The places the call writes to are looked at, also when validation is bypassed.
TEST_F(RequestServingTest, AFetchWithoutItsPlacesIsRefusedBeforeAnythingIsSent) {
  ApiResponder responder(Always({Reply("0 123#1 x")}));
  APIhandle* handle = handleFor(responder);
  char buffer[16];
  int size = 0;
  int status = -1;
  for (bool bypassed : {false, true}) {
    SCOPED_TRACE(bypassed ? "validation bypassed" : "validated");
    // The object is made in both rounds, as its end restores the setting found before; in the
    // first round the bypass it switched on is switched off again by hand.
    ValidationBypassed bypass;
    if (!bypassed) BypassInputValidation = 0;
    EXPECT_EQ(dp_ReceiveRequest(handle, 0, nullptr, 16, nullptr, &size, &status), 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(dp_ReceiveRequest(handle, 0, buffer, 16, nullptr, nullptr, &status), 0);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(dp_ReceiveRequest(handle, 0, buffer, 0, nullptr, &size, &status), 0);
    EXPECT_EQ(status, 81);
  }
  EXPECT_EQ(dp_ReceiveRequest(nullptr, 0, buffer, 16, nullptr, &size, &status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(responder.requests().empty());
  dp_FreeHandle(handle, nullptr);
}

TEST_F(RequestServingTest, AResultGoesOutWithItsIdAndAtMost256Bytes) {
  const std::string longResult(300, 'r');
  // The delimiter that the begin's reply holds behind the # is put before and after the result:
  // "#;" makes "7;done;". A result of 300 bytes is still sent, cut to 256, and 84 reports the cut;
  // the 85 comes from the data provider after the send.
  const struct {
    const char* name;
    std::string delimiters;  // the begin's reply data
    std::string result;
    std::vector<Answer> answers;
    int status;
    std::string sent;
  } cases[] = {
      {"between blanks", "  ", "done", {Reply("0 123")}, 0, "ZEVPAPI300RESULT7 done "},
      {"between a group's delimiters", ";", "done", {Reply("0 123")}, 0, "ZEVPAPI300RESULT7;done;"},
      {"300 bytes: the first 256 sent", ";", longResult, {Reply("0 123")}, 84,
       "ZEVPAPI300RESULT7;" + longResult.substr(0, 256) + ";"},
      {"an action no longer outstanding", ";", "done", {Reply("85 123")}, 85, "ZEVPAPI300RESULT7;done;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The begin and the result reach the same responder, so it tells them apart by the BGNINP in
    // the text.
    ApiResponder responder([&](const ReceivedRequest& request) {
      return request.text.find("BGNINP") != std::string::npos ? std::vector<Answer>{Reply("0 123#" + c.delimiters)}
                                                              : c.answers;
    });
    APIhandle* handle = handleFor(responder);
    // The begin must come first, since the delimiters come with its reply; it is also why the
    // result is the second text below.
    ASSERT_EQ(dp_BeginInput(handle, "APPL", "GRP", nullptr), 1);
    int id = 7;
    int status = -1;
    std::string result = c.result;
    EXPECT_EQ(dp_SendRequestResult(handle, &id, result.data(), static_cast<int>(result.size()), &status), 0 == c.status);
    EXPECT_EQ(status, c.status);
    auto texts = Texts(responder);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], c.sent);
    dp_FreeHandle(handle, nullptr);
  }
}

TEST_F(RequestServingTest, AResultWithoutItsIdOrTextIsRefused) {
  ApiResponder responder(Always({Reply("0 123")}));
  APIhandle* handle = handleFor(responder);
  int id = 7;
  char text[] = "done";
  int status = -1;
  EXPECT_EQ(dp_SendRequestResult(handle, nullptr, text, 4, &status), 0);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(dp_SendRequestResult(handle, &id, nullptr, 4, &status), 0);
  EXPECT_EQ(status, 3);
  EXPECT_EQ(dp_SendRequestResult(handle, &id, text, 0, &status), 0);
  EXPECT_EQ(status, 3);
  // The address of a char array is no handle, and the call has to find that out and answer 1, with
  // nothing sent.
  EXPECT_EQ(dp_SendRequestResult(reinterpret_cast<APIhandle*>(text), &id, text, 4, &status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(responder.requests().empty());
  dp_FreeHandle(handle, nullptr);
}

}  // namespace
