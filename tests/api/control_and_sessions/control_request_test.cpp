// Control requests against a responder that plays a console: the replies a console may
// give, the ones it never gives, silence, and the command sequences of the definitions.
// The console port is set once per process, so each case runs in a child of its own,
// with its responder (a process is forked only while it has no other thread).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "api_responder.h"
#include "api_test_settings.h"
#include "eventually.h"
#include "run_in_child.h"
#include "zevpapi/dp_api.h"

namespace {

// A console of the test that answers by the command's verb; a verb it has no answers
// for gets none.
ResponderScript ConsoleScript(std::map<std::string, std::vector<Answer>> answers) {
  // The function holds its own copy of the map, since the parameter ends with this call while the
  // responder goes on using the function.
  return [answers](const ReceivedRequest& request) {
    // The verb ends at the first blank, so "CHECK m.mdl" is looked up as CHECK; without a blank
    // find gives npos and the whole text, such as PING, is taken.
    auto found = answers.find(request.text.substr(0, request.text.find(' ')));
    return found != answers.end() ? found->second : std::vector<Answer>{};
  };
}

// The library in this (child) process talks to the responder's port as its console.
void UseConsole(const ApiResponder& console) {
  UseLoopbackSettings();
  // The console's wait has a variable of its own, which UseLoopbackSettings leaves alone. A test
  // that waits silence out calls UseShortWaits after this function, as the later setting wins.
  setenv("ZEVP_CONSOLE_COMMAND_WAIT", "10", 1);
  setenv("ZEVP_DPCONSOLE_PORT", std::to_string(console.port()).c_str(), 1);
}

std::vector<std::string> Commands(const ApiResponder& console) {
  std::vector<std::string> texts;
  for (const ReceivedRequest& request : console.requests()) texts.push_back(request.text);
  return texts;
}

std::string Message(int status) {
  char text[256];
  dp_ShowMessage(status, text, sizeof text);
  return text;
}

TEST(ControlRequestTest, PingGoesOutInTheNetworkCodeWithoutTerminator) {
  RunInChild([&] {
    ApiResponder console(ConsoleScript({{"PING", {Reply("0 1733810000")}}}));
    UseConsole(console);
    int status = -1;
    char stamp[80] = {};
    EXPECT_EQ(dp_CheckAPIserverStatus(&status, stamp), 1);
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(stamp, "1733810000");
    EXPECT_EQ(dp_Ping(&status), 1);
    auto requests = console.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].bytes, "\xD7\xC9\xD5\xC7");
  });
}

// What reaches the caller of each reply; the reply parameter's area is 80 bytes, and
// what lies behind it must stay untouched.
TEST(ControlRequestTest, RepliesAreReadWithinTheirLengthAndOddOnesPassedOver) {
  // RawReply is given bytes already in the network code, so the text is converted here, in place.
  // Two characters and 510 sevens make 512 bytes with no terminator among them: only the
  // datagram's length tells the end.
  std::string full512 = "0 " + std::string(510, '7');
  ZEVP_ConvertBufferToNetwork(full512.data(), static_cast<int>(full512.size()));
  // The length of 8 is given because the constructor would otherwise stop at the zero byte, and
  // the characters behind it would never be sent.
  std::string zeroInside = std::string("0 12\0 34", 8);
  ZEVP_ConvertBufferToNetwork(zeroInside.data(), static_cast<int>(zeroInside.size()));
  // Where a case has two answers, the first must not end the wait, and the status and parameter
  // expected are those of the second. In "  0   77 more" the first token is the code, the second
  // the parameter, and the rest is dropped; in "3x 9" the x is lost, yet the 9 still arrives.
  const struct {
    const char* name;
    std::vector<Answer> answers;
    int status;
    std::string parameter;
  } cases[] = {
      {"an interim reply, then the code", {Reply("99"), Reply("0 3456789")}, 0, "3456789"},
      {"a reply that begins with a letter is discarded", {Reply("OK 0"), Reply("0 42")}, 0, "42"},
      {"an empty datagram is discarded", {RawReply(""), Reply("0 42")}, 0, "42"},
      {"blanks only are discarded", {Reply("   "), Reply("0 42")}, 0, "42"},
      {"more digits than a code are discarded", {Reply("1234567890 1"), Reply("0 5")}, 0, "5"},
      {"blanks around the tokens", {Reply("  0   77 more")}, 0, "77"},
      {"a code without a parameter", {Reply("0")}, 0, ""},
      {"the data provider's refusal", {Reply("10 ")}, 10, ""},
      {"digits then letters: the code of the digits", {Reply("3x 9")}, 3, "9"},
      {"a long parameter is cut to 79 characters", {Reply("0 " + std::string(200, 'p'))}, 0, std::string(79, 'p')},
      {"a full 512-byte datagram", {RawReply(full512)}, 0, std::string(79, '7')},
      {"a zero byte ends the text", {RawReply(zeroInside)}, 0, "12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunInChild([&] {
      ApiResponder console(ConsoleScript({{"PING", c.answers}}));
      UseConsole(console);
      char area[120];
      // The Z bytes show what was written: 79 characters and their terminator fill the 80 bytes,
      // so even a terminator one place too far would change the 40 bytes behind. The first byte is
      // cleared so that the area reads as empty when nothing is stored.
      std::memset(area, 'Z', sizeof area);
      area[0] = '\0';
      int status = -1;
      EXPECT_EQ(dp_CheckAPIserverStatus(&status, area), c.status == 0 ? 1 : 0);
      EXPECT_EQ(status, c.status);
      EXPECT_EQ(std::string(area), c.parameter);
      EXPECT_EQ(std::string(area + 80, sizeof area - 80), std::string(sizeof area - 80, 'Z'));
    });
  }
}

