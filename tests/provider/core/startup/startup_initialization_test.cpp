// The anchor that the start-up builds from the environment and the product
// specification. The product specification is read once per process: each case
// runs in a child.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "data_provider_run.h"
#include "dch_transport_table.h"
#include "dp_anchor.h"
#include "dp_shutdown.h"
#include "manual_clock.h"
#include "process_entry.h"
#include "run_in_child.h"
#include "trace_capture.h"

namespace {

// Null and "" are different settings: null removes the variable, "" leaves it set but empty. An
// earlier case's value is overwritten or removed either way.
void SetOrUnset(const char* name, const char* value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// The settings of the start-up unset, the work directory fixed, a product specification in use.
void PrepareChild(ProdSpecDirectory& directory) {
  // Values inherited from the environment of the test run would hide the defaults that the cases
  // expect.
  for (const char* name : {"ZEVP_INIT_CONFIG_PATH", "ZEVP_DP_TRANSPORT", "ZEVP_ACTION_LOG_FILENAME",
                           "ZEVP_TRAP_DESTINATION", "ZEVP_META_PATH"})
    unsetenv(name);
  // A fixed path lets the expected file names be written out as literals.
  setenv("ZEV_WORK_PATH", "/srv/zev/work", 1);
  UseProductSpec(directory);
}

TEST(StartupInitializationTest, TransportLetterSelectsItsTable) {
  struct Case {
    const char* setting;
    // The first letter of the setting decides, in either case: "ip" gives I, "rpc" and "R" give R.
    char letter;
    const DCHtransportTable* table;
    // An unset or empty variable takes TCP/IP silently; the warning is for a letter that names no
    // transport. The message shows it in upper case, X for "x".
    bool traced;
  };
  // One child serves all the cases, because the transport is taken from the environment at each
  // start-up and the product specification stays the same.
  RunInChild([] {
    ProdSpecDirectory directory;
    PrepareChild(directory);
    const Case cases[] = {{nullptr, 'I', &TCPIP_DSFT, false}, {"", 'I', &TCPIP_DSFT, false},
                          {"ip", 'I', &TCPIP_DSFT, false},    {"rpc", 'R', &RPC_DSFT, false},
                          {"R", 'R', &RPC_DSFT, false},       {"x", 'I', &TCPIP_DSFT, true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.setting ? c.setting : "(unset)");
      SetOrUnset("ZEVP_DP_TRANSPORT", c.setting);
      // A new capture for each case, opened before the start-up, keeps an earlier case's warning
      // from satisfying the check.
      TraceCapture capture("*=0x80");
      DPAB* anchor = ZEVP_StartupInitialization();
      ASSERT_NE(anchor, nullptr);
      EXPECT_EQ(anchor->transportLetter, c.letter);
      // Compared by address: the anchor points at the shared table and not at a copy.
      EXPECT_EQ(anchor->transport, c.table);
      EXPECT_EQ(capture.contains("*** Invalid DCH transport type X, TCPIP type assumed"), c.traced);
      // Each round gives its anchor back before the next start-up builds another from the changed
      // setting.
      ZEVP_ReleaseGlobalResources(anchor);
    }
  });
}

TEST(StartupInitializationTest, FileNamesAndDirectoriesFromTheSettings) {
  struct Case {
    const char* name;
    const char* actionLog;
    const char* initConfigPath;
    const char* metaPath;
    // A name that contains a directory is kept as it is; a bare one is put behind the work path,
    // so ACTIONS becomes /srv/zev/work/ACTIONS.
    const char* expectedActionLog;
    // Without ZEVP_INIT_CONFIG_PATH the file lies in the work directory. A missing slash is
    // supplied: /etc/zev gives /etc/zev/ZEVPCNFG.
    const char* expectedStartupConfig;
    // The default is relative to the current directory, not to the work directory.
    const char* expectedMetafileDirectory;
  };
  RunInChild([] {
    ProdSpecDirectory directory;
    PrepareChild(directory);
    const Case cases[] = {
        {"defaults", nullptr, nullptr, nullptr, "/srv/zev/work/DPACTLOG", "/srv/zev/work/ZEVPCNFG", "./metafiles/"},
        {"bare action log name lies in the work directory", "ACTIONS", nullptr, nullptr, "/srv/zev/work/ACTIONS",
         "/srv/zev/work/ZEVPCNFG", "./metafiles/"},
        {"qualified action log name is kept", "/var/log/zev/actions.log", nullptr, nullptr,
         "/var/log/zev/actions.log", "/srv/zev/work/ZEVPCNFG", "./metafiles/"},
        {"directories with and without their slash", nullptr, "/etc/zev", "/opt/meta/", "/srv/zev/work/DPACTLOG",
         "/etc/zev/ZEVPCNFG", "/opt/meta/"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // All three variables are set or removed in every round, so the qualified log name of the
      // third case does not carry over into the fourth, which expects the default.
      SetOrUnset("ZEVP_ACTION_LOG_FILENAME", c.actionLog);
      SetOrUnset("ZEVP_INIT_CONFIG_PATH", c.initConfigPath);
      SetOrUnset("ZEVP_META_PATH", c.metaPath);
      DPAB* anchor = ZEVP_StartupInitialization();
      ASSERT_NE(anchor, nullptr);
      EXPECT_STREQ(anchor->actionLogFile, c.expectedActionLog);
      EXPECT_STREQ(anchor->startupConfigFile, c.expectedStartupConfig);
      EXPECT_STREQ(anchor->metafileDirectory, c.expectedMetafileDirectory);
      ZEVP_ReleaseGlobalResources(anchor);
    }
  });
}

TEST(StartupInitializationTest, AnchorStartsWithItsLentEntryAndBuffersAndNothingElse) {
  RunInChild([] {
    ProdSpecDirectory directory;
    PrepareChild(directory);
    // The clock has to be in place before the start-up, which stores the time in startTime.
    ManualClock clock(1234567);
    DPAB* anchor = ZEVP_StartupInitialization();
    ASSERT_NE(anchor, nullptr);
    // An ASSERT, since the next line reads through the pointer.
    ASSERT_NE(anchor->pStatPE, nullptr);
    EXPECT_EQ(anchor->pStatPE->anchor, anchor);
    EXPECT_EQ(anchor->processEntries, nullptr) << "the lent entry is not chained";
    // The lent entry is not counted as a thread either.
    EXPECT_EQ(anchor->threadCount, 0);
    EXPECT_NE(anchor->apiReplyBuffer, nullptr);
    EXPECT_EQ(anchor->startTime, 1234567);
    EXPECT_EQ(anchor->applications, nullptr);
    EXPECT_EQ(anchor->trapDestinations, nullptr);
    EXPECT_EQ(anchor->trapDestinationCount, 0);
    EXPECT_EQ(anchor->shutdownFlag.load(), 0);
    EXPECT_EQ(Main_DPAB.load(), nullptr) << "only the start by type records the main anchor";
    ZEVP_ReleaseGlobalResources(anchor);
  });
}

TEST(StartupInitializationTest, NoProductSpecificationGivesNoAnchor) {
  RunInChild([] {
    // PrepareChild is left out here because it would install a usable product specification.
    setenv("ZEV_PRODSPEC_PATH", "/nonexistent/zev/", 1);
    setenv("ZEV_PRODSPEC_NAME", "NOPSF", 1);
    TraceCapture capture("*=0x80");
    // A failed start-up hands back null, so there is no anchor to release.
    EXPECT_EQ(ZEVP_StartupInitialization(), nullptr);
    EXPECT_TRUE(capture.contains("*****Product specification initialization unsuccessful"));
  });
}

}  // namespace
