// Rate attributes on the manual clock: the change, the change in percent and the
// change per second, their first sample, results beyond 32 bits, and previous
// values kept per key in key data groups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "attribute_entry.h"
#include "manual_clock.h"
#include "parsed_application.h"
#include "record_split.h"
#include "source_entry.h"

namespace {

struct Row {
  std::string record;
  int64_t secondsLater;  // before this row
  std::string value;     // of the rate attribute, as ValueOf writes it
};

// The rows of a case run in order through one parsed group, so each row is rated against what the
// rows before it left behind.
struct RateCase {
  const char* name;
  std::vector<std::string> group;  // //NAME, //ATTRIBUTES and the attributes
  std::vector<Row> rows;
};

// Every case gets its own clock and its own parsed application, so no previous value or time
// passes from one case to the next.
void RunRateCases(const std::vector<RateCase>& cases) {
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock;
    std::vector<std::string> metafile = {"//APPL Abc"};
    metafile.insert(metafile.end(), c.group.begin(), c.group.end());
    ParsedApplication parsed(metafile);
    SourceEntry* source = parsed.source();
    ASSERT_NE(source, nullptr);
    AttributeEntry* rate = AttributeNamed(source, "Rate");
    for (const Row& row : c.rows) {
      SCOPED_TRACE(row.record);
      clock.advance(row.secondsLater);
      // The split takes a writable buffer, so it works on a copy and the case stays as written.
      std::string record = row.record;
      ZEVP_MoveDataToAttr(source, record.data(), static_cast<int32_t>(record.size()), nullptr);
      EXPECT_EQ(ValueOf(rate), row.value);
    }
  }
}

const std::vector<std::string> Group(const char* rateType) {
  return {"//NAME Grp P 60", "//ATTRIBUTES ';'", std::string("Rate ") + rateType + " 2000000000"};
}

// A percentage is the change against the previous value: 200 to 250 is 50 * 100 / 200 = 25, and
// 200 to 199 is -0.5, which gives 0. From 1 to 2000000000 the result would be 199999999900, so it
// stops at 2147483647. Per second, 600 more after 10 seconds is 60.
TEST(RateAttributes, ChangePercentAndPerSecond) {
  RunRateCases({
      {"# up", Group("#"), {{"100", 0, "Rate=0"}, {"130", 0, "Rate=30"}}},
      {"# down", Group("#"), {{"130", 0, "Rate=0"}, {"100", 0, "Rate=-30"}}},
      {"% up", Group("%"), {{"200", 0, "Rate=0"}, {"250", 0, "Rate=25"}}},
      {"% half a percent down rounds to 0", Group("%"), {{"200", 0, "Rate=0"}, {"199", 0, "Rate=0"}}},
      {"% from 0 is 100", Group("%"), {{"0", 0, "Rate=100"}, {"5", 0, "Rate=100"}}},
      {"% beyond 32 bits is held to them", Group("%"), {{"1", 0, "Rate=0"}, {"2000000000", 0, "Rate=2147483647"}}},
      {"? per second", Group("?"), {{"1000", 0, "Rate=0"}, {"1600", 10, "Rate=60"}}},
      {"? within one second divides by 1", Group("?"), {{"1000", 5, "Rate=0"}, {"1600", 0, "Rate=600"}}},
  });
}

// In the second case A is seen at seconds 0 and 10 and B at 5 and 15, so both give 100 / 10 = 10.
// One time shared by the keys would give 100 / 5 = 20.
TEST(RateAttributes, KeyDataGroupsRateEachKeyAgainstItsOwnPreviousValue) {
  RunRateCases({
      {"# per key",
       {"//NAME Grp K 60", "//ATTRIBUTES ';'", "Host D 8 KEY", "Rate # 100000"},
       {{"A;100", 0, "Rate=0"}, {"B;500", 0, "Rate=0"}, {"A;130", 0, "Rate=30"}, {"B;400", 0, "Rate=-100"}}},
      {"? per key, each with its own previous time",
       {"//NAME Grp K 60", "//ATTRIBUTES ';'", "Host D 8 KEY", "Rate ? 100000"},
       {{"A;100", 0, "Rate=0"}, {"B;100", 5, "Rate=0"}, {"A;200", 5, "Rate=10"}, {"B;200", 5, "Rate=10"}}},
      {"two key attributes: a row matches only on both",
       {"//NAME Grp K 60", "//ATTRIBUTES ';'", "Host D 8 KEY", "Disk D 8 KEY", "Rate # 100000"},
       {{"A;d1;10", 0, "Rate=0"}, {"A;d2;50", 0, "Rate=0"}, {"A;d1;15", 0, "Rate=5"}, {"A;d2;45", 0, "Rate=-5"}}},
  });
}

// Five rows with three keys must leave three lists: a repeated key updates its list and keeps its
// place.
TEST(RateAttributes, KeyListsAreKeptOnePerKeyInOrderOfFirstAppearance) {
  ManualClock clock;
  ParsedApplication parsed({"//APPL Abc", "//NAME Grp K 60", "//ATTRIBUTES ';'", "Host D 8 KEY", "Rate # 100000"});
  SourceEntry* source = parsed.source();
  for (const char* row : {"A;1", "B;2", "A;3", "C;4", "B;5"}) {
    std::string record = row;
    ZEVP_MoveDataToAttr(source, record.data(), static_cast<int32_t>(record.size()), nullptr);
  }
  std::vector<std::string> keys;
  // Each entry on this chain heads a copied attribute list, and its first attribute is the key
  // Host, so ValueOf shows the key.
  for (const AttributeEntry* list = source->SavedRows; list != nullptr; list = list->NextCopiedList)
    keys.push_back(ValueOf(list));
  EXPECT_EQ(keys, (std::vector<std::string>{"Host='A'", "Host='B'", "Host='C'"}));
}

}  // namespace
