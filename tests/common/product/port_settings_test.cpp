// Every port setting is read the same way: unset or empty gives the standard port,
// decimal digits from 1 to 65535 give that port, anything else none, with the reason
// that names the setting; the product specification's DCH_PORT_NUMBER and
// DP_PORT_OFFSET take part where a setting falls back on them.
#include "zev0/port_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "prodspec_directory.h"
#include "run_in_child.h"
#include "zev/port_number.h"
#include "zev0/prodspec.h"

namespace {

// The standard port passed in is 7700, so a fallback shows as 7700 and a refusal as 0. Only null
// and "" fall back; a wrong text such as "abc" never does. "0080" gives 80, so leading zeros
// neither refuse the value nor make it octal, and the twenty nines check that a number too large
// for an integer is refused and does not wrap into the range.
TEST(PortSettingsTest, OnlyDecimalDigitsFromOneTo65535NameAPort) {
  const struct {
    const char* text;
    int port;
  } cases[] = {
      {nullptr, 7700}, {"", 7700},       {"1", 1},     {"65535", 65535}, {"0080", 80},  {"0", 0},
      {"65536", 0},    {"70000", 0},     {"abc", 0},   {"80x", 0},       {" 80", 0},    {"80 ", 0},
      {"+80", 0},      {"-1", 0},        {"0x50", 0},  {"1e3", 0},       {"99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
    EXPECT_EQ(zev::PortSettingFrom(c.text, 7700), c.port);
  }
}

TEST(PortSettingsTest, TheReasonNamesTheSettingAndShowsItsValueTamed) {
  EXPECT_EQ(zev::NoPortReason("ZEVA_DCH_PORT", "abc"), "ZEVA_DCH_PORT <abc> names no port (1 to 65535)");
  // A value that would move the cursor of the terminal it is written to, and one that
  // would fill it.
  EXPECT_EQ(zev::NoPortReason("P", "1\x1b[2J\n"), "P <1\\x1B[2J\\x0A> names no port (1 to 65535)");
  // A hundred nines are cut to the first 40 characters, and "..." marks the cut.
  EXPECT_EQ(zev::NoPortReason("P", std::string(100, '9').c_str()),
            "P <" + std::string(40, '9') + "...> names no port (1 to 65535)");
}

// The product specification is read once per process: each case in a child.
void WithProduct(const std::vector<std::string>& records, const std::vector<std::string>& settings,
                 const std::function<void()>& check) {
  // The specification is written and read before the settings enter the environment. putenv keeps
  // a pointer to the string itself, so the caller's settings must live until check returns, which
  // they do here. A failed ASSERT leaves only this lambda, so check is skipped and the child
  // reports the failure.
  RunInChild([&] {
    ProdSpecDirectory directory;
    directory.use();
    directory.write(records);
    ASSERT_EQ(ZEV0_InitializeProductSpec(), 1);
    for (const std::string& setting : settings) putenv(const_cast<char*>(setting.c_str()));
    check();
  });
}

// The variable wins over the product's number, and the product's number over 1919. A wrong value
// does not fall through to the next source: "abc" gives 0 although the product says 2000. A wrong
// product number matters only while the variable is unset, as the last case shows with 2100.
TEST(PortSettingsTest, ADCHportComesFromTheVariableElseTheProductElse1919) {
  const struct {
    std::vector<std::string> product;
    const char* variable;
    int port;
    std::string refusal;
  } cases[] = {
      {{"PRODUCT_CODE=EV"}, nullptr, 1919, ""},
      {{"PRODUCT_CODE=EV", "DCH_PORT_NUMBER=2000"}, nullptr, 2000, ""},
      {{"PRODUCT_CODE=EV", "DCH_PORT_NUMBER=2000"}, "2100", 2100, ""},
      {{"PRODUCT_CODE=EV", "DCH_PORT_NUMBER=2000"}, "", 2000, ""},
      {{"PRODUCT_CODE=EV", "DCH_PORT_NUMBER=2000"}, "abc", 0, "ZEVA_DCH_PORT <abc> names no port (1 to 65535)"},
      {{"PRODUCT_CODE=EV"}, "70000", 0, "ZEVA_DCH_PORT <70000> names no port (1 to 65535)"},
      {{"PRODUCT_CODE=EV", "DCH_PORT_NUMBER=19x9"},
       nullptr,
       0,
       "the product specification's DCH_PORT_NUMBER <19x9> names no port (1 to 65535); ZEVA_DCH_PORT, when set, "
       "takes its place"},
      {{"PRODUCT_CODE=EV", "DCH_PORT_NUMBER=19x9"}, "2100", 2100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable != nullptr ? c.variable : "(unset)");
    WithProduct(c.product, {}, [&] {
      zev0::PortSetting setting = zev0::DCHportSetting(c.variable);
      EXPECT_EQ(setting.port, c.port);
      EXPECT_EQ(setting.refusal, c.refusal);
    });
  }
}

TEST(PortSettingsTest, AStandardPortTheOffsetPutsBeyondThePortNumbersIsNone) {
  // The offset is added to the standard port only: 7700 + 10 = 7710 for an unset or empty setting,
  // while the set 2000 stays as it is.
  WithProduct({"PRODUCT_CODE=EV", "DP_PORT_OFFSET=10"}, {"ZEV_PORT_SET=2000", "ZEV_PORT_EMPTY="}, [] {
    EXPECT_EQ(zev0::ProductPortOffset(), 10);
    EXPECT_EQ(zev0::ReadOffsetPortSetting("ZEV_PORT_UNSET", 7700).port, 7710);
    EXPECT_EQ(zev0::ReadOffsetPortSetting("ZEV_PORT_EMPTY", 7700).port, 7710);
    EXPECT_EQ(zev0::ReadOffsetPortSetting("ZEV_PORT_SET", 7700).port, 2000) << "the offset is not added";
    EXPECT_EQ(zev0::ReadPortSetting("ZEV_PORT_UNSET", 7575).port, 7575);
    // With a standard port of 0 an unset setting yields no port and no refusal, so callers can
    // tell "not configured" from "configured wrongly".
    zev0::PortSetting none = zev0::ReadPortSetting("ZEV_PORT_UNSET", 0);
    EXPECT_EQ(none.port, 0) << "a setting without a standard port";
    EXPECT_EQ(none.refusal, "");
  });
  // 7700 + 60000 = 67700 lies above 65535, so the fallback is refused, but a setting with its own
  // port still works.
  WithProduct({"PRODUCT_CODE=EV", "DP_PORT_OFFSET=60000"}, {"ZEV_PORT_SET=2000"}, [] {
    zev0::PortSetting beyond = zev0::ReadOffsetPortSetting("ZEV_PORT_UNSET", 7700);
    EXPECT_EQ(beyond.port, 0);
    EXPECT_EQ(beyond.refusal,
              "ZEV_PORT_UNSET is unset, and 7700 plus the product specification's DP_PORT_OFFSET 60000 names no port "
              "(1 to 65535): set it, or mend the offset");
    EXPECT_EQ(zev0::ReadOffsetPortSetting("ZEV_PORT_SET", 7700).port, 2000);
  });
}

}  // namespace