TEST(ControlRequestTest, AConsoleThatNeverAnswersIsAskedTwiceOnItsPort) {
  RunInChild([&] {
    ApiResponder console(ConsoleScript({}));
    UseConsole(console);
    // This must come after UseConsole, whose waits of ten seconds it replaces; the two tries then
    // take about a second each.
    UseShortWaits();
    int status = -1;
    EXPECT_EQ(dp_Ping(&status), 0);
    EXPECT_EQ(status, 11);
    EXPECT_EQ(Message(status), "ZEVPA11E API request timed out");
    EXPECT_EQ(static_cast<unsigned short>(CMDport), console.port()) << "a port other than 7700 and 7703 stays";
    // The ping has given up, but the responder's thread may not yet have read the second.
    console.awaitRequests(2, kStateWaitMs);
    EXPECT_EQ(Commands(console), (std::vector<std::string>{"PING", "PING"}));
  });
}

TEST(ControlRequestTest, TheRpcTransportHasNoControlExchangeAndNoSession) {
  RunInChild([&] {
    ApiResponder console(ConsoleScript({{"PING", {Reply("0 1")}}}));
    UseConsole(console);
    // Set before the first library call, which builds the anchor and with it the transport. The
    // console has an answer ready for PING, so the empty request list below shows that none was
    // sent.
    setenv("ZEVP_API_TRANSPORT", "r", 1);
    int status = -1;
    EXPECT_EQ(dp_Ping(&status), 0);
    EXPECT_EQ(status, 5);
    // The ping inside dp_Define meets the same 5 as the one above, yet the caller gets 10;
    // dp_OpenSession below gives the 5 itself.
    EXPECT_EQ(dp_Define("m.mdl", 1, &status), 0);
    EXPECT_EQ(status, 10) << "the ping fails first";
    EXPECT_TRUE(console.requests().empty());
    APIhandle* handle = dp_AllocateHandle(nullptr);
    EXPECT_EQ(dp_OpenSession(handle, &status), 0);
    EXPECT_EQ(status, 5);
    dp_FreeHandle(handle, nullptr);
  });
}

