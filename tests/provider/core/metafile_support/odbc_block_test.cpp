// The blocks of //ODBC statements on the anchor's list (the statement itself is
// tested with the metafile's group statements).
#include "odbc_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bare_anchor.h"
#include "stdout_capture.h"

namespace {

// Renders each block as type, colon, data source name in list order, so one comparison covers both
// content and order.
std::vector<std::string> Names(DPAB* anchor) {
  std::vector<std::string> names;
  for (OMB* block = anchor->ombs; block != nullptr; block = block->next)
    names.push_back(std::string(1, block->Type) + ":" + block->DataSourceName);
  return names;
}

TEST(OdbcBlockTest, BlocksJoinTheListInOrderAndLeaveItFromAnyPlace) {
  // Releases the head, the middle and the tail in turn, each from a fresh list of three.
  for (int released = 0; released < 3; ++released) {
    SCOPED_TRACE(released);
    BareAnchor anchor;
    // The type is taken from its first letter in either case: "input" gives I, "o" gives O. The
    // name is what follows the first '=', so "dsn=b=c" gives "b=c", and "x=d" shows that the
    // keyword before it is not checked.
    OMB* blocks[] = {ZEVP_InitializeOMB(anchor.get(), "input", "DSN=a"),
                     ZEVP_InitializeOMB(anchor.get(), "o", "dsn=b=c"),
                     ZEVP_InitializeOMB(anchor.get(), "I", "x=d")};
    ASSERT_EQ(Names(anchor.get()), (std::vector<std::string>{"I:a", "O:b=c", "I:d"}));
    ZEVP_ReleaseOMB(anchor.get(), blocks[released]);
    std::vector<std::string> left = {"I:a", "O:b=c", "I:d"};
    left.erase(left.begin() + released);
    EXPECT_EQ(Names(anchor.get()), left);
    // The two blocks left must still be linked properly for their release to empty the list.
    for (int n = 0; n < 3; ++n)
      if (n != released) ZEVP_ReleaseOMB(anchor.get(), blocks[n]);
    EXPECT_EQ(anchor->ombs, nullptr);
  }
}

TEST(OdbcBlockTest, RefusedStatementsShowTheirMessageAndMakeNoBlock) {
  // With both arguments null the data source message appears, so the operand is checked before the
  // type. A null type is shown as a blank, and "orders" is refused because it has no '='.
  struct Case {
    const char* type;
    const char* operand;
    const char* message;
  } cases[] = {
      {"x", "DSN=a", "ZEVPV97E Specification Error: Invalid ODBC type or not specified. x"},
      {nullptr, "DSN=a", "ZEVPV97E Specification Error: Invalid ODBC type or not specified.  "},
      {"I", nullptr, "ZEVPV98E Specification Error: ODBC Data Source Name required."},
      {"I", "orders", "ZEVPV98E Specification Error: ODBC Data Source Name required."},
      {nullptr, nullptr, "ZEVPV98E Specification Error: ODBC Data Source Name required."},
  };
  BareAnchor anchor;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A new capture for each case proves that exactly one message is shown.
    StdoutCapture output;
    EXPECT_EQ(ZEVP_InitializeOMB(anchor.get(), c.type, c.operand), nullptr);
    EXPECT_EQ(output.takeLines(), std::vector<std::string>{c.message});
  }
  EXPECT_EQ(anchor->ombs, nullptr);
  // Releasing a null block must be harmless, with or without an anchor.
  ZEVP_ReleaseOMB(anchor.get(), nullptr);
  ZEVP_ReleaseOMB(nullptr, nullptr);
}

}  // namespace
