/*
 * Exercises the setting readers over their two sources: the process environment, and a local list
 * filled by ZEV0_PutEnv. A reader takes the process's value first, then the list's, then the
 * default, and NumberSetting turns the text into an int. Tests of the list therefore unset the
 * process variable first, or it would hide the entry. Pointers handed out for list values stay
 * tied to the entry, so a later ZEV0_PutEnv shows through them.
 */
#include "zev0/env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "bsv1.h"
#include "trace_capture.h"

namespace {

// The local list is process-wide and keeps every name, so each test uses names of its own.

TEST(EnvTest, PutEnvNameIsUpperCasedAndLookedUpExactly) {
  unsetenv("ZEV_ENVTEST_CASE");
  unsetenv("Zev_EnvTest_Case");
  ZEV0_PutEnv("Zev_EnvTest_Case=abc");
  const char* value = ZEV0_GetEnv("ZEV_ENVTEST_CASE", nullptr);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "abc");
  // Only ZEV0_PutEnv changes case. The lookup takes the name as written, so the spelling used to
  // store the setting does not find it.
  EXPECT_EQ(ZEV0_GetEnv("Zev_EnvTest_Case", nullptr), nullptr);
}

TEST(EnvTest, ProcessEnvironmentComesBeforeTheLocalList) {
  setenv("ZEV_ENVTEST_ORDER", "from the process", 1);
  ZEV0_PutEnv("ZEV_ENVTEST_ORDER=from the list");
  EXPECT_STREQ(ZEV0_GetEnv("ZEV_ENVTEST_ORDER", nullptr), "from the process");
  unsetenv("ZEV_ENVTEST_ORDER");
  // The entry was only hidden by the process's value, not replaced, so it shows again once that is
  // gone.
  EXPECT_STREQ(ZEV0_GetEnv("ZEV_ENVTEST_ORDER", nullptr), "from the list");
}

TEST(EnvTest, SecondPutEnvUpdatesTheValueInPlace) {
  unsetenv("ZEV_ENVTEST_UPDATE");
  TraceCapture capture("env=0x10");
  ZEV0_PutEnv("ZEV_ENVTEST_UPDATE=first");
  const char* earlier = ZEV0_GetEnv("ZEV_ENVTEST_UPDATE", nullptr);
  ASSERT_NE(earlier, nullptr);
  // The lower-case name reaches the same entry, and only the first equals sign separates name from
  // value, so the second one stays in the value.
  ZEV0_PutEnv("zev_envtest_update=second=with an equals sign");
  EXPECT_STREQ(earlier, "second=with an equals sign");
  // The same address as before the update: callers may hold the pointer, but the text under it
  // changes.
  EXPECT_EQ(ZEV0_GetEnv("ZEV_ENVTEST_UPDATE", nullptr), earlier);
  EXPECT_TRUE(capture.contains("New local Env <ZEV_ENVTEST_UPDATE> value <first> added to array"));
  EXPECT_TRUE(capture.contains(
      "Env <ZEV_ENVTEST_UPDATE> value updated from <first> to <second=with an equals sign>"));
}

TEST(EnvTest, NamesAndValuesUpTo255CharactersAreKept) {
  // The prefix has 12 characters, so 243 N's bring the name to exactly 255, the longest one kept.
  const std::string longName = "ZEV_ENVTEST_" + std::string(255 - 12, 'N');
  unsetenv(longName.c_str());
  unsetenv("ZEV_ENVTEST_LONGVALUE");
  const std::string longValue(255, 'v');
  ZEV0_PutEnv((longName + "=x").c_str());
  ZEV0_PutEnv(("ZEV_ENVTEST_LONGVALUE=" + longValue).c_str());
  EXPECT_STREQ(ZEV0_GetEnv(longName.c_str(), nullptr), "x");
  EXPECT_STREQ(ZEV0_GetEnv("ZEV_ENVTEST_LONGVALUE", nullptr), longValue.c_str());
}

TEST(EnvTest, MalformedOrOverlongSettingsChangeNothing) {
  // One character over the limit: 12 + 244 = 256.
  const std::string overlongName = "ZEV_ENVTEST_" + std::string(256 - 12, 'N');
  unsetenv(overlongName.c_str());
  unsetenv("ZEV_ENVTEST_REFUSED");
  ZEV0_PutEnv("ZEV_ENVTEST_REFUSED=kept");
  TraceCapture capture("*=0x80");
  const struct {
    std::string text;
    const char* trace;
  } cases[] = {
      {"ZEV_ENVTEST_REFUSED", "*****Error: Invalid environment syntax ignored. <ZEV_ENVTEST_REFUSED>"},
      {overlongName + "=x", "exceeds maximum size 255"},
      {"ZEV_ENVTEST_REFUSED=" + std::string(256, 'v'), "exceeds maximum size 255"},
  };
  for (const auto& c : cases) {
    // Empties the capture before each case. Two cases expect the same text, and the earlier trace
    // would otherwise satisfy the later one.
    capture.take();
    ZEV0_PutEnv(c.text.c_str());
    EXPECT_TRUE(capture.contains(c.trace)) << c.text;
  }
  // Still reads the last case's trace, as nothing has emptied the capture since.
  EXPECT_TRUE(capture.contains("*****Error: Environment specification <ZEV_ENVTEST_REFUSED=vvv"));
  EXPECT_STREQ(ZEV0_GetEnv("ZEV_ENVTEST_REFUSED", nullptr), "kept");
  EXPECT_EQ(ZEV0_GetEnv(overlongName.c_str(), nullptr), nullptr);
}

