// The checks of an application at the end of its metafile, the resolution of
// duplicate attribute names, the output order of the attributes, and what a load
// outside a validation run adds: the registration and its DP log messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accepted_registrations.h"
#include "application_entry.h"
#include "attribute_entry.h"
#include "dp_log_recorder.h"
#include "metafile_cases.h"
#include "metafile_fixture.h"
#include "model_dump.h"
#include "routine_overrides.h"
#include "source_entry.h"
#include "table_entry.h"

namespace {

// Builds the lines of one group. The name carries the rest of the NAME statement too, such as "Grp
// P 60", and an empty attribute list still leaves the ATTRIBUTES statement in place. The default
// delimiter is what the dumps show as delim=';'.
std::vector<std::string> group(const std::string& name, const std::vector<std::string>& attributes,
                               const std::string& delimiter = "';'") {
  std::vector<std::string> lines = {"//NAME " + name, "//ATTRIBUTES " + delimiter};
  lines.insert(lines.end(), attributes.begin(), attributes.end());
  return lines;
}

// Joins the parts in the given order without adding anything, so a case can leave out or misplace
// a statement by its choice of parts.
std::vector<std::string> metafile(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> lines;
  for (const auto& part : parts) lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

const std::vector<std::string> kAppl = {"//APPL Abc"};
// The SNMP statement comes before APPL and brings the extra check on the first attributes of each
// group.
const std::vector<std::string> kSnmpAppl = {"//SNMP TEXT", "//APPL Abc"};
// Agent_Info first, then Agent_Name: the order an SNMP group has to begin with. The rejected case
// swaps the two by index.
const std::vector<std::string> kAgentInfo = {"Agent_Info D 64 1.3.6.1.2.1.1.1.0", "Agent_Name D 32 1.3.6.1.2.1.1.5.0"};

TEST(ApplicationChecks, AnApplicationFailingACheckIsRejectedWhole) {
  // A case holds its label, the metafile's lines, the messages expected and the dump of the
  // resulting model; an empty dump means that no application came out. The row limit counts 4
  // bytes for C1: 3800 + 196 + 4 = 4000 passes, 3800 + 197 + 4 = 4001 does not. The hidden Out
  // adds nothing, or its 400 bytes would break the limit. In the SNMP case G1 is in order, yet the
  // fault in G2 rejects both.
  RunMetafileCases({
      {"no group", kAppl,
       {"ZEVPV04E Specification Error: NAME statement not found or out of sequence in metafile case.mdl"}, {}},
      {"a group without attributes", metafile({kAppl, group("Grp E", {})}),
       {"ZEVPV05E Specification Error: No attribute found for APPL statement in metafile case.mdl"}, {}},
      {"a last group without attributes after a good one", metafile({kAppl, group("G1 E", {"A1 G"}), {"//NAME G2 E"}}),
       {"ZEVPV05E Specification Error: No attribute found for APPL statement in metafile case.mdl"}, {}},
      {"a row of 4000 bytes", metafile({kAppl, group("Grp P 60", {"D1 D 3800", "D2 D 196", "-Out D 400", "C1 C"})}),
       {},
       {"APPL Abc", "  GROUP Grp P ttl=60 sources=1 attrs=4/3", "    SOURCE B node=dphost delim=';'",
        "      ATTR D1 D 3800/3800", "      ATTR D2 D 196/196", "      ATTR Out D 400/400 hidden",
        "      ATTR C1 C 4/2147483647"}},
      {"a row of 4001 bytes", metafile({kAppl, group("Grp P 60", {"D1 D 3800", "O1 O 197", "C1 C"})}),
       {"ZEVPV57E Specification Error: Application rejected. Total attribute data size exceeded maximum supported "
        "limit of 4000 for attribute group Grp"},
       {}},
      {"an SNMP group led by Agent_Name", metafile({kSnmpAppl, group("G1 E", kAgentInfo),
                                                   group("G2 E", {kAgentInfo[1], kAgentInfo[0]})}),
       {"ZEVPV96E Specification Error: Required SNMP attributes Agent_Info and Agent_Name mussing from SNMP "
        "attribute group G2"},
       {}},
  });
}

TEST(ApplicationChecks, DuplicateNamesAreDroppedOrNumbered) {
  // The third A1 repeats type G and is dropped without using up a number. The D and C versions of
  // A1 become A12 and A13, and B1 starts again at 2 with B12. Messages follow the names, all of A1
  // before B1, while the dump keeps the order of definition, with B12 ahead of A13.
  RunMetafileCases({
      {"same type goes, another type is numbered per name",
       metafile({kAppl, group("Grp P 60", {"A1 G", "B1 D 4", "A1 G", "A1 D 8", "B1 C", "A1 C"})}),
       {"ZEVPV15W Specification Warning: Duplicate attribute found in attribute group. Delete duplicate A1",
        "ZEVPV16W Specification Warning: Duplicate attribute found of different type. Name changed to A12",
        "ZEVPV16W Specification Warning: Duplicate attribute found of different type. Name changed to A13",
        "ZEVPV16W Specification Warning: Duplicate attribute found of different type. Name changed to B12"},
       {"APPL Abc", "  GROUP Grp P ttl=60 sources=1 attrs=6/6", "    SOURCE B node=dphost delim=';'",
        "      ATTR A1 G 4/2147483647", "      ATTR B1 D 4/4", "      ATTR A12 D 8/8", "      ATTR B12 C 4/2147483647",
        "      ATTR A13 C 4/2147483647"}},
  });
}

// A name of the longest length keeps its length: the number replaces its last
// characters, as many as the number has digits.
TEST(ApplicationChecks, ANumberTakesTheEndOfTheLongestName) {
  const std::string name(ZEVP_ATTR_NAME_MAX, 'n');
  std::vector<std::string> attributes = {name + " D 4"};
  // Ten types that differ from D and from one another, so no attribute is dropped as a duplicate
  // and each one has to be renamed.
  for (const char* type : {"G", "C", "A", "S", "T", "N 4", "O 4", "? 9", "# 9", "% 9"})
    attributes.push_back(name + " " + type);
  MetafileFixture fixture;
  fixture.write("long.mdl", metafile({kAppl, group("Grp P 60", attributes)}));
  MetafileFixture::Parse parse = fixture.parse("long.mdl");
  ASSERT_NE(parse.application, nullptr);
  std::vector<std::string> names;
  for (const AttributeEntry* attribute = parse.application->FirstTable->FirstSource->FirstAttribute;
       attribute != nullptr; attribute = attribute->next)
    names.push_back(attribute->AttrName);
  // The first definition and its ten renamed duplicates; the indexes used below depend on this
  // count.
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names[0], name);
  // The first attribute keeps its name and the second gets number 2, so number n stands at index n
  // - 1. One digit replaces one character: 217 are kept out of 218.
  for (int number = 2; number <= 9; ++number) EXPECT_EQ(names[number - 1], name.substr(0, 217) + std::to_string(number));
  // From 10 on the number takes two characters, which leaves 216 of the name and the length still
  // at 218.
  EXPECT_EQ(names[9], name.substr(0, 216) + "10");
  EXPECT_EQ(names[10], name.substr(0, 216) + "11");
  // One message for each renaming and none for the first definition.
  ASSERT_EQ(parse.output.size(), 10u);
  EXPECT_EQ(parse.output.back(),
            "ZEVPV16W Specification Warning: Duplicate attribute found of different type. Name changed to " +
                names[10]);
}

// Follows FirstInSequence and NextInSequence, a second chain through the attribute entries. The
// chain of FirstAttribute and next keeps the order of definition and is not affected.
std::vector<std::string> OrderOf(const SourceEntry* source) {
  std::vector<std::string> names;
  for (const AttributeEntry* attribute = source->FirstInSequence; attribute != nullptr;
       attribute = attribute->NextInSequence)
    names.push_back(attribute->AttrName);
  return names;
}

// Leading '_' attributes, the SEQ= numbers, the rest in definition order (K and
// hidden ones left out), the numbers that repeat or run past the count, the
// inserted '_' attributes last; every source of the group alike.
TEST(ApplicationChecks, TheOrderListFollowsTheSequenceNumbers) {
  MetafileFixture fixture;
  fixture.write("order.mdl",
                {"//APPL Abc", "//NAME Grp P 60 AddSourceName AddTimeStamp", "//SOURCE SOCK 127.0.0.1",
                 "//SOURCE SOCK 127.0.0.2", "//ATTRIBUTES ';'", "_Lead D 4", "A D 4 SEQ=2", "B D 4", "C D 4 SEQ=1",
                 "Skip K 2", "-Hid D 4", "E D 4 SEQ=20", "F D 4 SEQ=1", "G D 4"});
  MetafileFixture::Parse parse = fixture.parse("order.mdl");
  ASSERT_NE(parse.application, nullptr);
  // C has 1 and A has 2, so they follow _Lead. B and G have no number and come in the order of
  // definition. E asks for 20, more than there are attributes, and F repeats the 1 that C already
  // holds, so both move behind the unnumbered ones. Skip is of type K and Hid is hidden; neither
  // appears.
  const std::vector<std::string> expected = {"_Lead", "C", "A", "B", "G", "E", "F", "_DataSourceName",
                                             "_LocalTimeStamp"};
  // Counted so that the loop cannot pass by finding too few sources: the one ATTRIBUTES list has
  // to be laid out for both SOURCE statements.
  int sources = 0;
  for (const SourceEntry* source = parse.application->FirstTable->FirstSource; source != nullptr;
       source = source->next, ++sources)
    EXPECT_EQ(OrderOf(source), expected) << "source " << sources;
  EXPECT_EQ(sources, 2);
}

// What the registration needs of the DCH, recorded.
std::vector<int32_t> registrationsAsked;
// Takes the place of the routine that asks the DCH and sends nothing. It notes the state of the
// source at the time of the call, so an empty list proves that no registration was requested.
void RecordRegistration(DPAB*, ProcessEntry*, SourceEntry* source) {
  registrationsAsked.push_back(ZEVP_SourceStateOf(source));
}

TEST(ApplicationChecks, AValidationRunRegistersNothingAndLogsNothing) {
  MetafileFixture fixture;
  fixture.write("ok.mdl", metafile({kAppl, group("Grp E", {"A1 G"})}));
  // 3800 + 3800 bytes exceed the limit of 4000, so this application fails its checks.
  fixture.write("big.mdl", metafile({kAppl, group("Grp P 60", {"D1 D 3800", "D2 D 3800"})}));
  DPlogRecorder log;
  RoutineOverrides overrides;
  // The list is global and could still hold entries from earlier in the process.
  registrationsAsked.clear();
  overrides.routines().queueAndWaitDCHstatus = RecordRegistration;
  ApplicationEntry* valid = fixture.parse("ok.mdl").application;
  ASSERT_NE(valid, nullptr);
  // Still in its first state; a load outside a validation run takes the source to ZEVP_Ready.
  EXPECT_EQ(ZEVP_SourceStateOf(valid->FirstTable->FirstSource), ZEVP_Initial);
  // A parsed application is the caller's to release, and this one is not needed for the rest of
  // the test.
  fixture.release(valid);
  EXPECT_EQ(fixture.parse("big.mdl").application, nullptr);
  // Checked after both parses, so it covers the accepted and the rejected metafile.
  EXPECT_TRUE(registrationsAsked.empty());
  EXPECT_TRUE(log.messages().empty());
}

// Outside a validation run: a loaded application is reported (4: upper-cased
// metafile name, application name), a failed load too (5), but not at start-up.
TEST(ApplicationChecks, ALoadOutsideAValidationRunIsRegisteredAndLogged) {
  MetafileFixture fixture;
  fixture.write("ok.mdl", metafile({kAppl, group("Grp E", {"A1 G"})}));
  fixture.write("big.mdl", metafile({kAppl, group("Grp P 60", {"D1 D 3800", "D2 D 3800"})}));
  DPlogRecorder log;
  AcceptedRegistrations registrations;
  // The 0 turns the validation run off; the parses of the tests above leave it at its default.
  MetafileFixture::Parse loaded = fixture.parse("ok.mdl", 0);
  ASSERT_NE(loaded.application, nullptr);
  EXPECT_EQ(registrations.count(), 1);
  EXPECT_EQ(ZEVP_SourceStateOf(loaded.application->FirstTable->FirstSource), ZEVP_Ready);
  fixture.release(loaded.application);
  // The failure outside start-up, and the one that writes message 5.
  EXPECT_EQ(fixture.parse("big.mdl", 0).application, nullptr);
  // The same failure at start-up, then a metafile that does not exist: neither is logged.
  EXPECT_EQ(fixture.parse("big.mdl", 0, 1, 1).application, nullptr);
  EXPECT_EQ(fixture.parse("absent.mdl", 0, 1, 1).application, nullptr);
  // Exactly two messages for four parses. Message 4 has the metafile name in upper case, message 5
  // keeps it as it was given.
  EXPECT_EQ(log.messages(), (std::vector<DPlogMessage>{{4, {"OK.MDL", "Abc"}, true}, {5, {"big.mdl"}, true}}));
  // The rejected application never reached the registration, so the count is still that of ok.mdl.
  EXPECT_EQ(registrations.count(), 1);
}

}  // namespace
