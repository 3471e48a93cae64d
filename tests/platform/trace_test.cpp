#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_directory.h"
#include "stdout_capture.h"
#include "trace_capture.h"
#include "trc1.h"

TRC_UNIT();

namespace {

TEST(TraceTest, ClassesFollowTheConfigurationOfTheUnit) {
  {
    TraceCapture capture("*=0x80 trace_test=0x11");
    EXPECT_TRUE(TRC_ON(TRC_DETAIL));
    EXPECT_TRUE(TRC_ON(TRC_UNIT_DETAIL));
    EXPECT_FALSE(TRC_ON(TRC_ERROR));
    TRC(TRC_DETAIL, "detail %d", 42);
    TRC(TRC_ERROR, "not written");
    std::string lines = capture.take();
    EXPECT_NE(lines.find("trace_test("), std::string::npos);
    EXPECT_NE(lines.find("detail 42"), std::string::npos);
    EXPECT_EQ(lines.find("not written"), std::string::npos);
  }
  {
    TraceCapture capture("*=0x40");
    EXPECT_FALSE(TRC_ON(TRC_DETAIL));
    TRC_ENTRY();
    EXPECT_NE(capture.take().find("Entry: TestBody"), std::string::npos);
  }
}

// With the trace unset, on standard error: a start's lines wait there until the start is
// past its checks, and go with a refusal; a start that traces much is written as it goes.
TEST(TraceTest, AStartsLinesAreHeldFromStandardErrorUntilReleasedOrDiscarded) {
  unsetenv("ZEV_TRACE");
  TRC1_Configure(nullptr);
  StdoutCapture standardError(STDERR_FILENO);

  TRC1_HoldStartLines();
  TRC(TRC_ERROR, "Error: held until released");
  EXPECT_TRUE(standardError.takeLines().empty());
  TRC1_ReleaseStartLines();
  std::vector<std::string> lines = standardError.takeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Error: held until released"), std::string::npos);
  TRC(TRC_ERROR, "Error: after the start");
  EXPECT_EQ(standardError.takeLines().size(), 1u);

  TRC1_HoldStartLines();
  TRC(TRC_ERROR, "Error: dropped with the refusal");
  TRC1_DiscardStartLines();
  TRC(TRC_ERROR, "Error: after the refusal");
  lines = standardError.takeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Error: after the refusal"), std::string::npos);

  TRC1_HoldStartLines();
  const std::string record(1000, 'x');
  for (int n = 0; n < 100; ++n) TRC(TRC_ERROR, "Error: %d %s", n, record.c_str());
  lines = standardError.takeLines();
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_NE(lines[0].find("Error: 0 x"), std::string::npos);
  EXPECT_NE(lines[99].find("Error: 99 x"), std::string::npos);
  TRC1_DiscardStartLines();
}

// A refusal that cannot name its cause points at the trace only where the trace keeps
// its error lines; else at the setting that keeps them. Set but empty, the trace is as
// unset: a start's lines are held, and a refusal drops them.
TEST(TraceTest, ARefusalPointsAtTheTraceOnlyWhereItKeepsTheErrors) {
  setenv("ZEV_TRACE", "", 1);
  TRC1_Configure(nullptr);
  StdoutCapture standardError(STDERR_FILENO);
  const std::string keptNowhere = "ZEV_TRACE='*=0x80' traces why";
  TRC1_HoldStartLines();
  TRC(TRC_ERROR, "Error: held");
  EXPECT_TRUE(standardError.takeLines().empty());
  EXPECT_EQ(TRC1_WhereTheCauseIs(), keptNowhere);
  TRC1_DiscardStartLines();
  EXPECT_EQ(TRC1_WhereTheCauseIs(), "the trace says why");
  unsetenv("ZEV_TRACE");

  const struct {
    const char* configuration;
    bool kept;
  } cases[] = {{"*=0x80", true}, {"*=0", false}, {"*=0x10", false}, {"*=0 dch_client=0x80", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configuration);
    TRC1_Configure(c.configuration);
    EXPECT_EQ(TRC1_WhereTheCauseIs(), c.kept ? "the trace says why" : keptNowhere);
  }
  TRC1_Configure(nullptr);
}

TEST(TraceTest, MalformedTokensAreSkipped) {
  TraceCapture capture("*=zz trace_test trace_test=0x10");
  EXPECT_TRUE(TRC_ON(TRC_DETAIL));
  EXPECT_FALSE(TRC_ON(TRC_ERROR));
}

TEST(TraceTest, WritesToTheNamedFile) {
  ScratchDirectory folder("zev_trace");
  std::string path = folder.file("trace_test.trc");
  TRC1_Configure(("*=0x10 >" + path).c_str());
  TRC(TRC_DETAIL, "to the file");
  TRC1_Configure(nullptr);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("to the file"), std::string::npos);
}

TEST(TraceTest, CaptureIsWholeLinesFromManyThreads) {
  TraceCapture capture("*=0x10");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) TRC(TRC_DETAIL, "thread %d line %d", t, i);
    });
  for (auto& thread : threads) thread.join();
  std::string lines = capture.take();
  std::istringstream in(lines);
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) EXPECT_NE(line.find("thread "), std::string::npos);
  EXPECT_EQ(count, 800);
}

// The fault: an empty text was found at the same place again and again, so the count
// never ended.
TEST(TraceTest, RegressionACaptureCountsATextAndAnEmptyTextCountsTheLines) {
  TraceCapture capture("*=0x10");
  TRC(TRC_DETAIL, "one row row");
  TRC(TRC_DETAIL, "two");
  TRC(TRC_DETAIL, "three row");
  EXPECT_EQ(capture.count("row"), 3);
  EXPECT_EQ(capture.count("row\n"), 2);
  EXPECT_EQ(capture.count(""), 3);
  EXPECT_EQ(capture.count("four"), 0);
}

}  // namespace
