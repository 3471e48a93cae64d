// The walks over an application's help text and over an attribute's enumeration, and
// the attribute file's help column they give, also for texts that end early.
#include "help_text_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "attribute_help_column.h"
#include "trace_capture.h"

namespace {

// Copies the tokens into strings, because the walk hands out views into the help text. found is
// told apart from the tokens, so a missing segment is not mistaken for an empty one.
std::vector<std::string> Tokens(const std::string& help, int position, bool* found) {
  HelpSegment segment(help, position);
  *found = segment.found();
  std::vector<std::string> tokens;
  std::string_view token;
  while (segment.next(&token)) tokens.emplace_back(token);
  return tokens;
}

TEST(HelpTextWalkTest, AGroupsSegmentIsItsPlaceAmongTheColonSeparatedPieces) {
  // The colons cut this into the application's help with group 1, group 2, and a lone ";" that is
  // no group. Places count from 1, so 0 and 3 find nothing, and "the app" is not a token of group
  // 1.
  const std::string help = "the app,G1,g one,A,a help, :G2,,g two,,B,b help,ENUM{X(1)}:;";
  const struct {
    std::string help;
    int position;
    bool found;
    std::vector<std::string> tokens;
  } cases[] = {
      {help, 1, true, {"G1", "g one", "A", "a help", " "}},
      {help, 2, true, {"G2", "g two", "B", "b help", "ENUM{X(1)}"}},  // empty tokens do not count
      {help, 3, false, {}},
      {help, 0, false, {}},
      {"the app", 1, false, {}},
      {"the app,G1", 1, true, {"G1"}},
      {"", 1, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.help + " @" + std::to_string(c.position));
    bool found = false;
    EXPECT_EQ(Tokens(c.help, c.position, &found), c.tokens);
    EXPECT_EQ(found, c.found);
  }
  EXPECT_EQ(ApplicationHelp(help), "the app");
  EXPECT_EQ(ApplicationHelp("no comma"), "no comma");
}

TEST(HelpTextWalkTest, EnumerationEntriesEndAtTheFirstWithoutAValue) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  // Entries read before the stop are kept: in "A(1) B C(3)" B has no value, so A is given and C is
  // not reached. A missing bracket, as in "A(10", or an empty value gives no entry. Values stay
  // text, sign included.
  const struct {
    const char* enumeration;
    Entries entries;
  } cases[] = {
      {"LOW(1) HIGH(2)", {{"LOW", "1"}, {"HIGH", "2"}}},
      {"A(1) B C(3)", {{"A", "1"}}},
      {"A(1)  B(2)", {{"A", "1"}}},  // one blank between entries
      {"A(10", {}},
      {"A() B(2)", {}},
      {"", {}},
      {"ON(-1)", {{"ON", "-1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.enumeration);
    EnumerationEntries walk(c.enumeration);
    Entries entries;
    std::string_view name, value;
    while (walk.next(&name, &value)) entries.emplace_back(name, value);
    EXPECT_EQ(entries, c.entries);
  }
}

// The column names the group's help and each attribute's; a help text that ends early
// ends the column there, traced, and nothing is read past it.
TEST(HelpTextWalkTest, TheHelpColumnEndsWhereItsSegmentDoes) {
  // The same for every help text; the application's own help follows as the value of ^APPLICATION.
  const std::vector<std::string> head{"//",      "entr HIDDEN", "name APPG100.ZEVHELP", "affi AFF", "colu ZEVHELP",
                                      "type 3",  "opgr 0",      "cost 9",               "vali ^APPLICATION"};
  // An attribute takes three tokens: name, help and enumerations. Without the help its name is not
  // written either; without the enumerations both are, and the warning still comes. A group name
  // without help counts as no help for the group.
  const struct {
    const char* help;
    std::vector<std::string> tail;  // after the head and the application's help
    const char* trace;
  } cases[] = {
      {"app,G1,gh,A,ah, ,B,bh,ENUM{X(1)}:;",
       {"vali ^ATTRGROUP[G1]", "vale \"gh\"", "vali A", "vale \"ah\"", "vali B", "vale \"bh\""},
       nullptr},
      {"app", {}, "Warning: no help for attribute group 1 of <APPG100>"},
      {"app,G1:;", {}, "Warning: no help for attribute group 1 of <APPG100>"},
      {"app,G1,gh,A:;", {"vali ^ATTRGROUP[G1]", "vale \"gh\""},
       "Warning: help of <APPG100> ends before the help of attribute <A>"},
      {"app,G1,gh,A,ah:;", {"vali ^ATTRGROUP[G1]", "vale \"gh\"", "vali A", "vale \"ah\""},
       "Warning: help of <APPG100> ends before the enumerations of attribute <A>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.help);
    // A fresh capture for each case, so a warning from one cannot satisfy the next.
    TraceCapture trace("*=0x80");
    std::vector<std::string> expected = head;
    expected.push_back("vale \"" + std::string(ApplicationHelp(c.help)) + "\"");
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(AttributeHelpColumn(c.help, 1, "APPG100", "AFF"), expected);
    // A complete help text must leave the trace empty.
    if (c.trace != nullptr)
      EXPECT_TRUE(trace.contains(c.trace)) << trace.take();
    else
      EXPECT_EQ(trace.take(), "");
  }
}

}  // namespace
