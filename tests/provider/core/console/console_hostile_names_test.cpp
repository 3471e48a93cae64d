// Names with control bytes given to the API data provider in a process of its own
// (zevdphost APIS), by the two roads a client's name takes to its console: a command
// datagram (IMPORT, REFRESH) and the client API's definitions (the tools zevpdefn and
// zevprdfn, which send CHECK, IMPORT and REFRESH). Each name is answered as one that
// names nothing, and neither the provider's standard output nor its trace (errors and
// details) carries a raw control byte or a line that a name forged.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console_client.h"
#include "zev/dp_types.h"
#include "provider_process_road_test.h"
#include "tool_process.h"

namespace {

// Below CTest's 120 seconds, so that a hang ends the program first and says where; a
// case took 35 seconds beside a CPU hog, most of it the console's pace of a command a
// second and the provider's own pauses as it ends.
constexpr unsigned kWatchdogSeconds = 110;
// Longer than a tool's own wait for a console reply (30 seconds by default).
constexpr int kToolRunMs = 90000;
// What a forged line begins with: a validation message of a number the catalogue has not.
constexpr char kForgedMark[] = "ZEVPV99I";

struct HostileName {
  const char* what;
  std::string name;
};

// Each would put a terminal's escape sequence or a line of its own on standard output
// if it reached it raw. None holds a blank: the console takes a command's argument up
// to the first one.
const std::vector<HostileName> kHostileNames = {
    {"escape sequences", "esc\x1b[2J\x1b]0;owned\x07\x7f.mdl"},
    {"a forged message line", std::string("m1\r\n") + kForgedMark + "_Validation_completed"},
    {"an overlong name", std::string(600, 'L') + "\x1b[31m\n" + kForgedMark + "_long"},
};
// Only a datagram carries a zero byte; the console's command ends there.
const HostileName kZeroByte = {"a zero byte", std::string("m1\0\n", 4) + kForgedMark + "_after_zero"};

bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

// The lines of the text that hold a control byte besides their end, or begin a
// forged message.
std::vector<std::string> RawLines(const std::string& text) {
  std::vector<std::string> raw;
  for (size_t from = 0; from < text.size();) {
    size_t end = std::min(text.find('\n', from), text.size());
    std::string line = text.substr(from, end - from);
    if (std::any_of(line.begin(), line.end(), IsControl) || line.rfind(kForgedMark, 0) == 0) raw.push_back(line);
    from = end + 1;
  }
  return raw;
}

class ConsoleHostileNamesTest : public ProviderProcessRoadTest {
 protected:
  ConsoleHostileNamesTest() : ProviderProcessRoadTest("APIS", kWatchdogSeconds) {}

  void SetUp() override {
    ProviderProcessRoadTest::SetUp();
    // No metafile to load: without a start-up configuration the provider would load
    // every file of its folder, its trace among them.
    provider_.configuration().write("ZEVPCNFG", "* no metafiles\n");
    ASSERT_TRUE(provider_.start({"ZEV_TRACE=*=0x90 >" + provider_.configuration().file("provider.trc")}))
        << provider_.errorText();
    ASSERT_EQ(AwaitConsole(consolePort(), kStateWaitMs), GetPortReply(ZEV_DP_APIS, consolePort()));
  }
  // The API data provider's console port is the base itself.
  unsigned short consolePort() const { return provider_.consoleBase(); }
  // What points the client API at this data provider.
  std::vector<std::string> clientSettings() const {
    return {"ZEVP_API_DPAPI_HOST=127.0.0.1", "ZEVP_API_DPAPI_PORT=" + std::to_string(provider_.apiPort()),
            "ZEVP_DPCONSOLE_PORT=" + std::to_string(consolePort())};
  }
  // Once the provider has ended, all it wrote is there to read.
  void checkEndedTrace(const std::string& trace) override {
    EXPECT_EQ(RawLines(provider_.outputText(kStateWaitMs)), std::vector<std::string>{}) << "standard output";
    EXPECT_EQ(RawLines(trace), std::vector<std::string>{}) << "trace";
  }
};

TEST_F(ConsoleHostileNamesTest, ACommandDatagramsNameIsRefusedAndReachesNoOutputRaw) {
  std::vector<HostileName> names = kHostileNames;
  names.push_back(kZeroByte);
  ConsoleClient client;
  for (const HostileName& n : names) {
    SCOPED_TRACE(n.what);
    // No metafile has such a name: not found, as one missing from the directory.
    EXPECT_EQ(client.exchange(consolePort(), "IMPORT " + n.name, kStateWaitMs), "8 ");
    // Nor does a loaded application.
    EXPECT_EQ(client.exchange(consolePort(), "REFRESH " + n.name, kStateWaitMs), "3 ");
  }
}

// A definition sends CHECK and IMPORT with the name, a redefinition CHECK (and REFRESH
// only for a name CHECK finds), each at the console's pace of a command a second: the
// redefinition is given one name.
TEST_F(ConsoleHostileNamesTest, AnAPIDefinitionsNameIsRefusedAndReachesNoOutputRaw) {
  const std::string folder = provider_.configuration().path();
  for (const HostileName& n : kHostileNames) {
    SCOPED_TRACE(n.what);
    ToolRun define = RunTool("zevpdefn", {n.name}, clientSettings(), kToolRunMs, folder);
    EXPECT_EQ(define.output, "ZEVPA31E dp_Define metafile not found\n") << define.errors;
    EXPECT_EQ(define.exitStatus, 0);
  }
  ToolRun redefine = RunTool("zevprdfn", {kHostileNames[1].name}, clientSettings(), kToolRunMs, folder);
  EXPECT_EQ(redefine.output, "ZEVPA34E dp_Redefine application currently not defined\n") << redefine.errors;
  EXPECT_EQ(redefine.exitStatus, 0);
}

}  // namespace
