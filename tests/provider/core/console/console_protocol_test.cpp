// The console's words in process: verbs, the split of a command, the console
// messages, and what each verb answers by the type of the data provider.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "accepted_registrations.h"
#include "bare_anchor.h"
#include "console_area.h"
#include "console_commands.h"
#include "console_messages.h"
#include "console_verbs.h"
#include "metafile_fixture.h"
#include "prodspec_directory.h"
#include "routine_overrides.h"
#include "run_in_child.h"
#include "stdout_capture.h"
#include "zev/dp_types.h"
#include "zevp/console.h"
#include "zev0/prodspec.h"

namespace {

// The index found for a word is its place in ConCommandString, and 17 stands for a word that
// matches nothing. Neither a prefix (SHO) nor a longer word (SHOWX) matches, and a trailing
// newline counts as part of the word, so "LIST\n" is unknown too.
TEST(ConsoleVerbTest, VerbsMatchWholeInAnyCaseAndAnythingElseIsUnknown) {
  const std::pair<const char*, int32_t> cases[] = {
      {"GETPORT", 0}, {"check", 1},     {"Delete", 2},   {"import", 3},   {"REFRESH", 4},   {"show", 5},
      {"list", 6},    {"ShutDown", 7},  {"ping", 8},     {"accept", 9},   {"trapcnfg", 10}, {"set", 11},
      {"loadcomm", 12}, {"LOADNAME", 13}, {"loadlist", 14}, {"validate", 15}, {"unpack", 16},
      {"SHOWX", 17},  {"SHO", 17},      {"", 17},        {"LIST\n", 17},
  };
  for (const auto& [word, index] : cases) {
    SCOPED_TRACE(word);
    // The check upper-cases the word where it stands, so it needs a writable copy and not the
    // literal from the table.
    std::string verb = word;
    EXPECT_EQ(ZEVP_ValidateConsoleCommand(verb.data()), index);
    // Index 17 has no verb to compare with, so the spelling is checked for recognised words alone.
    if (index < 17) {
      EXPECT_STREQ(verb.c_str(), ConCommandString[index]) << "upper-cased in place";
    }
  }
  // Served here: every verb up to LOADLIST but SET.
  for (int32_t index = 0; index <= 17; ++index)
    EXPECT_EQ(zevp::ServedConsoleVerb(index), index <= 14 && index != 11) << index;
}

// Leading blanks are skipped, a run of blanks separates like a single one, and what follows the
// second word is dropped: "   import    m1.mdl   and more" gives "import" and "m1.mdl". A word
// that is not there comes back empty, and the split leaves upper and lower case as they were.
TEST(ConsoleVerbTest, TheVerbAndTheArgumentAreTheFirstTwoWords) {
  const struct {
    const char* text;
    const char* verb;
    const char* argument;
  } cases[] = {
      {"", "", ""},
      {"     ", "", ""},
      {"list", "list", ""},
      {"SHOW app", "SHOW", "app"},
      {"   import    m1.mdl   and more", "import", "m1.mdl"},
      {"DELETE ", "DELETE", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    zevp::ConsoleCommandText split = zevp::SplitConsoleCommand(c.text);
    EXPECT_EQ(split.verb, c.verb);
    EXPECT_EQ(split.argument, c.argument);
  }
}

TEST(ConsoleMessageTextTest, TheInsertGoesInFrontOfADollarTextOrOverItsHash) {
  // Longer than a message line can hold. The text of message 10 in front of the insert takes 28
  // characters and the line ends at 255, so 227 of the 400 are shown.
  const std::string longInsert(400, 'x');
  const struct {
    int index;
    // Null means no insert, in which case the '$' of the text is printed as it stands. With an
    // insert the '$' gives way to the insert and a blank. A text without either mark, such as
    // number 0, ignores its insert.
    const char* insert;
    std::string shown;
  } cases[] = {
      {6, nullptr, "Input console command invalid."},
      {21, nullptr, "$already defined. Use REFRESH command to reload data definition."},
      {21, "m1", "m1 already defined. Use REFRESH command to reload data definition."},
      {28, "APP", "APP not defined."},
      {20, "m1.mdl", "Import successfully completed for m1.mdl"},
      // Written over the '#' and what follows, as far as the insert reaches.
      {5, "h", "Proxy/Gateway DataProvider not active on h."},
      {5, "host", "Proxy/Gateway DataProvider not active on host"},
      // The text's own '$' and '#' are the marks, never those of the insert.
      {21, "a$b#", "a$b# already defined. Use REFRESH command to reload data definition."},
      {0, "ignored", " "},
      {10, longInsert.c_str(), "Console command return code " + std::string(255 - 28, 'x')},
      // An insert may be a data provider's reply: its control bytes are shown escaped.
      {42, "m1\r\nZEVPV99I\x1b[2J", "Command rejected. Console command is still in progress. Active command is "
                                     "m1\\x0D\\x0AZEVPV99I\\x1B[2J"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    StdoutCapture output;
    ZEVP_ShowConsoleMessage(c.index, c.insert);
    // Comparing the whole list also proves that exactly one line came out, so the CR and LF inside
    // the last insert did not start a second one.
    EXPECT_EQ(output.takeLines(), std::vector<std::string>{c.shown});
  }
  // One capture spans both calls, one index above the table and one below it, so a line printed by
  // either fails the check.
  StdoutCapture output;
  ZEVP_ShowConsoleMessage(66, "x");
  ZEVP_ShowConsoleMessage(-1, nullptr);
  EXPECT_TRUE(output.takeLines().empty()) << "no message outside the table";
}

// The verbs that answer by the data provider's type, carried out on a bare anchor.
class ConsoleVerbByTypeTest : public ::testing::Test {
 protected:
  // Runs one verb as if its command had arrived at the console. A receivingType of -1 means the
  // provider's own port; an ASFS provider asked on the API port passes ZEV_DP_APIS instead. The
  // port is 7700 plus the type, so FILE, type 1, reports 7701.
  zevp::ConsoleOutcome run(int32_t type, int32_t verb, const std::string& argument = "", int32_t receivingType = -1,
                           bool fromThisHost = true) {
    anchor_->dpType = type;
    // A fixed start time, because PING answers with this number as its text.
    anchor_->startTime = 1234567;
    zevp::ConsoleContext context{anchor_.get(), TypeRoutine, receivingType < 0 ? type : receivingType,
                                 static_cast<uint16_t>(7700 + type), fromThisHost};
    return zevp::RunConsoleCommand(context, verb, argument);
  }

  // Stands in for the provider type's own routine. The verb calls it directly with a null entry,
  // since no thread with a process entry is behind the call.
  static void TypeRoutine(ProcessEntry* entry) {
    EXPECT_EQ(entry, nullptr);
    ++typeRoutineCalls;
  }
  // The count before the call decides: the first call returns 0 (not loaded), the second 1
  // (loaded). LOADCOMM and LOADNAME share this counter, so the alternation runs on from one verb
  // to the other.
  static int LoadFile() { return loads++ % 2; }  // loads every second time
  static void ApplyFile(DPAB*) { ++applied; }
  // Loads the lists whose file name begins "nodes", in any directory; keeps the names
  // it was given.
  static int LoadList(DPAB*, const char* file) {
    // Noted before the result is worked out, so a list that then fails to load still shows that
    // the loader was reached.
    listsRead.push_back(file);
    const std::string name(file);
    // Without a '/' in the name rfind gives npos, and adding 1 wraps it to 0, so the comparison
    // starts at the beginning. For "/etc/nodes.lst" it starts at 5, behind the last slash.
    return name.compare(name.rfind('/') + 1, 5, "nodes") == 0;
  }

  void SetUp() override {
    // The counters are static and keep their values from one test to the next, so each test has to
    // start them at zero.
    typeRoutineCalls = loads = applied = 0;
    listsRead.clear();
    zevp::EngineRoutines& routines = overrides_.routines();
    routines.loadSNMPcommunityName = LoadFile;
    routines.loadSNMPNetworkName = LoadFile;
    routines.updateMonitorNodeCommunity = ApplyFile;
    routines.updateMonitorNetworkSymbolicName = ApplyFile;
    routines.loadSNMPManagedNodeList = LoadList;
  }

  // Static because the replaced routines are static functions too: they get no fixture object
  // through which they could reach ordinary members.
  static int typeRoutineCalls, loads, applied;
  static std::vector<std::string> listsRead;
  RoutineOverrides overrides_;
  BareAnchor anchor_;
};

int ConsoleVerbByTypeTest::typeRoutineCalls = 0;
int ConsoleVerbByTypeTest::loads = 0;
int ConsoleVerbByTypeTest::applied = 0;
std::vector<std::string> ConsoleVerbByTypeTest::listsRead;

TEST_F(ConsoleVerbByTypeTest, GetPortAndPingAnswerByType) {
  const struct {
    int32_t type;
    int32_t verb;
    // -1 stands for the provider's own type. It matters for ASFS, which stays silent to GETPORT on
    // the API port but answers PING there.
    int32_t receivingType;
    int32_t status;
    const char* text;
  } cases[] = {
      {ZEV_DP_FILE, ZEVP_VERB_GETPORT, -1, 0, "1 7701"},
      {ZEV_DP_ASFS, ZEVP_VERB_GETPORT, -1, 0, "3 7703"},
      {ZEV_DP_ASFS, ZEVP_VERB_GETPORT, ZEV_DP_APIS, ZEVP_CONSOLE_NO_REPLY, ""},  // asked on the API port
      {ZEV_DP_APIS, ZEVP_VERB_GETPORT, ZEV_DP_APIS, 0, "0 7700"},
      {ZEV_DP_APIS, ZEVP_VERB_PING, -1, 0, "1234567"},
      {ZEV_DP_ASFS, ZEVP_VERB_PING, ZEV_DP_APIS, 0, "1234567"},
      {ZEV_DP_FILE, ZEVP_VERB_PING, -1, ZEVP_CONSOLE_NOT_SERVED, ""},
      {ZEV_DP_HTTP, ZEVP_VERB_PING, -1, ZEVP_CONSOLE_NOT_SERVED, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ConCommandString[c.verb]) + " type " + std::to_string(c.type));
    zevp::ConsoleOutcome outcome = run(c.type, c.verb, "", c.receivingType);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.text, c.text);
  }
}

TEST_F(ConsoleVerbByTypeTest, TheSNMPVerbsLoadOnlyInTheSNMPDataProvider) {
  const struct {
    int32_t type;
    int32_t verb;
    const char* argument;
    int32_t status;
    // Expected values after the row. The type routine's count is per row, while loads and applied
    // are running totals, so the order of the rows matters: LOADCOMM makes the first load, which
    // fails, LOADNAME the second, which succeeds and is applied, and the later rows must leave 2
    // and 1 unchanged.
    int typeRoutineCalls, loads, applied;
  } cases[] = {
      {ZEV_DP_SNMP, ZEVP_VERB_TRAPCNFG, "", 0, 1, 0, 0},
      {ZEV_DP_FILE, ZEVP_VERB_TRAPCNFG, "", ZEVP_CONSOLE_NOT_SERVED, 0, 0, 0},
      {ZEV_DP_SNMP, ZEVP_VERB_LOADCOMM, "", 0, 0, 1, 0},  // not loaded: nothing applied
      {ZEV_DP_SNMP, ZEVP_VERB_LOADNAME, "", 0, 0, 2, 1},  // loaded and applied
      {ZEV_DP_ASFS, ZEVP_VERB_LOADCOMM, "", ZEVP_CONSOLE_NOT_SERVED, 0, 2, 1},
      {ZEV_DP_POST, ZEVP_VERB_LOADNAME, "", ZEVP_CONSOLE_NOT_SERVED, 0, 2, 1},
      {ZEV_DP_SNMP, ZEVP_VERB_LOADLIST, "nodes.lst", 0, 0, 2, 1},
      {ZEV_DP_SNMP, ZEVP_VERB_LOADLIST, "other.lst", ZEVP_CONSOLE_LIST_FAILED, 0, 2, 1},
      {ZEV_DP_SNMP, ZEVP_VERB_LOADLIST, "", ZEVP_CONSOLE_LIST_FAILED, 0, 2, 1},
      // A name with control bytes is no list file's: the loader never sees it.
      {ZEV_DP_SNMP, ZEVP_VERB_LOADLIST, "nodes\r\nx.lst", ZEVP_CONSOLE_LIST_FAILED, 0, 2, 1},
      {ZEV_DP_FILE, ZEVP_VERB_LOADLIST, "nodes.lst", ZEVP_CONSOLE_NOT_SERVED, 0, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(ConCommandString[c.verb]) + " type " + std::to_string(c.type) + " " + c.argument);
    // A community or name file that does not load still gives status 0; only the applied count
    // tells the two outcomes apart. A list that does not load is reported in the status.
    EXPECT_EQ(run(c.type, c.verb, c.argument).status, c.status);
    EXPECT_EQ(typeRoutineCalls, c.typeRoutineCalls);
    EXPECT_EQ(loads, c.loads);
    EXPECT_EQ(applied, c.applied);
    typeRoutineCalls = 0;
  }
}

// Another host's LOADLIST names a file of the work directory or nothing: the loader
// never sees a full name or one that leaves the directory. This host names any file.
TEST_F(ConsoleVerbByTypeTest, ALoadListFromAnotherHostNamesOnlyAFileOfTheWorkDirectory) {
  const struct {
    const char* name;
    bool fromThisHost;
    int32_t status;
  } cases[] = {
      {"nodes.lst", false, 0},
      {"nodes..lst", false, 0},
      {"/etc/nodes.lst", false, ZEVP_CONSOLE_LIST_FAILED},
      {"../nodes.lst", false, ZEVP_CONSOLE_LIST_FAILED},
      {"lists/nodes.lst", false, ZEVP_CONSOLE_LIST_FAILED},
      {"..", false, ZEVP_CONSOLE_LIST_FAILED},
      {".", false, ZEVP_CONSOLE_LIST_FAILED},
      {"nodes.lst/", false, ZEVP_CONSOLE_LIST_FAILED},
      {"/etc/nodes.lst", true, 0},
      {"../nodes.lst", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.fromThisHost ? " from this host" : " from another host"));
    listsRead.clear();
    EXPECT_EQ(run(ZEV_DP_SNMP, ZEVP_VERB_LOADLIST, c.name, -1, c.fromThisHost).status, c.status);
    // Shows both sides: an accepted name reaches the loader once and unchanged, a refused one not
    // at all.
    EXPECT_EQ(listsRead, c.status == 0 ? std::vector<std::string>{c.name} : std::vector<std::string>{});
  }
}

