/*
 * Checks how a registration text is cut into attribute descriptions and how a list is built from
 * them. The parser is called repeatedly on one text: next gives 1 and fills the description, 0 at
 * the end of the text, and -1 at a fault, with the reason in the trace. One table holds texts with
 * a single good description, the other texts that fail at a known point. The remaining tests build
 * an attrInfoList from whole texts; as a constructor returns no result, errors() has to be asked
 * afterwards.
 */
#include "attribute_register.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "attr_info_list.h"
#include "trace_capture.h"

namespace {

// One text with a single description and the fields expected from it. The text is name, type,
// length, enumerations and help, split by commas and ended by a semicolon; in front of the name
// '@' sets keyed and '$' sets atomic.
struct GoodText {
  const char* name;
  std::string text;
  std::string attrName;
  char type;
  int length;
  bool keyed;
  bool atomic;
  std::string enumerations;
  std::string help;
};

// The longest help that is kept whole. It has to stay above kGoodTexts, which copies it while the
// globals of this file are set up in the order of their definition.
const std::string k245(245, 'h');

// In $@N the '$' is taken as a mark, and the '@' behind it is then just an invalid name character,
// giving _N. In A,,C,4 the empty field is dropped, so C becomes the type and 4 the length. Help is
// the remainder up to the semicolon, so its commas do not split it but turn into blanks, as do the
// colon and the quotes.
const GoodText kGoodTexts[] = {
    {"key and atomic display", "@$NAME,D,32, , ;", "NAME", 'D', 32, true, true, " ", "No attribute Help Defined"},
    {"atomic counter", "$CNT,C,4, , ;", "CNT", 'C', 4, false, true, " ", "No attribute Help Defined"},
    {"key gauge with enumerations", "@LVL,G,2,low|high,The level;", "LVL", 'G', 2, true, false, "low|high",
     "The level"},
    {"plain time stamp", "WHEN,T,16,x,When it happened;", "WHEN", 'T', 16, false, false, " ", "When it happened"},
    {"help with commas taken whole, separators blanked", "N,O,8, ,a,b:c'd\"e;", "N", 'O', 8, false, false, " ",
     "a b c d e"},
    {"invalid name characters replaced", "na me.x,D,4, , ;", "na_me_x", 'D', 4, false, false, " ",
     "No attribute Help Defined"},
    {"'$' before '@' is no key mark", "$@N,S,2, , ;", "_N", 'S', 2, false, true, " ", "No attribute Help Defined"},
    {"an empty field is skipped and the next moves up", "A,,C,4, , ;", "A", 'C', 4, false, false, " ",
     "No attribute Help Defined"},
    {"leading semicolons skipped", ";;A,D,1, ,h;", "A", 'D', 1, false, false, " ", "h"},
    {"type is the field's first character", "A,Display,3, ,h;", "A", 'D', 3, false, false, " ", "h"},
    {"length read as a decimal number", "A,D, 12xy, ,h;", "A", 'D', 12, false, false, " ", "h"},
    {"no terminating semicolon", "A,D,5, ,h", "A", 'D', 5, false, false, " ", "h"},
    {"longest name", std::string(201, 'n') + ",D,1, ,h;", std::string(201, 'n'), 'D', 1, false, false, " ", "h"},
    {"help cut to 245 characters", "A,D,1, ," + k245 + "TAIL;", "A", 'D', 1, false, false, " ", k245},
    {"zero length", "A,D,0, ,h;", "A", 'D', 0, false, false, " ", "h"},
    {"longest length", "A,D,32767, ,h;", "A", 'D', 32767, false, false, " ", "h"},
};

TEST(AttributeRegisterTest, GoodDescriptions) {
  for (const GoodText& c : kGoodTexts) {
    SCOPED_TRACE(c.name);
    AttributeRegisterParser parser(c.text.c_str());
    AttributeDescription d;
    ASSERT_EQ(parser.next(&d), 1);
    EXPECT_EQ(d.name, c.attrName);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.keyed, c.keyed);
    EXPECT_EQ(d.atomic, c.atomic);
    EXPECT_EQ(d.enumerations, c.enumerations);
    EXPECT_EQ(d.help, c.help);
    // A second call must find nothing more, which shows that the description used up the whole
    // text, including the part cut from a long help.
    EXPECT_EQ(parser.next(&d), 0);
  }
}

struct BadText {
  const char* name;
  std::string text;
  int goodBefore;  // descriptions read before the bad one
  std::string error;
};

// The first field found absent names the error. As empty fields are skipped, "A,D,4,e,;" counts as
// having no help. A length must lie in 0 to 32767 and a name may have up to 201 characters; the
// good table holds the values at these edges.
const BadText kBadTexts[] = {
    {"name only", "A;", 0, "Error: typeStr was NULL."},
    {"no length", "A,D;", 0, "Error: lenStr was NULL."},
    {"no enumerations", "A,D,4;", 0, "Error: ENUM was NULL."},
    {"no help", "A,D,4, ;", 0, "Error: helpText was NULL."},
    {"empty help", "A,D,4,e,;", 0, "Error: helpText was NULL."},
    {"nothing but commas", ",,,;", 0, "Error: name was NULL."},
    {"a mark and no name", "@,D,4, , ;", 0, "Error: name was NULL."},
    {"negative length", "A,D,-1, , ;", 0, "Error: attribute <A> length <-1> out of range"},
    {"length beyond 16 bits", "A,D,32768, , ;", 0, "Error: attribute <A> length <32768> out of range"},
    {"huge length", "A,D,99999999999999999999, , ;", 0, "out of range"},
    {"name of 202 characters", std::string(202, 'n') + ",D,1, ,h;", 0, "length > 201"},
    {"second of two", "A,D,4, , ;B,C;", 1, "Error: lenStr was NULL."},
    {"fragment after the last semicolon", "A,D,4, , ;B", 1, "Error: typeStr was NULL."},
};