TEST(EnvTest, UnsetNameGivesTheDefaultPointerItself) {
  unsetenv("ZEV_ENVTEST_UNSET");
  // An array with an address of its own, so that comparing pointers shows the default is returned
  // itself and not a copy.
  static const char fallback[] = "fallback";
  EXPECT_EQ(ZEV0_GetEnv("ZEV_ENVTEST_UNSET", fallback), fallback);
  EXPECT_EQ(ZEV0_GetEnv("ZEV_ENVTEST_UNSET", nullptr), nullptr);
  // A null name gives null even when a default is passed.
  EXPECT_EQ(ZEV0_GetEnv(nullptr, fallback), nullptr);
}

// A setting that is set but empty is as one that is unset, from either source, for
// every reader: its default holds, and the local list's value where the process's is
// empty. The few settings whose empty value says something read it as it stands.
TEST(EnvTest, AnEmptySettingIsAsAnUnsetOneUnlessItsReaderKeepsIt) {
  static const char fallback[] = "fallback";
  setenv("ZEV_ENVTEST_EMPTY_PROCESS", "", 1);
  EXPECT_EQ(ZEV0_GetEnv("ZEV_ENVTEST_EMPTY_PROCESS", fallback), fallback);
  EXPECT_EQ(BSV1_GetEnv("ZEV_ENVTEST_EMPTY_PROCESS", 0), nullptr);
  EXPECT_STREQ(zev0::SettingKeepingEmpty("ZEV_ENVTEST_EMPTY_PROCESS"), "");
  EXPECT_STREQ(BSV1_GetEnv("ZEV_ENVTEST_EMPTY_PROCESS", BSV1_ENV_KEEP_EMPTY), "");
  // The process's value is still set but empty, so the list's value is taken ahead of the default.
  ZEV0_PutEnv("ZEV_ENVTEST_EMPTY_PROCESS=from the list");
  EXPECT_STREQ(ZEV0_GetEnv("ZEV_ENVTEST_EMPTY_PROCESS", fallback), "from the list");
  unsetenv("ZEV_ENVTEST_EMPTY_PROCESS");

  unsetenv("ZEV_ENVTEST_EMPTY_LIST");
  ZEV0_PutEnv("ZEV_ENVTEST_EMPTY_LIST=");
  EXPECT_EQ(ZEV0_GetEnv("ZEV_ENVTEST_EMPTY_LIST", fallback), fallback);
  EXPECT_STREQ(zev0::SettingKeepingEmpty("ZEV_ENVTEST_EMPTY_LIST"), "");
  // Here null means not set at all, while an empty string means set to nothing, a difference the
  // other readers do not show.
  EXPECT_EQ(zev0::SettingKeepingEmpty("ZEV_ENVTEST_UNSET"), nullptr);
  EXPECT_EQ(zev0::SettingKeepingEmpty(nullptr), nullptr);
}

// Unset takes the default quietly (empty too); a whole number, also signed or between blanks, is
// taken; anything else takes the default and says so.
TEST(EnvTest, ANumberSettingThatIsNotANumberTakesItsDefaultAndSaysSo) {
  // Numbers are decimal and must fit an int: 2147483647 is taken, while 2147483648, one more,
  // gives 77 with a trace. 0x10 is refused rather than read as 16 or as 0.
  const struct {
    const char* text;  // null: unset
    int value;
    bool traced;
  } cases[] = {
      {nullptr, 77, false},   {"12", 12, false},          {" 12 ", 12, false},      {"-3", -3, false},
      {"0", 0, false},        {"", 77, false},            {"abc", 77, true},        {"12abc", 77, true},
      {"1 2", 77, true},      {"0x10", 77, true},         {"2147483647", 2147483647, false},
      {"2147483648", 77, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
    if (c.text != nullptr)
      setenv("ZEV_ENVTEST_NUMBER", c.text, 1);
    else
      unsetenv("ZEV_ENVTEST_NUMBER");
    // A new capture for each case, so a trace from an earlier text cannot count for this one.
    TraceCapture trace("*=0x80");
    EXPECT_EQ(zev0::NumberSetting("ZEV_ENVTEST_NUMBER", 77), c.value);
    // Compared with the flag, so a trace that should not appear fails the case just as a missing
    // one does.
    EXPECT_EQ(trace.contains("ZEV_ENVTEST_NUMBER <" + std::string(c.text != nullptr ? c.text : "") +
                             "> is not a number, its default 77 taken"),
              c.traced);
  }
  unsetenv("ZEV_ENVTEST_NUMBER");
}

}  // namespace
