/*
 * Counts the failed parts of the GoogleTest result current at the call, so that a count before the
 * fork and one at the child's end give the child's exit status.
 */
#include "forked_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Where GoogleTest records a check made now.
const ::testing::TestResult& CurrentResult() {
  const ::testing::UnitTest* unitTest = ::testing::UnitTest::GetInstance();
  // The test is asked first: its suite is current too while it runs, but holds only the checks
  // made outside its tests.
  if (const ::testing::TestInfo* test = unitTest->current_test_info(); test != nullptr) return *test->result();
  if (const ::testing::TestSuite* suite = unitTest->current_test_suite(); suite != nullptr)
    return suite->ad_hoc_test_result();
  return unitTest->ad_hoc_test_result();
}

}  // namespace

int FailedChecks() {
  const ::testing::TestResult& result = CurrentResult();
  int failed = 0;
  for (int i = 0; i < result.total_part_count(); ++i) failed += result.GetTestPartResult(i).failed() ? 1 : 0;
  return failed;
}

void ExitWithChecksSince(int failedBefore) {
  std::fflush(stdout);
  // With 2 failures before the fork, 3 now end the child with 1, and 2 with 0.
  std::exit(FailedChecks() > failedBefore ? 1 : 0);
}
