// The buffer path of the file and socket servers: a buffer in each state, the
// row's filters, the hand-over of an internal output group's unchanged record,
// the summary of a summary source, and a buffer that claims more than its entry
// holds. Routing and summaries are recorded at their seams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io_buffer.h"
#include "io_entry.h"
#include "parsed_application.h"
#include "record_paths.h"
#include "routine_overrides.h"
#include "source_entry.h"
#include "source_states.h"
#include "summary_block.h"
#include "table_entry.h"
#include "trace_capture.h"
#include "zev0/storage.h"

namespace {

// The trace text expected in ALengthBeyondTheRecordLengthIsCutToIt spells this value out as 64, so
// the two have to change together.
constexpr int32_t kRecordLength = 64;

// What reached the routing and summary seams.
std::vector<std::string> routed;
std::vector<SourceEntry*> summarised;

// Copies the bytes by the given length instead of keeping the pointer: the next fill() overwrites
// the buffer, and a kept pointer would then show the wrong record.
void RecordRoute(DPAB*, SourceEntry*, InternalRoutingBlock*, const char* record, int32_t length) {
  routed.emplace_back(record, static_cast<size_t>(length));
}
// Notes only which source was summarised, so a test can count the calls while no summary array is
// touched.
void RecordSummary(SourceEntry* source) { summarised.push_back(source); }

// An I/O entry of the source with one buffer of kRecordLength bytes.
class InputBuffer {
 public:
  // The header and the record area are one storage block, zeroed so that no test starts from
  // leftover bytes. The buffer is not linked into entry_, which is why the tests pass both to the
  // call. The source may be null when only the buffer is wanted.
  explicit InputBuffer(SourceEntry* source) {
    entry_.Source = source;
    entry_.RecordLength = kRecordLength;
    buffer_ = static_cast<IObuffer*>(ZEV0_GetStorage(static_cast<int32_t>(sizeof(IObuffer)) + kRecordLength));
    std::memset(buffer_, 0, sizeof(IObuffer) + kRecordLength);
  }
  ~InputBuffer() { ZEV0_FreeStorage(&buffer_); }

  // Puts the record into the buffer in that state, with that length (default: the record's).
  IObuffer* fill(const std::string& record, int32_t state, int32_t length = -1) {
    // At most kRecordLength bytes are copied, and the bytes an earlier, longer record left behind
    // a shorter one stay in place. DataLength alone marks where the record ends.
    std::memcpy(buffer_->Data(), record.data(), std::min<size_t>(record.size(), kRecordLength));
    // The length is stored unchecked, so a test can claim more than the buffer holds. Any negative
    // value stands for the record's own size.
    buffer_->DataLength = length >= 0 ? length : static_cast<int32_t>(record.size());
    buffer_->State = state;
    return buffer_;
  }
  IOEntry* entry() { return &entry_; }
  IObuffer* buffer() { return buffer_; }

