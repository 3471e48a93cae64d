/*
 * Runs ZEVP_UnpackMetafileToText on small metafiles written into a fixture directory and checks
 * three things: the return code, the lines shown on stdout and the text file left behind. The
 * inputs share one four-record body, put after differing marker records and either scrambled or
 * left plain. Success gives 0, with a message only when a file was written; failure gives -1 and
 * ends with the general failure message.
 */
#include "zevp/metafile_unpack.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "metafile_fixture.h"
#include "stdout_capture.h"

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file, so a test that
// cares about the difference has to check for existence itself.
std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Unpacked {
  int result;
  std::vector<std::string> output;
};

// The capture must exist before the call, since only output written while it is alive is
// collected.
Unpacked unpack(const char* name) {
  StdoutCapture capture;
  int result = ZEVP_UnpackMetafileToText(name);
  return {result, capture.takeLines()};
}

const std::vector<std::string> kBody = {"//APPL Abc", "//NAME Grp E", "//ATTRIBUTES", "A1 G"};

// Puts the marker records in front of the shared body: one marker gives five records, two give
// six.
std::vector<std::string> after(const std::vector<std::string>& markers) {
  std::vector<std::string> lines = markers;
  lines.insert(lines.end(), kBody.begin(), kBody.end());
  return lines;
}

TEST(MetafileUnpack, RecordsAfterTheMarkerAreWrittenPlain) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    int plain;
    const char* marker;
    const char* output;
  };
  // The plain count covers the records up to and including the marker, which stay readable: 2 for
  // m.mdl (comment and marker), 1 for the others. Output begins at the marker, so the comment
  // before it is dropped, and a bare //SNMP is written as //SNMP TEXT. The extension becomes .txt,
  // or is added if there is none; an input already named .txt goes to .out, which keeps it from
  // being its own output.
  for (const Case& c : std::vector<Case>{
           {"m.mdl", after({"* before the marker", "//SNMP"}), 2, "//SNMP TEXT\n", "m.txt"},
           {"p.mdl", after({"//PLOVEN"}), 1, "//PLOVEN\n", "p.txt"},
           {"m.txt", after({"//PLOVEN"}), 1, "//PLOVEN\n", "m.out"},
           {"noext", after({"//PLOVEN"}), 1, "//PLOVEN\n", "noext.txt"},
       }) {
    SCOPED_TRACE(c.name);
    MetafileFixture fixture;
    fixture.writeScrambled(c.name, c.lines, c.plain);
    Unpacked unpacked = unpack(c.name);
    EXPECT_EQ(unpacked.result, 0);
    std::string text = fixture.directory() + c.output;
    EXPECT_EQ(unpacked.output,
              std::vector<std::string>{"ZEVPV94I Metafile unpack successful to output file " + text});
    EXPECT_EQ(contents(text), c.marker + std::string("//APPL Abc\n//NAME Grp E\n//ATTRIBUTES\nA1 G\n"));
  }
}

TEST(MetafileUnpack, AFullyQualifiedNameAndAMarkerWithText) {
  MetafileFixture fixture;
  std::string path = fixture.write("plain.mdl", after({"//SNMP TEXT"}));
  Unpacked unpacked = unpack(path.c_str());
  EXPECT_EQ(unpacked.result, 0);
  // The records after a TEXT marker are plain; the decoder is applied all the same.
  std::string text = contents(fixture.directory() + "plain.txt");
  // Only the marker line is compared as text, because decoding records that were never scrambled
  // does not give the body back.
  EXPECT_EQ(text.substr(0, 12), "//SNMP TEXT\n");
  // One line for the marker and four for the body.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
}

// Without a marker there is nothing to unpack: the call still succeeds, but silently.
TEST(MetafileUnpack, NoMarkerNoFileNoMessage) {
  MetafileFixture fixture;
  fixture.write("plain.mdl", kBody);
  Unpacked unpacked = unpack("plain.mdl");
  EXPECT_EQ(unpacked.result, 0);
  EXPECT_TRUE(unpacked.output.empty());
  EXPECT_FALSE(std::filesystem::exists(fixture.directory() + "plain.txt"));
}

TEST(MetafileUnpack, Failures) {
  const std::string failed = "ZEVPV95E Metafile unpack failed.";
  // The cast gives both list elements the type const char*; a bare nullptr beside a string literal
  // would not compile here.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    Unpacked unpacked = unpack(name);
    EXPECT_EQ(unpacked.result, -1);
    EXPECT_EQ(unpacked.output, (std::vector<std::string>{"ZEVPV22E Metafile name input parameter required", failed}));
  }
  MetafileFixture fixture;
  Unpacked missing = unpack("absent.mdl");
  EXPECT_EQ(missing.result, -1);
  EXPECT_EQ(missing.output, (std::vector<std::string>{
                                "ZEVPV01E Definition Error: File not found " + fixture.directory() + "absent.mdl", failed}));

  // The text file's name is taken by a directory.
  fixture.writeScrambled("m.mdl", after({"//PLOVEN"}), 1);
  // The input is valid, so the failure comes from the output side, and only the general message is
  // shown.
  std::filesystem::create_directory(fixture.directory() + "m.txt");
  Unpacked blocked = unpack("m.mdl");
  EXPECT_EQ(blocked.result, -1);
  EXPECT_EQ(blocked.output, std::vector<std::string>{failed});
}

TEST(MetafileUnpack, ARecordSizeWithoutRoomForACharacterIsReplaced) {
  MetafileFixture fixture;
  fixture.writeScrambled("m.mdl", after({"//PLOVEN"}), 1);
  // Zero, one, a negative number and a non-number all lead to the same full output. The same file
  // is written in each round, so it is replaced and not appended to.
  for (const char* size : {"0", "1", "-7", "many"}) {
    SCOPED_TRACE(size);
    setenv("ZEVP_META_MAX_RECORD_SIZE", size, 1);
    Unpacked unpacked = unpack("m.mdl");
    EXPECT_EQ(unpacked.result, 0);
    EXPECT_EQ(contents(fixture.directory() + "m.txt"), "//PLOVEN\n//APPL Abc\n//NAME Grp E\n//ATTRIBUTES\nA1 G\n");
  }
  // The environment belongs to the whole process, so the setting would otherwise reach later
  // tests.
  unsetenv("ZEVP_META_MAX_RECORD_SIZE");
}

}  // namespace
