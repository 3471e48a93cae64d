// The data-provider log on its own: the catalogue, the formatting of a message
// with its inserts, what is kept by product setting, the batch log, and numbers
// outside the catalogue. The road of a log row to the agent is in
// dch_client_routine_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bare_anchor.h"
#include "data_provider_run.h"
#include "dp_log.h"
#include "prodspec_directory.h"
#include "run_in_child.h"
#include "scratch_directory.h"
#include "stdout_capture.h"
#include "trace_capture.h"
#include "zev0/prodspec.h"

namespace {

// Slots past the given inserts stay null because the array is zero-filled, and inserts beyond
// ZEVP_DP_LOG_INSERTS are dropped. The array holds the caller's pointers, so their strings must
// live until the call returns.
std::string Format(const char* message, std::vector<const char*> given) {
  const char* inserts[ZEVP_DP_LOG_INSERTS] = {};
  for (size_t i = 0; i < given.size() && i < ZEVP_DP_LOG_INSERTS; ++i) inserts[i] = given[i];
  char out[ZEVP_DP_LOG_TEXT_SIZE];
  ZEVP_FormatDPlogText(message, inserts, out, sizeof out);
  return out;
}

TEST(DPlogTextTest, EachAtSignTakesTheNextInsertAndAMissingOneShowsAQuestionMark) {
  struct Case {
    const char* message;
    std::vector<const char*> inserts;
    const char* expected;
  };
  // A null insert and an absent one both show as "?", while an empty string is a real insert and
  // shows as nothing. With {"a.log"}, the first at sign takes slot 0 and the second finds slot 1
  // null, which gives "a.log" and "?". A sixth at sign has no slot at all, so it stays as it is. A
  // control byte becomes four characters, for example byte 0x1b becomes \x1B with upper-case
  // digits.
  const Case cases[] = {
      {"DP ready", {}, "DP ready"},
      {"File @ for group @.", {"a.log"}, "File a.log for group ?."},
      {"File @ for group @.", {nullptr, "Grp"}, "File ? for group Grp."},
      {"@ and @", {"x@y", "z"}, "x@y and z"},  // an inserted at sign is not replaced
      {"@@@@@@", {"1", "2", "3", "4", "5"}, "12345@"},  // five inserts at most
      {"@", {""}, ""},
      {"File @ for group @.", {"a\x1b[2J.log", "G\r\n\x7f"}, "File a\\x1B[2J.log for group G\\x0D\\x0A\\x7F."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Format(c.message, c.inserts), c.expected);
  }
}

TEST(DPlogTextTest, ALongInsertIsCutToTheBuffer) {
  // The insert alone is twice the buffer, so after "begin " the x's fill the rest and " end" is
  // lost. One byte is kept for the terminating null, hence the size minus 1.
  std::string longInsert(2 * ZEVP_DP_LOG_TEXT_SIZE, 'x');
  std::string text = Format("begin @ end", {longInsert.c_str()});
  EXPECT_EQ(text.size(), ZEVP_DP_LOG_TEXT_SIZE - 1);
  EXPECT_EQ(text.substr(0, 7), "begin x");
}

// The categories by number, as the catalogue lays them out in ranges.
std::string CategoryOf(int number) {
  struct Range {
    int first, last;
    const char* category;
  };
  // Both ends of a range are inclusive, and the ranges follow one another from 0 to 114 without a
  // gap. A message added to the catalogue needs its number covered here too, or the lookup falls
  // through to the empty string.
  static const Range ranges[] = {
      {0, 3, "SYSTEM"},     {4, 11, "INFO"},      {12, 12, "WARNING"},  {13, 15, "INFO"},     {16, 17, "SYSTEM"},
      {18, 20, "INFO"},     {21, 21, "SOCKCOMM"}, {22, 23, "ERROR"},    {24, 24, "SOCKCOMM"}, {25, 26, "APICOMM"},
      {27, 28, "APIINFO"},  {29, 30, "ERROR"},    {31, 32, "SOCKCOMM"}, {33, 35, "APIINFO"},  {36, 36, "SYSTEM"},
      {37, 38, "ERROR"},    {39, 39, "SYSTEM"},   {40, 41, "METACOMM"}, {42, 42, "METAINFO"}, {43, 43, "SYSTEM"},
      {44, 45, "METAINFO"}, {46, 46, "ERROR"},    {47, 47, "METACOMM"}, {48, 48, "SYSTEM"},   {49, 49, "ERROR"},
      {50, 50, "METACOMM"}, {51, 51, "ERROR"},    {52, 52, "METACOMM"}, {53, 54, "ERROR"},    {55, 55, "SYSTEM"},
      {56, 56, "ERROR"},    {57, 57, "INFO"},     {58, 58, "ERROR"},    {59, 59, "SYSTEM"},   {60, 62, "ACTINFO"},
      {63, 63, "ERROR"},    {64, 66, "ACTINFO"},  {67, 69, "INFO"},     {70, 71, "SYSTEM"},   {72, 73, "APPCINFO"},
      {74, 74, "SOCKCOMM"}, {75, 76, "INFO"},     {77, 77, "SYSTEM"},   {78, 79, "INFO"},     {80, 81, "SYSTEM"},
      {82, 100, "INFO"},    {101, 101, "SYSTEM"}, {102, 102, "SNMPINFO"}, {103, 104, "SYSTEM"}, {105, 105, "ERROR"},
      {106, 107, "SNMPINFO"}, {108, 109, "SYSTEM"}, {110, 113, "SNMPINFO"}, {114, 114, "INFO"}};
  for (const Range& range : ranges)
    if (number >= range.first && number <= range.last) return range.category;
  return "";
}

TEST(DPlogCatalogueTest, EveryNumberHasItsCategoryInNineCharacters) {
  for (int number = 0; number < ZEVP_DP_LOG_MESSAGE_COUNT; ++number) {
    SCOPED_TRACE(number);
    const char* text = ZEVP_DPlogTemplate(number);
    ASSERT_NE(text, nullptr);
    // The length is capped at the template's own, so a template shorter than the category field
    // fails the size check below instead of being read past its end.
    std::string category(text, std::min<size_t>(std::strlen(text), ZEVP_DP_LOG_CATEGORY_WIDTH));
    ASSERT_EQ(category.size(), static_cast<size_t>(ZEVP_DP_LOG_CATEGORY_WIDTH));
    // The name ends at the first blank. Number 12 has "WARNING" and two blanks: the blank is found
    // at 7, the name is the first 7 characters, and from there on only blanks may follow.
    EXPECT_EQ(category.substr(0, category.find(' ')), CategoryOf(number));
    EXPECT_EQ(category.find_first_not_of(' ', category.find(' ')), std::string::npos) << "blank padded";
  }
  // The valid numbers run from 0 to the count minus 1, so the count itself is the first one
  // refused.
  EXPECT_EQ(ZEVP_DPlogTemplate(-1), nullptr);
  EXPECT_EQ(ZEVP_DPlogTemplate(ZEVP_DP_LOG_MESSAGE_COUNT), nullptr);
  // The message text starts right after the nine category characters: "SYSTEM" and three blanks,
  // then "DP ready". Number 114 has a category and no text.
  EXPECT_STREQ(ZEVP_DPlogTemplate(0), "SYSTEM   DP ready");
  EXPECT_STREQ(ZEVP_DPlogTemplate(114), "INFO     ");
}

// A SYSTEM message goes to standard output: a peer's name in it cannot move the
// cursor or rewrite the terminal.
TEST(DPlogSendTest, ASystemMessageShowsTheControlBytesOfItsInsertsEscaped) {
  BareAnchor anchor;
  const char* inserts[ZEVP_DP_LOG_INSERTS] = {"in\x1b]0;owned\x07.log"};
  StdoutCapture out;
  // Number 17 lies in the SYSTEM range 16 to 17. The message is dispatched directly, since sending
  // alone prints nothing; the printed line leaves the category out.
  ZEVP_DispatchDPlogMessage(anchor.get(), 17, inserts, nullptr);
  EXPECT_EQ(out.takeLines(), std::vector<std::string>{"Monitoring for file in\\x1B]0;owned\\x07.log completed."});
}

TEST(DPlogSendTest, ANumberOutsideTheCatalogueIsRefused) {
  BareAnchor anchor;
  TraceCapture trace("*=0x80");
  // These are the numbers just below and just above the catalogue, 0 to 114, and one far outside
  // it.
  for (int number : {-1, 115, 1000}) ZEVP_SendDPlogMessage(anchor.get(), number, "x");
  EXPECT_EQ(trace.count("*****Invalid DP log message number"), 3);
  EXPECT_FALSE(zevp::DPlogQueued(anchor.get()));
}

TEST(DPlogSendTest, MessagesAreKeptOnlyWhileTheProductEnablesTheLog) {
  // A product of its own, which gives item 15 no default.
  const std::vector<std::string> ownProduct = {
      "PRODUCT_CODE=AB",      "NODE_TYPE=AB",     "AGENT_AFF_NAME=AFF_DORVANE", "SUBNODE_AFF_NAME=AFF_DORVANE_DATA",
      "DP_TO_START=FILE",     "DCH_PORT_NUMBER=2020", "DP_PORT_OFFSET=5",       "INITCNFG_FILE_NAME=ABCNFG",
      "ZEVATBLS_FILE_NAME=ABTBLS"};
  // A null line leaves the setting out of the product file altogether.
  const std::pair<const char*, bool> cases[] = {
      {nullptr, false}, {"ENABLE_DPLOG=N", false}, {"ENABLE_DPLOG=no thanks", false}, {"ENABLE_DPLOG=Y", true}};
  for (const auto& [line, kept] : cases) {
    SCOPED_TRACE(line != nullptr ? line : "not given");
    // The product settings are read through calls that take no anchor, so they belong to the
    // process; a child for each case keeps them from reaching the next. The init-captures are
    // there because C++17 lambdas cannot capture structured bindings by name.
    RunInChild([&ownProduct, line = line, kept = kept] {
      ProdSpecDirectory directory;
      std::vector<std::string> lines = ownProduct;
      if (line != nullptr) lines.push_back(line);
      UseProductSpec(directory, lines);
      ASSERT_TRUE(ZEV0_InitializeProductSpec());
      BareAnchor anchor;
      std::vector<std::string> printed;
      {
        StdoutCapture out;
        // Number 0 is a SYSTEM message, the kind that reaches standard output once dispatched, so
        // an empty capture shows that sending does not dispatch it.
        ZEVP_SendDPlogMessage(anchor.get(), 0);
        printed = out.takeLines();
      }
      EXPECT_TRUE(printed.empty()) << "a sender prints nothing";
      EXPECT_EQ(ZEVP_DPlogEnabled(), kept);
      EXPECT_EQ(zevp::DPlogQueued(anchor.get()), kept);
    });
  }
}

TEST(DPlogSendTest, WithoutAnyAnchorAMessageIsDropped) {
  RunInChild([] {
    ProdSpecDirectory directory;
    // The log is enabled here, so the message is dropped for want of an anchor and not because of
    // the product setting.
    UseProductSpec(directory, {"ENABLE_DPLOG=Y"});
    ASSERT_TRUE(ZEV0_InitializeProductSpec());
    TraceCapture trace("*=0x80");
    ZEVP_SendDPlogMessage(nullptr, 0);
    EXPECT_TRUE(trace.contains("DP Log message not processed. Addressability not yet established"));
  });
}

TEST(DPlogBatchTest, InBatchModeEveryMessageIsALineOfTheBatchLogAndNothingIsQueued) {
  ScratchDirectory folder("zev_batch_log");
  std::string path = folder.file("batch.log");
  {
    BareAnchor anchor;
    anchor->batchMode = 1;
    ZEVP_OpenBatchLog(anchor.get(), path.c_str());
    StdoutCapture out;
    ZEVP_SendDPlogMessage(anchor.get(), 0);
    // Number 18 has two at signs and gets one insert, so the group shows as "?" in the line
    // expected below.
    ZEVP_SendDPlogMessage(nullptr, 18, "in.log");  // the batch log's anchor serves
    EXPECT_FALSE(zevp::DPlogQueued(anchor.get()));
    EXPECT_TRUE(out.takeLines().empty()) << "the batch log takes SYSTEM messages too";
    // The log must be closed before the file is read back, so that buffered lines are written, and
    // before the anchor it refers to goes out of scope.
    ZEVP_CloseBatchLog();
    EXPECT_EQ(anchor->batchLog, nullptr);
  }
  std::ifstream log(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "DP ready",
                       "File in.log does not exist. Monitoring delayed for attribute group ?, wait for file creation..."}));
}

TEST(DPlogBatchTest, ABatchLogThatCannotBeOpenedIsStandardOutput) {
  BareAnchor anchor;
  anchor->batchMode = 1;
  TraceCapture trace("*=0x80");
  StdoutCapture out;
  ZEVP_OpenBatchLog(anchor.get(), "/nonexistent/zev/batch.log");
  EXPECT_TRUE(trace.contains("Batch job log /nonexistent/zev/batch.log open failed. ErrorText <"));
  // Number 14 is an INFO message, so it appears on standard output because the batch log fell back
  // to it, not because of its category.
  ZEVP_SendDPlogMessage(anchor.get(), 14);
  EXPECT_EQ(out.takeLines(), std::vector<std::string>{"Shutdown command received."});
  ZEVP_CloseBatchLog();
}

}  // namespace
