/*
 * Checks the validation messages as they reach stdout: the form of their identifiers, chosen
 * texts, the placing and escaping of the insert, long lines and calls from several threads. Most
 * cases go through one helper that displays a message under a capture and returns the lines. The
 * threaded case holds a single capture around all its threads instead, because it looks at how
 * their lines fall together.
 */
#include "validation_messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "stdout_capture.h"

namespace {

// Returns lines and not one string, so a message that broke into two would fail the comparisons.
std::vector<std::string> shown(int number, const char* insert) {
  StdoutCapture capture;
  ZEVP_DisplayValidationMessage(number, insert);
  return capture.takeLines();
}

TEST(ValidationMessages, EveryTextBeginsWithItsIdentifier) {
  // Stops one short of the count, so the last number is not held to the identifier pattern here.
  for (int number = 0; number < ZEVP_VALIDATION_MESSAGE_COUNT - 1; ++number) {
    SCOPED_TRACE(number);
    std::vector<std::string> lines = shown(number, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    // Exactly room for "ZEVPV", two digits and the terminating null; a third digit would be cut
    // off.
    char identifier[8];
    std::snprintf(identifier, sizeof identifier, "ZEVPV%02d", number);
    EXPECT_EQ(lines[0].substr(0, 7), identifier);
    // The severity, then a blank; the rows without a message hold only the blank.
    bool empty = number == 20 || number == 23 || number == 73;
    // The identifier fills positions 0 to 6. With a severity letter at 7 the first blank is at 8;
    // without one it is at 7.
    EXPECT_EQ(lines[0].find_first_of(' '), empty ? 7u : 8u);
    if (!empty) {
      EXPECT_NE(std::string("IWEV").find(lines[0][7]), std::string::npos);
    }
  }
}

TEST(ValidationMessages, TextsAsStored) {
  struct Case {
    int number;
    const char* insert;
    const char* line;
  };
  // Numbers outside the table, on either side, give the internal error text, and an insert passed
  // with them is not shown.
  for (const Case& c : std::vector<Case>{
           {0, nullptr, "ZEVPV00I Validation completed successfully"},
           {59, nullptr, "ZEVPV59V Specification Warning: KEY specification for attribute in non-KEY attribute "
                         "group, ignored."},
           {20, nullptr, "ZEVPV20 "},
           {96, "G1", "ZEVPV96E Specification Error: Required SNMP attributes Agent_Info and Agent_Name mussing "
                      "from SNMP attribute group G1"},
           // The insert replaces the '#' and all after it: "#." loses its period.
           {11, "Attr_1", "ZEVPV11W Data Warning: Negative Counter data type value forced to zero from Attr_1"},
           {4, "m.mdl", "ZEVPV04E Specification Error: NAME statement not found or out of sequence in metafile m.mdl"},
           // Without an insert the '#' stays; a text without one shows no insert.
           {31, nullptr, "ZEVPV31W Specification Warning: Total number of attributes exceeded maximum limit. "
                         "Ignored - #"},
           {10, "m.mdl", "ZEVPV10E Application registration with agent failed. Application already known to agent."},
           {98, nullptr, "ZEVPV98E Specification Error: ODBC Data Source Name required."},
           {99, nullptr, "ZEVPVxx  Internal processing error"},
           {150, "x", "ZEVPVxx  Internal processing error"},
           {-1, nullptr, "ZEVPVxx  Internal processing error"},
       }) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(shown(c.number, c.insert), std::vector<std::string>{c.line});
  }
}

// An insert may be a peer's (a console name, a fetched record, an input value): its
// control bytes neither reach the terminal nor start a line of their own.
TEST(ValidationMessages, AnInsertsControlBytesAreShownEscaped) {
  const struct {
    const char* insert;
    const char* line;
  } cases[] = {
      {"m1\r\nZEVPV99I forged", "ZEVPV01E Definition Error: File not found m1\\x0D\\x0AZEVPV99I forged"},
      {"\x1b[2J\x1b]0;title\x07\x7f", "ZEVPV01E Definition Error: File not found \\x1B[2J\\x1B]0;title\\x07\\x7F"},
      {"caf\xc3\xa9.mdl", "ZEVPV01E Definition Error: File not found caf\xc3\xa9.mdl"},
  };
  // Carriage return and line feed become the visible text \x0D\x0A, so the forged message stays
  // within the one expected line. The bytes C3 A9 of a UTF-8 letter are not control bytes and pass
  // unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(shown(ZEVPV01E, c.insert), std::vector<std::string>{c.line});
  }
}

TEST(ValidationMessages, ALongTextAndInsertArePrintedWhole) {
  std::string insert(3000, 'x');
  // The distinct ending shows that the tail of the 3003-character insert was not cut off.
  insert += "END";
  std::vector<std::string> lines = shown(ZEVPV63E, insert.c_str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "ZEVPV63E Specification Error: Attribute formula definition invalid. " + insert);
}

TEST(ValidationMessages, ConcurrentCallersNeverMixTheirLines) {
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  // Must be in place before the first thread starts and be read only after the last has been
  // joined, or lines would be missed.
  StdoutCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Each thread repeats a letter of its own, 'a' to 'h', so a line holding two letters must
      // come from two callers.
      std::string insert(1500, static_cast<char>('a' + t));
      for (int i = 0; i < kEach; ++i) ZEVP_DisplayValidationMessage(ZEVPV07E, insert.c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::string> lines = capture.takeLines();
  // 8 threads with 200 calls each must give 1600 lines; a lost or joined line changes the count.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kEach));
  const std::string prefix = "ZEVPV07E Specification Error: Incomplete attribute definition, ";
  for (const std::string& line : lines) {
    ASSERT_EQ(line.size(), prefix.size() + 1500);
    ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0);
    // From the end of the prefix on, each character must equal the line's last one. The size check
    // above guarantees that there is a last one.
    ASSERT_EQ(line.find_first_not_of(line.back(), prefix.size()), std::string::npos) << "mixed line";
  }
}

}  // namespace