// Nor may another host have one of the data provider's settings files read as a list:
// neither by its default name nor by the name its settings give it, nor the copy of one
// in the making. A near name is another file; this host still names any.
TEST_F(ConsoleVerbByTypeTest, ALoadListFromAnotherHostNamesNoSettingsFileOfTheDataProvider) {
  // The product specification and the environment variable hold for the whole process, so they are
  // set in a child and do not reach the other tests.
  RunInChild([&] {
    ProdSpecDirectory directory;
    directory.use("SITEPSF");
    directory.write({"PRODUCT_CODE=EV", "SNMPCOMM_FILE_NAME=site.comm", "INITCNFG_FILE_NAME=site.cnfg",
                     "SNMPMIBI_FILE_NAME=site.mibi", "ZEVPURLS_FILE_NAME=site.urls"});
    // Reads the specification, so the file has to be written before this.
    ASSERT_EQ(ZEV0_InitializeProductSpec(), 1);
    // The setting is a full path, yet the plain name "site.traps" is refused below: the last part
    // of the path is what counts.
    setenv("ZEVP_SNMP_TRAPCNFG_FILE", "/etc/zev/site.traps", 1);
    // A default name stays refused even where the settings give another, as with ZEVSCOMM beside
    // site.comm. Case matters, so "zevscomm" passes, and a ".new" ending is refused only behind a
    // settings file's name, so "nodes.new" passes.
    const struct {
      const char* name;
      bool fromThisHost;
      bool refused;
    } cases[] = {
        {"ZEVSCOMM", false, true},   {"site.comm", false, true},   {"site.comm.new", false, true},
        {"ZEVSNAME", false, true},   {"ZEVSLIST", false, true},    {"ZEVPCNFG", false, true},
        {"site.cnfg", false, true},  {"ZEVPSF", false, true},      {"SITEPSF", false, true},
        {"TRAPCNFG", false, true},   {"site.traps", false, true},  {"ZEVSMIBI", false, true},
        {"site.mibi", false, true},  {"site.mibX", false, true},   {"site.mibN", false, true},
        {"ZEVPURLS", false, true},   {"site.urls", false, true},   {"ZEVSINIT", false, true},
        {"ISP.ID", false, true},     {"ZEVENV", false, true},      {"ZEVATBLS", false, true},
        {"zevscomm", false, false},  {"ZEVSCOMM2", false, false},  {"site.com", false, false},
        {"nodes.new", false, false}, {".new", false, false},
        {"ZEVSCOMM", true, false},   {"site.comm", true, false},   {"SITEPSF", true, false},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (c.fromThisHost ? " from this host" : " from another host"));
      listsRead.clear();
      const int32_t status = run(ZEV_DP_SNMP, ZEVP_VERB_LOADLIST, c.name, -1, c.fromThisHost).status;
      if (c.refused) {
        EXPECT_EQ(status, ZEVP_CONSOLE_LIST_FAILED);
      }
      EXPECT_EQ(listsRead, c.refused ? std::vector<std::string>{} : std::vector<std::string>{c.name});
    }
  });
}