 private:
  IOEntry entry_{};
  IObuffer* buffer_;
};

class BufferPathTest : public ::testing::Test {
 protected:
  // The two lists are globals that outlive a test, so they are emptied first; otherwise a record
  // routed in one test would show up in the next one's comparison.
  void SetUp() override {
    routed.clear();
    summarised.clear();
    overrides_.routines().dispatchInternalOutput = RecordRoute;
    overrides_.routines().updateSummaryDataArray = RecordSummary;
  }
  RoutineOverrides overrides_;
};

TEST_F(BufferPathTest, OnlyABufferOfValidDataMakesARow) {
  ParsedApplication parsed({"//APPL Abc", "//NAME Grp P 60", "//ATTRIBUTES ';'", "A D 8", "N G 100"});
  SourceEntry* source = parsed.source();
  InputBuffer input(source);
  // An ASSERT, because the loop below needs the values of this row: after each refused buffer the
  // source must still hold A='first' and N=1, which proves that "second;2" was never split.
  ASSERT_EQ(ZEVP_MoveDataFromBufferToAttr(parsed.anchor(), input.entry(), input.fill("first;1", ZEVP_ValidData)), 1);
  for (int32_t state : {ZEVP_NoStatus, ZEVP_NotInUse, ZEVP_Allocated}) {
    SCOPED_TRACE(BufferStateString[state]);
    TraceCapture trace("*=0x80");
    EXPECT_EQ(ZEVP_MoveDataFromBufferToAttr(parsed.anchor(), input.entry(), input.fill("second;2", state)), 0);
    EXPECT_TRUE(trace.contains("*** Logic error. Buffer @")) << trace.take();
    EXPECT_EQ(input.buffer()->State, ZEVP_NotInUse);
    EXPECT_EQ(input.buffer()->DataLength, 0);
    EXPECT_EQ(ValuesOf(source), (std::vector<std::string>{"A='first'", "N=1"}));
  }
  EXPECT_EQ(input.buffer()->State, ZEVP_NotInUse);
}

// The filter is strict: 6 and 70 pass, 5 does not. The group is neither an internal output group
// nor given a summary, so both seams must stay unused even for the rows that pass.
TEST_F(BufferPathTest, TheRowIsFilteredAndTheBufferFreedEitherWay) {
  ParsedApplication parsed({"//APPL Abc", "//NAME Grp P 60", "//ATTRIBUTES ';'", "A D 8", "N G 100 +FILTER={NUMBER>(0,5)}"});
  SourceEntry* source = parsed.source();
  InputBuffer input(source);
  struct Row {
    const char* record;
    int passes;
  };
  for (Row row : {Row{"a;6", 1}, Row{"b;5", 0}, Row{"c;70", 1}}) {
    SCOPED_TRACE(row.record);
    EXPECT_EQ(ZEVP_MoveDataFromBufferToAttr(parsed.anchor(), input.entry(), input.fill(row.record, ZEVP_ValidData)),
              row.passes);
    EXPECT_EQ(input.buffer()->State, ZEVP_NotInUse);
    EXPECT_EQ(input.buffer()->DataLength, 0);
  }
  EXPECT_EQ(routed, std::vector<std::string>{});
  EXPECT_EQ(summarised, std::vector<SourceEntry*>{});
}

TEST_F(BufferPathTest, AnInternalOutputGroupHandsOnTheUnchangedRecordOfRowsThatPass) {
  ParsedApplication parsed({"//APPL Abc", "//NAME Out P 60", "//INTERNAL OUTPUT Route", "//ATTRIBUTES ';'", "A D 8",
                            "N G 100 +FILTER={NUMBER>(0,5)}", "//NAME In P 60", "//INTERNAL INPUT Route",
                            "//ATTRIBUTES ';'", "X D 8"});
  SourceEntry* source = parsed.source();
  InputBuffer input(source);
  EXPECT_EQ(ZEVP_MoveDataFromBufferToAttr(parsed.anchor(), input.entry(), input.fill("pass;6", ZEVP_ValidData)), 1);
  EXPECT_EQ(ZEVP_MoveDataFromBufferToAttr(parsed.anchor(), input.entry(), input.fill("fail;5", ZEVP_ValidData)), 0);
  // The routed text still has its delimiter, so it is the record itself and not one rebuilt from
  // the attributes.
  EXPECT_EQ(routed, std::vector<std::string>{"pass;6"});
  // The refused row's values are in the source all the same: the split comes before the filter,
  // and a refusal does not undo it.
  EXPECT_EQ(ValuesOf(source), (std::vector<std::string>{"A='fail'", "N=5"}));
}

// Once the source has a summary, the split passes over the first three attributes. "a;6" therefore
// goes to A and N, not to S1 and S2, and S1 to S3 stay without a value.
TEST_F(BufferPathTest, ASummarySourceAddsRowsThatPassAndReadsNoSummaryAttributeFromTheRecord) {
  ParsedApplication parsed({"//APPL Abc", "//NAME Grp P 60", "//ATTRIBUTES ';'", "S1 D 4", "S2 D 4", "S3 D 4",
                            "A D 8", "N G 100 +FILTER={NUMBER>(0,5)}"});
  SourceEntry* source = parsed.source();
  // A block of the summary's own; the release frees it.
  source->Summary = ZEVP_CreateSummaryManagementBlock(60, 0);
  InputBuffer input(source);
  EXPECT_EQ(ZEVP_MoveDataFromBufferToAttr(parsed.anchor(), input.entry(), input.fill("a;6", ZEVP_ValidData)), 1);
  EXPECT_EQ(ValuesOf(source), (std::vector<std::string>{"S1 -", "S2 -", "S3 -", "A='a'", "N=6"}));
  EXPECT_EQ(ZEVP_MoveDataFromBufferToAttr(parsed.anchor(), input.entry(), input.fill("b;1", ZEVP_ValidData)), 0);
  // One entry for two rows: "a;6" reaches the summary, while "b;1" fails the filter before it gets
  // there.
  EXPECT_EQ(summarised, std::vector<SourceEntry*>{source});
}

// The buffer claims 1064 bytes but holds 64. The attribute is 200 wide on purpose: its own width
// would let bytes from behind the record through, so a value of exactly 64 characters shows that
// the cut comes from the record length.
TEST_F(BufferPathTest, ALengthBeyondTheRecordLengthIsCutToIt) {
  ParsedApplication parsed({"//APPL Abc", "//NAME Grp P 60", "//ATTRIBUTES ';'", "A R 200"});
  SourceEntry* source = parsed.source();
  InputBuffer input(source);
  std::string record(kRecordLength, 'r');
  TraceCapture trace("*=0x80");
  EXPECT_EQ(ZEVP_MoveDataFromBufferToAttr(parsed.anchor(), input.entry(),
                                          input.fill(record, ZEVP_ValidData, kRecordLength + 1000)),
            1);
  EXPECT_EQ(ValuesOf(source), std::vector<std::string>{"A='" + record + "'"});
  EXPECT_TRUE(trace.contains("more than the record length 64")) << trace.take();
}

// The call gets the separate, zeroed entry and a null anchor; input only supplies the buffer. Even
// without a source the buffer must come back as not in use, ready for another record.
TEST_F(BufferPathTest, AHolderWithoutSourceMakesNoRow) {
  IOEntry entry{};
  InputBuffer input(nullptr);
  TraceCapture trace("*=0x80");
  EXPECT_EQ(ZEVP_MoveDataFromBufferToAttr(nullptr, &entry, input.fill("a", ZEVP_ValidData)), 0);
  EXPECT_EQ(input.buffer()->State, ZEVP_NotInUse);
}

}  // namespace
