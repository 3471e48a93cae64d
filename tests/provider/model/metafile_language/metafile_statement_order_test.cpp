// The order of the statements of a metafile, record handling before the
// statements, and what happens to a metafile that is loaded already.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>

#include "accepted_registrations.h"
#include "application_entry.h"
#include "dp_anchor.h"
#include "metafile_cases.h"
#include "metafile_fixture.h"
#include "model_dump.h"
#include "zev/dp_types.h"

namespace {

// Expected wherever a group is declared as "//NAME Grp" without type and time. Groups declared
// with type E get ttl=0 and no such warning.
const char kTTLDefault[] = "ZEVPV46W Specification Warning: TTL not specified. Default value assumed. 300";

// What //APPL Abc, //NAME Grp, //ATTRIBUTES ';' and A1 D 8 become: type P and 300 seconds are
// assumed, and a group without //SOURCE gets one source of type B. Cases that add refused or
// ignored records to these four expect the same model, which shows that the extra records changed
// nothing.
const std::vector<std::string> kSmallModel = {
    "APPL Abc",
    "  GROUP Grp P ttl=300 sources=1 attrs=1/1",
    "    SOURCE B node=dphost delim=';'",
    "      ATTR A1 D 8/8",
};

// An empty expected model means that no application came out, as DumpModel returns no lines for a
// null one. The messages are compared in order, so they also show when a check happens: the TTL
// warning precedes the one about a second //APPL, and the A2 record after that //APPL is not read
// into the group, which keeps attrs=1/1.
TEST(MetafileStatementOrder, StatementsOutOfOrderAreRefusedAndChangeNothing) {
  RunMetafileCases({
      {"comments and blank records only",
       {"* a comment", "//* another comment", "", "   \t "},
       {"ZEVPV27I Blank input record skipped", "ZEVPV27I Blank input record skipped",
        "ZEVPV03E Specification Error: Valid APPL statement not found in metafile case.mdl"},
       {}},
      {"a record before //APPL",
       {"//NAME Early", "//APPL Abc", "//NAME Grp", "//ATTRIBUTES ';'", "A1 D 8"},
       {"ZEVPV34E Specification Error: Statement bypassed until next APPL statement - //NAME Early", kTTLDefault},
       kSmallModel},
      {"a //SOURCE before //NAME",
       {"//APPL Abc", "//SOURCE FILE /tmp/x.log", "//NAME Grp", "//ATTRIBUTES ';'", "A1 D 8"},
       {"ZEVPV33E Specification Error: Statement bypassed until next NAME statement - //SOURCE FILE /tmp/x.log",
        kTTLDefault},
       kSmallModel},
      {"//SNMP twice, and after another statement",
       {"//SNMP TEXT", "//SNMP TEXT", "//APPL Abc", "//SNMP"},
       {"ZEVPV17E Specification Error: SNMP statement rejected. Duplicate or it is not first metafile record.",
        "ZEVPV17E Specification Error: SNMP statement rejected. Duplicate or it is not first metafile record.",
        "ZEVPV04E Specification Error: NAME statement not found or out of sequence in metafile case.mdl"},
       {}},
      {"//PLOVEN after //APPL",
       {"//APPL Abc", "//PLOVEN", "//NAME Grp", "//ATTRIBUTES ';'", "A1 D 8"},
       {"ZEVPV65E Specification Error: PLOVEN statement rejected. Duplicate or it is not first metafile record.",
        kTTLDefault},
       kSmallModel},
      {"a second //APPL stops the reading",
       {"//APPL Abc", "//NAME Grp", "//ATTRIBUTES ';'", "A1 D 8", "//APPL Other", "A2 D 8"},
       {kTTLDefault, "ZEVPV02E Specification Error: Only one application allowed in a metafile, case.mdl"},
       kSmallModel},
      {"an //APPL that fails leaves the records after it refused",
       {"//APPL Ab", "//NAME Grp"},
       {"ZEVPV30E Specification Error: Application name size is less than minimum three-character requirement - Ab",
        "ZEVPV34E Specification Error: Statement bypassed until next APPL statement - //NAME Grp",
        "ZEVPV03E Specification Error: Valid APPL statement not found in metafile case.mdl"},
       {}},
      {"a record outside an attribute section is ignored",
       {"//APPL Abc", "//NAME Grp", "Stray D 8", "//ATTRIBUTES ';'", "A1 D 8"},
       {kTTLDefault},
       kSmallModel},
  });
}

// Comments and blank records are counted too, so the numbers in the messages match the lines of
// the file. The notice about a blank record follows the echo of that record.
TEST(MetafileStatementOrder, ValidationEchoesEveryRecordWithItsNumber) {
  MetafileFixture fixture;
  fixture.write("echo.mdl", {"//APPL Abc", "* note", "", "//NAME Grp E", "//ATTRIBUTES", "A1 G"});
  // The 1 asks for a validation run, which is what makes the parser echo the records.
  MetafileFixture::Parse parse = fixture.parse("echo.mdl", 1, 0);
  EXPECT_EQ(parse.output, (std::vector<std::string>{
                              "ZEVPV26I Processing file record 0001 -> //APPL Abc",
                              "ZEVPV26I Processing file record 0002 -> * note",
                              "ZEVPV26I Processing file record 0003 -> ",
                              "ZEVPV27I Blank input record skipped",
                              "ZEVPV26I Processing file record 0004 -> //NAME Grp E",
                              "ZEVPV26I Processing file record 0005 -> //ATTRIBUTES",
                              "ZEVPV26I Processing file record 0006 -> A1 G",
                          }));
  // An //ATTRIBUTES record without a delimiter gives a blank, and a G attribute takes 4 bytes with
  // the largest 32-bit signed value, 2147483647, as its maximum.
  EXPECT_EQ(DumpModel(parse.application), (std::vector<std::string>{
                                              "APPL Abc",
                                              "  GROUP Grp E ttl=0 sources=1 attrs=1/1",
                                              "    SOURCE B node=dphost delim=' '",
                                              "      ATTR A1 G 4/2147483647",
                                          }));
}

TEST(MetafileStatementOrder, ScrambledRecordsAfterTheMarkerAreReadUnscrambled) {
  // The object identifiers are for the //SNMP cases; other metafiles pass them over.
  const std::vector<std::string> body = {"//APPL Abc", "//NAME Grp", "//ATTRIBUTES ';'",
                                         "Agent_Info D 8 1.3.6.1.2.1.1.1.0", "Agent_Name D 8 1.3.6.1.2.1.1.5.0"};
  // plain is the number of leading records that writeScrambled leaves readable.
  struct Case {
    const char* name;
    std::vector<std::string> markers;
    int plain;
  };
  // With plain at 1, the second marker of the last two cases is scrambled itself and is recognized
  // only if unscrambling starts right after the first record. The last case also shows that TEXT
  // does not switch it off again once //PLOVEN has started it.
  for (const Case& c : std::vector<Case>{{"//PLOVEN", {"//PLOVEN"}, 1},
                                        {"//SNMP without TEXT", {"//SNMP"}, 1},
                                        {"//SNMP then //PLOVEN", {"//SNMP", "//PLOVEN"}, 1},
                                        {"//PLOVEN then //SNMP TEXT", {"//PLOVEN", "//SNMP TEXT"}, 1}}) {
    SCOPED_TRACE(c.name);
    MetafileFixture fixture;
    std::vector<std::string> lines = c.markers;
    // The markers must come first, since //SNMP and //PLOVEN are rejected after another statement.
    lines.insert(lines.end(), body.begin(), body.end());
    fixture.writeScrambled("scrambled.mdl", lines, c.plain);
    MetafileFixture::Parse parse = fixture.parse("scrambled.mdl");
    // Stops here on a null application, because the dump would then be empty and have no element 0
    // to look at.
    ASSERT_NE(parse.application, nullptr);
    // Only the first eight characters are compared, since the line goes on with SNMP in the cases
    // that have that marker.
    EXPECT_EQ(DumpModel(parse.application)[0].substr(0, 8), "APPL Abc");
    EXPECT_EQ(parse.output, std::vector<std::string>{kTTLDefault});
  }
  // With TEXT the records stay plain.
  MetafileFixture fixture;
  // Written with the ordinary write, so the body would turn into garbage and give no application
  // if the parser tried to unscramble it.
  std::vector<std::string> lines = {"//SNMP TEXT"};
  lines.insert(lines.end(), body.begin(), body.end());
  fixture.write("text.mdl", lines);
  EXPECT_NE(fixture.parse("text.mdl").application, nullptr);
}

// The scrambling tool that ships with the agent writes metafiles the parser reads.
TEST(MetafileStatementOrder, AMetafileScrambledByTheToolIsRead) {
  // The other scrambling cases write their files through the fixture; this one goes through the
  // command line tool, so the tool and the parser have to agree on the format.
  MetafileFixture fixture;
  std::string plain = fixture.write("plain.txt", {"//PLOVEN", "//APPL Abc", "//NAME Grp", "//ATTRIBUTES ';'",
                                                  "A1 D 8"});
  // ZEV_TEST_TOOLS must be set to the directory of the built tools before this test runs, because
  // a std::string cannot be made from the null that getenv returns for an unset variable.
  std::string tool = std::string(std::getenv("ZEV_TEST_TOOLS")) + "/zevscramble";
  // -p 1 keeps the //PLOVEN record readable, as the parser needs it to learn that the rest is
  // scrambled. The exit status is asserted so that a failed tool is not mistaken for a parser
  // error.
  ASSERT_EQ(std::system((tool + " encipher -p 1 " + plain + " " + fixture.directory() + "tool.mdl").c_str()), 0);
  MetafileFixture::Parse parse = fixture.parse("tool.mdl");
  EXPECT_EQ(parse.output, std::vector<std::string>{kTTLDefault});
  EXPECT_EQ(DumpModel(parse.application), kSmallModel);
}

// The first application is deliberately not released before the loop, since the later parses have
// to find it still loaded.
TEST(MetafileStatementOrder, AMetafileLoadedBeforeIsNotReadAgain) {
  MetafileFixture fixture;
  std::string path = fixture.write("twice.mdl", {"//APPL Abc", "//NAME Grp E", "//ATTRIBUTES", "A1 G"});
  MetafileFixture::Parse first = fixture.parse("twice.mdl");
  ASSERT_NE(first.application, nullptr);
  EXPECT_EQ(first.alreadyDefined, 0);
  EXPECT_EQ(first.opened, 1);

  // The file name, the full path, the name without its extension and the application name in other
  // letter case must all lead to the loaded application.
  for (const std::string& name : {std::string("twice.mdl"), path, std::string("twice"), std::string("ABC")}) {
    SCOPED_TRACE(name);
    MetafileFixture::Parse again = fixture.parse(name);
    EXPECT_EQ(again.application, first.application);
    EXPECT_EQ(again.alreadyDefined, 1);
    // The metafile is recognized by its name alone, before the file is opened.
    EXPECT_EQ(again.opened, 0);
    // The warning repeats the name as the caller gave it, not the path that was found.
    EXPECT_EQ(again.output, std::vector<std::string>{
                                "ZEVPV35W Processing Warning: Existing application specification assumed. Metafile "
                                "already defined - " + name});
  }
}

// The names Abc and abc differ only in case and count as the same application. Unlike a repeated
// metafile, the second file does not yield the loaded application but none at all, and the message
// quotes its own spelling.
TEST(MetafileStatementOrder, AnApplicationNameLoadedFromAnotherMetafileIsRefused) {
  MetafileFixture fixture;
  fixture.write("one.mdl", {"//APPL Abc", "//NAME Grp E", "//ATTRIBUTES", "A1 G"});
  fixture.write("two.mdl", {"//APPL abc", "//NAME Grp E", "//ATTRIBUTES", "A1 G"});
  ASSERT_NE(fixture.parse("one.mdl").application, nullptr);
  MetafileFixture::Parse second = fixture.parse("two.mdl");
  EXPECT_EQ(second.application, nullptr);
  EXPECT_EQ(second.output, (std::vector<std::string>{
                               "ZEVPV78E Specification Error: Same APPL name already defined in another metafile. "
                               "Request ignored. Duplicate application. abc",
                               "ZEVPV03E Specification Error: Valid APPL statement not found in metafile two.mdl"}));
}

// The order of the steps matters, because the anchor and the count of registrations carry over
// from one parse to the next.
TEST(MetafileStatementOrder, AMetafileForAnotherTypeOfDataProviderIsBypassedSilently) {
  MetafileFixture fixture;
  fixture.write("snmp.mdl", {"//SNMP TEXT", "//APPL Abc", "//NAME Grp E", "//ATTRIBUTES",
                             "Agent_Info D 64 1.3.6.1.2.1.1.1.0", "Agent_Name D 32 1.3.6.1.2.1.1.5.0"});
  fixture.write("plain.mdl", {"//APPL Def", "//NAME Grp E", "//ATTRIBUTES", "A1 G"});

  fixture.anchor()->dpType = ZEV_DP_FILE;
  // Must be in place before the first parse with 0, the kind of run that registers an application.
  AcceptedRegistrations registrations;
  MetafileFixture::Parse outside = fixture.parse("snmp.mdl", 0);
  EXPECT_EQ(outside.application, nullptr);
  // The file does get opened, as its type shows only in its records; the bypass then leaves
  // neither a message nor an entry in the list of applications.
  EXPECT_EQ(outside.opened, 1);
  EXPECT_TRUE(outside.output.empty());
  EXPECT_EQ(fixture.anchor()->applications, nullptr);

  // A validation run reads an //SNMP metafile in any data provider.
  MetafileFixture::Parse validated = fixture.parse("snmp.mdl", 1);
  ASSERT_NE(validated.application, nullptr);
  EXPECT_TRUE(validated.application->SNMPapplication);
  // Without the release, the last parse of snmp.mdl would find the application already loaded
  // instead of reading the file.
  fixture.release(validated.application);

  fixture.anchor()->dpType = ZEV_DP_SNMP;
  // The exception for validation works one way only: an SNMP data provider bypasses a plain
  // metafile even in a validation run.
  EXPECT_EQ(fixture.parse("plain.mdl", 1).application, nullptr);
  EXPECT_NE(fixture.parse("snmp.mdl", 0).application, nullptr);
  // Of the four parses only the last one registers: two were bypassed and one was a validation
  // run.
  EXPECT_EQ(registrations.count(), 1) << "a bypassed metafile is not registered";
}

// A record buffer without room for a character would read empty records for ever.
TEST(MetafileStatementOrder, ARecordSizeWithoutRoomForACharacterIsReplaced) {
  MetafileFixture fixture;
  fixture.write("small.mdl", {"//APPL Abc", "//NAME Grp", "//ATTRIBUTES ';'", "A1 D 8"});
  // One byte holds just the terminator of a record. The full small model at the end shows that a
  // workable size was used instead.
  setenv("ZEVP_META_MAX_RECORD_SIZE", "1", 1);
  MetafileFixture::Parse parse = fixture.parse("small.mdl");
  // Removed right after the parse, so that later tests in the same process do not inherit the
  // setting.
  unsetenv("ZEVP_META_MAX_RECORD_SIZE");
  EXPECT_EQ(DumpModel(parse.application), kSmallModel);
}

TEST(MetafileStatementOrder, AMissingMetafileGivesNoApplication) {
  MetafileFixture fixture;
  MetafileFixture::Parse parse = fixture.parse("absent.mdl");
  EXPECT_EQ(parse.application, nullptr);
  // Tells a file that could not be opened from one that was opened and then refused, which also
  // gives a null application.
  EXPECT_EQ(parse.opened, 0);
}

}  // namespace