// CHECK needs the product's ENABLE_METAFILE_COMMANDS, with any value: the default
// product selects it, a packaged one must name it.
TEST_F(ConsoleVerbByTypeTest, CheckAnswersOnlyWhenTheProductHasMetafileCommands) {
  const std::vector<std::string> packaged = {
      "PRODUCT_CODE=AB",           "NODE_TYPE=AB",          "PRODUCT_NAME=Packaged", "AGENT_AFF_NAME=AFF_DORVANE",
      "SUBNODE_AFF_NAME=AFF_DORVANE_DATA", "DP_TO_START=FILE", "DCH_PORT_NUMBER=2020", "DP_PORT_OFFSET=5",
      "INITCNFG_FILE_NAME=ABCNFG", "ZEVATBLS_FILE_NAME=ABTBLS"};
  // Differs from the packaged product in one keyword, so a different answer can only be due to
  // that keyword.
  std::vector<std::string> packagedWith = packaged;
  packagedWith.push_back("ENABLE_METAFILE_COMMANDS=N");
  // The metafile asked for does not exist, so "not defined" means that CHECK was carried out and
  // found nothing, while "not enabled" means that it was turned down.
  const std::pair<std::vector<std::string>, int32_t> products[] = {
      {{"PRODUCT_CODE=EV"}, ZEVP_CONSOLE_NOT_DEFINED},
      {{"PRODUCT_CODE=EV", "ENABLE_METAFILE_COMMANDS=N"}, ZEVP_CONSOLE_NOT_DEFINED},
      {packaged, ZEVP_CONSOLE_NOT_ENABLED},
      {packagedWith, ZEVP_CONSOLE_NOT_DEFINED},
  };
  for (const auto& [product, status] : products) {
    SCOPED_TRACE(product.back());
    // A child for each product, so that each specification is read into a process that has not
    // loaded another one.
    RunInChild([&] {
      ProdSpecDirectory directory;
      directory.use();
      directory.write(product);
      ASSERT_EQ(ZEV0_InitializeProductSpec(), 1);
      EXPECT_EQ(run(ZEV_DP_FILE, ZEVP_VERB_CHECK, "nothere.mdl").status, status);
    });
  }
}

