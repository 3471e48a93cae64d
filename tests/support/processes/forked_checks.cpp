#include "forked_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int FailedChecksOfThisTest() {
  const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) failed += result->GetTestPartResult(i).failed() ? 1 : 0;
  return failed;
}

void ExitWithChecksSince(int failedBefore) {
  std::fflush(stdout);
  std::exit(FailedChecksOfThisTest() > failedBefore ? 1 : 0);
}
