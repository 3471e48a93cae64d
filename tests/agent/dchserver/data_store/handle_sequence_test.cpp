/*
 * Checks the making of handles: a counter is raised before each one and added to a base in 32-bit
 * arithmetic, and the sums 0 and 0xFFFFFFFF are passed over. One test supplies base and counter,
 * the other lets the process take its base from the clock.
 */
#include "handle_sequence.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "manual_clock.h"

namespace {

TEST(HandleSequenceTest, HandlesFollowTheBaseAndSkipTheNoHandleValues) {
  struct Case {
    const char* name;
    uint32_t base;
    uint32_t counter;
    std::vector<uint32_t> expected;
  };
  // From base 0xFFFF0000 and counter 0xFFFD the sums run 0xFFFFFFFE, 0xFFFFFFFF, 0, 1, 2, and the
  // second and third are skipped.
  const Case cases[] = {
      {"counts up from base + 1", 0x12340000, 0, {0x12340001, 0x12340002, 0x12340003}},
      {"a zero base never gives 0", 0, 0, {1, 2}},
      {"wraps past 0xFFFFFFFF and 0", 0xFFFF0000, 0xFFFD, {0xFFFFFFFE, 1, 2}},
      {"the counter wraps too", 0x00010000, 0xFFFFFFFE, {0xFFFF, 0x10000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandleSequence sequence(c.base, c.counter);
    for (uint32_t expected : c.expected) EXPECT_EQ(sequence.next(), expected);
  }
}

// The shift drops the upper half of the time: 0x5F5E1234 becomes 0x12340000.
TEST(HandleSequenceTest, ProcessBaseIsTheStartTimeShiftedBy16Bits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the base is taken once per process
  EXPECT_EXIT(
      {
        ManualClock clock(0x5F5E1234);
        bool ok = DCH_NextHandle() == 0x12340001u && DCH_NextHandle() == 0x12340002u;
        clock.advance(100);  // the base stays
        ok = ok && DCH_NextHandle() == 0x12340003u;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
