// A road test of one data provider in a process of its own against the DCH host: the
// provider is ended in the tear-down with SIGTERM, which it must end cleanly from,
// with no sanitizer report, and its trace is shown when the test failed.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "data_provider_process.h"
#include "dch_road_fixture.h"

class ProviderProcessRoadTest : public DCHroadTest {
 protected:
  // type: a code of the type table, e.g. FILE.
  ProviderProcessRoadTest(const std::string& type, unsigned watchdogSeconds)
      : DCHroadTest(watchdogSeconds), provider_(type, port()) {}

  void TearDown() override {
    EXPECT_TRUE(provider_.terminate()) << "exit status 0 after SIGTERM";
    EXPECT_EQ(provider_.errorText().find("Sanitizer"), std::string::npos) << provider_.errorText();
    if (HasFailure()) std::cerr << "The data provider's trace:\n" << provider_.traceText();
    DCHroadTest::TearDown();
  }

  DataProviderProcess provider_;
};