// The console's codes after each step, and what the definitions make of them.
TEST(ControlRequestTest, DefinitionsSendTheirStepsAndMapTheLastCode) {
  using Script = std::map<std::string, std::vector<Answer>>;
  const Script up = {{"PING", {Reply("0 1")}}};
  // insert keeps an entry that is already there, so a script that brought its own PING would keep
  // it and not get the answer of up.
  auto with = [&up](Script more) {
    more.insert(up.begin(), up.end());
    return more;
  };
  // CHECK decides first, and in opposite ways: 3 lets a define go on and ends a redefine with 34,
  // while 4 ends a define with 30 and lets a redefine go on. The code of IMPORT or REFRESH is then
  // mapped: 8 gives 31 or 35, 6 without acceptOK gives 33 or 37, and 5 or 12 gives the
  // specification error, 32 or 36. A define with acceptOK answers the 6 with ACCEPT, and that
  // step's code decides.
  const struct {
    const char* name;
    bool redefine;
    int acceptOK;
    Script script;
    int status;
    std::vector<std::string> commands;
  } cases[] = {
      {"define: already defined", false, 1, with({{"CHECK", {Reply("4 ")}}}), 30, {"PING", "CHECK m.mdl"}},
      {"define: imported",
       false,
       0,
       with({{"CHECK", {Reply("3 ")}}, {"IMPORT", {Reply("99 "), Reply("0 ")}}}),
       0,
       {"PING", "CHECK m.mdl", "IMPORT m.mdl"}},
      {"define: known to the agent, not accepted",
       false,
       0,
       with({{"CHECK", {Reply("3 ")}}, {"IMPORT", {Reply("6 ")}}}),
       33,
       {"PING", "CHECK m.mdl", "IMPORT m.mdl"}},
      {"define: known to the agent, accepted",
       false,
       1,
       with({{"CHECK", {Reply("3 ")}}, {"IMPORT", {Reply("6 ")}}, {"ACCEPT", {Reply("0 ")}}}),
       0,
       {"PING", "CHECK m.mdl", "IMPORT m.mdl", "ACCEPT m.mdl"}},
      {"define: the accept fails",
       false,
       1,
       with({{"CHECK", {Reply("3 ")}}, {"IMPORT", {Reply("6 ")}}, {"ACCEPT", {Reply("3 ")}}}),
       32,
       {"PING", "CHECK m.mdl", "IMPORT m.mdl", "ACCEPT m.mdl"}},
      {"define: metafile not found",
       false,
       1,
       with({{"CHECK", {Reply("3 ")}}, {"IMPORT", {Reply("8 ")}}}),
       31,
       {"PING", "CHECK m.mdl", "IMPORT m.mdl"}},
      {"define: specification error",
       false,
       1,
       with({{"CHECK", {Reply("3 ")}}, {"IMPORT", {Reply("5 ")}}}),
       32,
       {"PING", "CHECK m.mdl", "IMPORT m.mdl"}},
      {"define: the API data provider is not there", false, 1, {{"PING", {Reply("10 ")}}}, 10, {"PING"}},
      {"redefine: not defined", true, 1, with({{"CHECK", {Reply("3 ")}}}), 34, {"PING", "CHECK m.mdl"}},
      {"redefine: refreshed",
       true,
       0,
       with({{"CHECK", {Reply("4 ")}}, {"REFRESH", {Reply("0 ")}}}),
       0,
       {"PING", "CHECK m.mdl", "REFRESH m.mdl"}},
      {"redefine: metafile not found",
       true,
       0,
       with({{"CHECK", {Reply("4 ")}}, {"REFRESH", {Reply("8 ")}}}),
       35,
       {"PING", "CHECK m.mdl", "REFRESH m.mdl"}},
      {"redefine: known to the agent, not accepted",
       true,
       0,
       with({{"CHECK", {Reply("4 ")}}, {"REFRESH", {Reply("6 ")}}}),
       37,
       {"PING", "CHECK m.mdl", "REFRESH m.mdl"}},
      {"redefine: specification error",
       true,
       0,
       with({{"CHECK", {Reply("4 ")}}, {"REFRESH", {Reply("12 ")}}}),
       36,
       {"PING", "CHECK m.mdl", "REFRESH m.mdl"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunInChild([&] {
      ApiResponder console(ConsoleScript(c.script));
      UseConsole(console);
      int status = -1;
      int result = c.redefine ? dp_Redefine("m.mdl", c.acceptOK, &status) : dp_Define("m.mdl", c.acceptOK, &status);
      EXPECT_EQ(result, c.status == 0 ? 1 : 0);
      EXPECT_EQ(status, c.status);
      // The list ends where the sequence must stop: after the refused PING neither CHECK nor
      // IMPORT may follow, and the 99 before IMPORT's 0 must not lead to a second IMPORT.
      EXPECT_EQ(Commands(console), c.commands);
    });
  }
}

// An IMPORT that is never answered is an error of the request: the wait runs out on both
// console ports that the request may try.
TEST(ControlRequestTest, AnUnansweredImportIsASpecificationError) {
  RunInChild([&] {
    ApiResponder console(ConsoleScript({{"PING", {Reply("0 1")}}, {"CHECK", {Reply("3 ")}}}));
    UseConsole(console);
    UseShortWaits();
    int status = -1;
    EXPECT_EQ(dp_Define("m.mdl", 1, &status), 0);
    // The silence is reported as 32, like an error code from IMPORT, and not as the 11 that
    // dp_Ping gives for a console that is silent.
    EXPECT_EQ(status, 32);
    EXPECT_EQ(Commands(console), (std::vector<std::string>{"PING", "CHECK m.mdl", "IMPORT m.mdl", "IMPORT m.mdl"}));
  });
}

TEST(ControlRequestTest, ADefinitionWithoutAMetafileNameNamesNull) {
  RunInChild([&] {
    ApiResponder console(ConsoleScript({{"PING", {Reply("0 1")}}}));
    UseConsole(console);
    int status = -1;
    EXPECT_EQ(dp_Define(nullptr, 1, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(Message(status), "ZEVPA02E Input parameter is invalid NULL");
    // An empty name is refused just as a null one. The console would answer a PING, so the empty
    // request list shows that the name is looked at before the first step.
    EXPECT_EQ(dp_Redefine("", 1, &status), 0);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(console.requests().empty());
  });
}

}  // namespace
