// Rows of the agent's action log copied to the operations log of the framework stand-in.
#include "action_opt_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "raf_driver.h"
#include "trace_capture.h"

namespace {

// The action log's row, field by field, blank-padded.
struct ActionRow {
  std::string type = "AUTOMATION";
  std::string owner = "Sit_A";
  std::string node = "hostA:APL00";
  std::string name = "restart";
  std::string parms = "-now";
  std::string status = "SUCCESS";
  std::string result;
  int32_t actionID = 7;

  // Builds the row by column position: longer texts are cut and shorter ones filled with blanks.
  // The text columns add up to 1744 bytes and the number adds 4, giving 1748. The order and widths
  // must match the layout processOptLog() reads.
  std::string bytes() const {
    std::string row;
    for (const auto& [text, width] : std::vector<std::pair<std::string, size_t>>{
             {"origin", 32}, {type, 16}, {owner, 64}, {node, 32}, {name, 256}, {parms, 1024}, {status, 64},
             {result, 256}}) {
      std::string field = text.substr(0, width);
      row += field + std::string(width - field.size(), ' ');
    }
    // The number goes in as its four raw bytes in the machine's own order, not as digits, so the
    // reader must copy it out the same way.
    row.append(reinterpret_cast<const char*>(&actionID), sizeof actionID);
    return row;
  }
};

// Taking the log also empties it, so each call returns only the entries its own row produced.
std::vector<std::string> Logged(const std::string& row) {
  processOptLog(row.data(), static_cast<int>(row.size()));
  std::vector<std::string> texts;
  for (const raf::LogEntry& entry : raf::TakeOperationsLog()) {
    EXPECT_EQ(entry.recordType, "DVACTION");
    EXPECT_EQ(entry.productCode, "DV");
    texts.push_back(entry.text);
  }
  return texts;
}

TEST(ActionOptLogTest, ARowWithoutResultWritesOneEntryAndOneWithAResultTwo) {
  ActionRow row;
  ASSERT_EQ(static_cast<int>(row.bytes().size()), kActionLogRowSize);
  EXPECT_EQ(Logged(row.bytes()), std::vector<std::string>{"7 Sit_A hostA:APL00 STATUS=SUCCESS restart -now"});

  row.result = "exit code 3";
  row.actionID = -2;
  // The result is written at its full column width with the trailing blanks kept: 11 characters
  // and 245 blanks.
  EXPECT_EQ(Logged(row.bytes()), (std::vector<std::string>{"-2 Sit_A hostA:APL00 STATUS=SUCCESS restart -now",
                                                           "-2 exit code 3" + std::string(256 - 11, ' ')}));

  // The text starts at offset 31, the last position that still counts. The leading blanks are
  // dropped from the entry, and the 221 blanks after the text stay.
  row.result = std::string(31, ' ') + "late";
  EXPECT_EQ(Logged(row.bytes()).at(1), "-2 late" + std::string(256 - 35, ' ')) << "starts among the first 32";
  // At offset 32 the text starts too late, so the row is treated as having no result and gives one
  // entry.
  row.result = std::string(32, ' ') + "too late";
  EXPECT_EQ(Logged(row.bytes()).size(), 1u);
}

// The fault: every field was cut into one shared buffer, so the entry held one field
// five times, and the limits let a field of full width run into the next one.
TEST(ActionOptLogTest, RegressionFieldsOfFullWidthStayWithinTheirColumns) {
  ActionRow row;
  // Full fields leave no blank between neighbouring columns, so a reader looking for a blank would
  // run from the owner into the node; only the column widths separate them.
  row.owner = std::string(64, 'o');
  row.node = std::string(32, 'n');
  row.name = std::string(256, 'a');
  row.parms = std::string(1024, 'p');
  row.status = std::string(64, 's');
  row.result = std::string(256, 'r');
  std::vector<std::string> texts = Logged(row.bytes());
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "7 " + row.owner + " " + row.node + " STATUS=" + row.status + " " + row.name + " " + row.parms);
  EXPECT_EQ(texts[1], "7 " + row.result);
}

TEST(ActionOptLogTest, AMissingOrShortRowWritesNothing) {
  TraceCapture capture("*=0x80");
  processOptLog(nullptr, kActionLogRowSize);
  EXPECT_TRUE(capture.contains("Error: data was NULL."));
  // One byte short cuts into the action number at the end of the row, so the whole row is refused
  // and no partial entry is written.
  std::string shortRow = ActionRow().bytes().substr(0, kActionLogRowSize - 1);
  processOptLog(shortRow.data(), static_cast<int>(shortRow.size()));
  EXPECT_TRUE(capture.contains("is shorter than its layout"));
  EXPECT_TRUE(raf::TakeOperationsLog().empty());
}

}  // namespace