TEST(AttributeRegisterTest, BadDescriptionsEndTheParseWithTheirError) {
  for (const BadText& c : kBadTexts) {
    SCOPED_TRACE(c.name);
    TraceCapture capture("*=0x80");
    AttributeRegisterParser parser(c.text.c_str());
    AttributeDescription d;
    // In "A,D,4, , ;B,C;" the first call gives A and only the second meets the fault, so earlier
    // descriptions are already handed out when a text turns out bad.
    for (int i = 0; i < c.goodBefore; ++i) ASSERT_EQ(parser.next(&d), 1);
    EXPECT_EQ(parser.next(&d), -1);
    EXPECT_TRUE(capture.contains(c.error)) << capture.take();
  }
}

TEST(AttributeRegisterTest, EmptyAndMissingTextsHoldNoAttributes) {
  AttributeDescription d;
  EXPECT_EQ(AttributeRegisterParser("").next(&d), 0);
  EXPECT_EQ(AttributeRegisterParser(";;").next(&d), 0);
  EXPECT_EQ(AttributeRegisterParser(nullptr).next(&d), 0);
}

std::string attributes(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "A" + std::to_string(i) + ",C,4, , ;";
  return text;
}

TEST(AttributeRegisterTest, ListTakesTheAttributesInTextOrder) {
  attrInfoList list(nullptr, "GRP", "SRC", 'P', 60, "FIRST,D,4, , ;SECOND,C,4, , ;THIRD,G,2, , ;", 0);
  ASSERT_EQ(list.errors(), 0);
  EXPECT_EQ(list.noOfElements(), 3);
  std::vector<std::string> names;
  attrInfoIterator walk(list.attributes());
  while (const attrInfoEntry* attribute = walk.Next()) names.emplace_back(attribute->name());
  EXPECT_EQ(names, (std::vector<std::string>{"FIRST", "SECOND", "THIRD"}));
  EXPECT_STREQ(list.attrRegister(), "FIRST,D,4, , ;SECOND,C,4, , ;THIRD,G,2, , ;");
  EXPECT_EQ(list.getAttrType("SECOND"), 'C');
  // Names are compared whole: one cut short by a letter is unknown, which getAttrType reports as
  // '?'.
  EXPECT_EQ(list.getAttrType("SECON"), '?');
}

TEST(AttributeRegisterTest, SampleTypeIsUpperCasedAndChecked) {
  TraceCapture capture("*=0x80");
  for (char type : {'P', 'E', 'S', 'K', 'N', 'p', 'k'}) {
    attrInfoList list(nullptr, "GRP", "SRC", type, 60, "A,C,4, , ;", 0);
    EXPECT_EQ(list.errors(), 0) << type;
    EXPECT_EQ(list.attrType(), std::toupper(type));
  }
  // A bad sample type leaves the list without attributes although the text itself is good.
  attrInfoList bad(nullptr, "GRP", "SRC", 'X', 60, "A,C,4, , ;", 0);
  EXPECT_NE(bad.errors(), 0);
  EXPECT_EQ(bad.noOfElements(), 0);
  EXPECT_TRUE(capture.contains("Error: Invalid Data Type <X>"));
}

TEST(AttributeRegisterTest, DefaultColumnLimitAccepts63AttributesAndRefuses64) {
  TraceCapture capture("*=0x80");
  attrInfoList accepted(nullptr, "GRP", "SRC", 'P', 60, attributes(63).c_str(), 0);
  EXPECT_EQ(accepted.errors(), 0);
  EXPECT_EQ(accepted.noOfElements(), 63);
  attrInfoList refused(nullptr, "GRP", "SRC", 'P', 60, attributes(64).c_str(), 0);
  EXPECT_NE(refused.errors(), 0);
  EXPECT_TRUE(capture.contains("Error: Maximum allowed number of attributes <63> exceeded."));
}

TEST(AttributeRegisterTest, ColumnLimitFollowsWjdMaxcols) {
  // The threadsafe style runs the child as a fresh start of the test program. The variable can
  // thus be set there before the first list reads it, and it does not leak into later tests. Its
  // value is one more than the number of attributes allowed: 10 admits 9 and refuses 10.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the limit is read once per process
  EXPECT_EXIT(
      {
        setenv("WJD_MAXCOLS", "10", 1);
        attrInfoList accepted(nullptr, "GRP", "SRC", 'P', 60, attributes(9).c_str(), 0);
        attrInfoList refused(nullptr, "GRP", "SRC", 'P', 60, attributes(10).c_str(), 0);
        std::exit(accepted.errors() == 0 && refused.errors() != 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The attribute read before the fault stays in the list, so a count above zero does not mean that
// the registration succeeded; errors() decides.
TEST(AttributeRegisterTest, FirstBadAttributeRefusesTheList) {
  TraceCapture capture("*=0x80");
  attrInfoList list(nullptr, "GRP", "SRC", 'P', 60, "A,C,4, , ;B,C;C,C,4, , ;", 0);
  EXPECT_NE(list.errors(), 0);
  EXPECT_EQ(list.noOfElements(), 1);  // C is never read
  EXPECT_TRUE(capture.contains("Error: lenStr was NULL."));
}

}  // namespace
