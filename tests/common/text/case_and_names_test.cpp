/*
 * Checks upper-casing, the cleaning of names and the showing of control bytes. The first two edit
 * the caller's buffer, except that upper-casing can be asked for a new copy instead;
 * HoldsControlBytes and ShownText only look at a text and report on it.
 */
#include <gtest/gtest.h>

#include <string>

#include "trace_capture.h"
#include "zev/shown_text.h"
#include "zev0/storage.h"
#include "zev0/text.h"

namespace {

TEST(CaseAndNamesTest, UpperCaseInPlaceReturnsTheSameString) {
  char text[] = "Mixed case 42-x";
  EXPECT_EQ(ZEV0_ConvertStringToUpper(text, 0), text);
  EXPECT_STREQ(text, "MIXED CASE 42-X");
}

TEST(CaseAndNamesTest, UpperCaseCopyLeavesTheInputAlone) {
  char text[] = "abc";
  char* copy = ZEV0_ConvertStringToUpper(text, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, "ABC");
  EXPECT_STREQ(text, "abc");
  // The copy is the caller's to release, through ZEV0_FreeStorage and the address of the pointer.
  ZEV0_FreeStorage(&copy);
}

TEST(CaseAndNamesTest, UpperCaseOfNullIsNullWithATrace) {
  TraceCapture capture("*=0x80");
  EXPECT_EQ(ZEV0_ConvertStringToUpper(nullptr, 0), nullptr);
  EXPECT_EQ(ZEV0_ConvertStringToUpper(nullptr, 1), nullptr);
  EXPECT_EQ(capture.count("***** Input is NULL string"), 2);
}

TEST(CaseAndNamesTest, NameCharactersOutsideTheSetBecomeUnderscores) {
  struct Case {
    std::string name;
    std::string expected;
  } cases[] = {
      {"a.b c", "a_b_c"},
      {"Keep*these-_09AZaz", "Keep*these-_09AZaz"},
      {"tab\there/slash:colon", "tab_here_slash_colon"},
      {"caf\xc3\xa9", "caf__"},
      {"", ""},
  };
  TraceCapture capture("*=0x01");
  // The reference is not const because the call writes into the string itself.
  for (Case& test : cases) {
    SCOPED_TRACE(test.name);
    ZEV0_SubValidNameCharacter(test.name.data());
    EXPECT_EQ(test.name, test.expected);
  }
  EXPECT_TRUE(capture.contains("Invalid name character . replaced by _"));
}

// A peer's name with control bytes is told apart and shown escaped; others stand as
// they are.
TEST(CaseAndNamesTest, ControlBytesAreFoundAndShownEscaped) {
  // 0x7F counts as a control byte, but bytes from 0x80 up do not, so UTF-8 letters pass unchanged.
  const struct {
    std::string text;
    bool holds;
    std::string shown;
  } cases[] = {
      {"plain name.mdl", false, "plain name.mdl"}, {"", false, ""},
      {"a\nb", true, "a\\x0Ab"},                     {"\x1b[2J\x7f", true, "\\x1B[2J\\x7F"},
      {"caf\xc3\xa9", false, "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(zev0::HoldsControlBytes(c.text), c.holds);
    EXPECT_EQ(zev::ShownText(c.text), c.shown);
  }
}

}  // namespace
