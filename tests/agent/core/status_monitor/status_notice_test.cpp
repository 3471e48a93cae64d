// The status monitor's reading of a notice and of the product's subnode affinity, and
// what it does with notices it cannot use.
#include <gtest/gtest.h>

#include <string>

#include "status_monitor.h"
#include "status_notice.h"
#include "subnode_affinity.h"
#include "trace_capture.h"

namespace {

TEST(StatusNoticeTest, ANoticeIsSplitAtItsFirstThreeCommas) {
  // Everything after the third comma is the request type, further commas included, so
  // "A,G,S,4120,more" gives "4120,more". Empty names are accepted, but an empty request type is
  // not.
  struct Case {
    const char* text;
    bool parsed;
    const char* requestType;
  } cases[] = {
      {"MYAPP,PGRP,host,4117", true, "4117"}, {"A,G,S,4120,more", true, "4120,more"}, {",,,4133", true, "4133"},
      {"A,G,S,", false, ""},                  {"A,G,S", false, ""},                     {"A,G", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new notice for each case keeps an earlier request type from showing up where parsing fails
    // and the field must be empty.
    statusNotice notice;
    EXPECT_EQ(parseStatusNotice(c.text, &notice), c.parsed);
    EXPECT_EQ(notice.requestType, c.requestType);
  }
  statusNotice notice;
  ASSERT_TRUE(parseStatusNotice("MYAPP,PGRP,host,4117", &notice));
  EXPECT_EQ(notice.applName, "MYAPP");
  EXPECT_EQ(notice.attrGroup, "PGRP");
  EXPECT_EQ(notice.sourceName, "host");
}

TEST(StatusNoticeTest, NoticesThatCannotBeUsedAreTracedAndGoNoFurther) {
  TraceCapture trace("*=0x90");
  // This notice parses well and is refused only for its request type; the next one already fails
  // in parsing.
  handleStatusNotice("A,G,S,4120", "affinity", 0);
  EXPECT_TRUE(trace.contains("Error: Invalid RequestType <4120>"));
  handleStatusNotice("A,G,S", "affinity", 0);
  EXPECT_TRUE(trace.contains("Error: parsing status:"));
  EXPECT_TRUE(trace.contains("             applName: <A>"));
  EXPECT_TRUE(trace.contains("            attrGroup: <G>"));
  // A field is filled only once the comma that ends it is found. "A,G,S" has none after S, so the
  // source name stays empty.
  EXPECT_TRUE(trace.contains("           sourceName: <>"));
  EXPECT_TRUE(trace.contains("          requestType: <>"));
  EXPECT_FALSE(trace.contains("CASE"));
}

// The fault: the feature item was copied into the affinity unchecked, whatever its length.
TEST(SubnodeAffinityTest, RegressionTheFeatureCodeTakesAtMostElevenCharacters) {
  // The code is longer than the 32 characters used, so the cases also show that the rest is cut
  // off before the eleven-character feature code follows.
  const std::string code = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefg";  // 43 characters
  const std::string first32 = code.substr(0, 32);
  struct Case {
    const char* what;
    const char* packaged;
    const char* feature;
    std::string affinity;
  } cases[] = {
      {"the default product", nullptr, "99999999999", first32 + "00000000071"},
      {"a packaged product", "Y", "12345678901", first32 + "12345678901"},
      {"a long feature item", "Y", "123456789012345678", first32 + "12345678901"},
      {"no feature item", "Y", nullptr, first32 + "00000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char affinity[kSubnodeAffinitySize];
    ASSERT_TRUE(buildSubnodeAffinity(code.c_str(), c.packaged, c.feature, affinity));
    EXPECT_EQ(affinity, c.affinity);
  }
  char affinity[kSubnodeAffinitySize];
  // Without a product code there is nothing to build from, and the call reports failure.
  EXPECT_FALSE(buildSubnodeAffinity(nullptr, nullptr, nullptr, affinity));
}

}  // namespace
