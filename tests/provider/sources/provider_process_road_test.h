// A road test of one data provider in a process of its own against the DCH host: the
// provider is ended in the tear-down with SIGTERM, which it must end cleanly from,
// with no sanitizer report and what checkEndedTrace asks of its trace, and its trace is
// shown when the test failed.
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
    checkEndedTrace(provider_.traceText());
    if (HasFailure()) std::cerr << "The data provider's trace:\n" << provider_.traceText();
    DCHroadTest::TearDown();
  }
  // What a test expects of the trace of the ended provider, beyond a clean end.
  virtual void checkEndedTrace(const std::string& /*trace*/) {}

  DataProviderProcess provider_;
};