// REFRESH rebuilds an application from its metafile; in the SNMP data provider an
// SNMP application's MIB collections start anew.
TEST(ConsoleRefreshTest, RefreshOfAnSNMPApplicationRestartsItsMIBCollections) {
  // Static so that the lambda below can use it without a capture. It outlives the test, hence the
  // clear before use.
  static std::vector<std::string> restarted;
  restarted.clear();
  MetafileFixture models;
  AcceptedRegistrations registrations;
  RoutineOverrides overrides;
  overrides.routines().doAutoStartMIBmonitorTasks = [](DPAB*, const char* application) {
    restarted.push_back(application);
  };
  DPAB* anchor = models.anchor();
  anchor->dpType = ZEV_DP_SNMP;
  models.write("mib.mdl", {"//SNMP TEXT", "//APPL Mib Ent 1.3.6.1.4.1.99", "//NAME System P 60", "//ATTRIBUTES",
                           "Agent_Info D 64 1.3.6.1.4.1.99.1.1.0", "Agent_Name D 64 1.3.6.1.4.1.99.1.2"});
  // REFRESH works on an application that is already loaded, so the metafile has to be parsed
  // first.
  ASSERT_NE(models.parse("mib.mdl", 0).application, nullptr);
  zevp::ConsoleContext context{anchor, nullptr, ZEV_DP_SNMP, 7705, true};
  EXPECT_EQ(zevp::RunConsoleCommand(context, ZEVP_VERB_REFRESH, "mib.mdl").status, ZEVP_CONSOLE_DONE);
  // The restart is given the application's name from the //APPL line, whereas REFRESH and the
  // look-up go by the metafile's name.
  EXPECT_EQ(restarted, std::vector<std::string>{"Mib"});
  EXPECT_NE(zevp::LookUpConsoleApplication(anchor, "mib.mdl"), nullptr) << "loaded again";
  EXPECT_EQ(zevp::RunConsoleCommand(context, ZEVP_VERB_REFRESH, "none.mdl").status, ZEVP_CONSOLE_NOT_DEFINED);
  // Still the one restart from before: a name that is not defined starts no collections.
  EXPECT_EQ(restarted.size(), 1u);
}

}  // namespace
