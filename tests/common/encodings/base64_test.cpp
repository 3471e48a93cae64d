/*
 * Checks the Base64 encoder and decoder against fixed pairs and against the system's base64
 * command on random text. encode() and decode() expect success and return the output as a string,
 * so tests of refused input call the codec directly with an Output, whose '#' filling shows
 * whether anything was written.
 */
#include "zev0/base64.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>

#include "trace_capture.h"

namespace {

// Output storage as callers provide it, with room to spare for the checks.
struct Output {
  char text[1024];
  // Points into this same object, so a copied Output would still write into the original's text.
  char* pointer = text;
  Output() { std::fill(std::begin(text), std::end(text), '#'); }
};

std::string encode(const std::string& input) {
  Output out;
  EXPECT_EQ(ZEV0_EncodeBase64(input.c_str(), &out.pointer), 1) << input;
  return out.text;
}

std::string decode(const std::string& input) {
  Output out;
  EXPECT_EQ(ZEV0_DecodeBase64(input.c_str(), &out.pointer), 1) << input;
  return out.text;
}

// Runs coreutils base64 (with the given options) on the data through a file.
std::string coreutils(const std::string& data, const char* options) {
  char path[] = "/tmp/base64_test_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "(no temporary file)";
  bool written = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  close(fd);
  // After a failed write this marker stands in front of the command's output, so the comparison
  // with the codec's result fails.
  std::string result = written ? "" : "(not written)";
  std::string command = std::string("/usr/bin/base64 ") + options + " " + path;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[512];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.append(chunk, n);
    pclose(pipe);
  }
  unlink(path);
  return result;
}

// Random text of the given length without zero bytes (the codec works on texts).
std::string randomText(std::mt19937& random, size_t length) {
  // The distribution draws int because the standard does not allow character types here.
  std::uniform_int_distribution<int> byte(1, 255);
  std::string text;
  for (size_t i = 0; i < length; ++i) text += static_cast<char>(byte(random));
  return text;
}

struct Case {
  const char* plain;
  const char* encoded;
};

TEST(Base64Test, EncodesWithPadding) {
  // 0xff splits into 111111 and 110000, which is 63 and 48, hence "/w" and two padding characters.
  const Case cases[] = {
      {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"\xff", "/w=="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.plain), c.encoded) << c.plain;
}

TEST(Base64Test, DecodesPaddedAndUnpaddedText) {
  const Case cases[] = {
      {"abc", "YWJj"}, {"ab", "YWI="}, {"ab", "YWI"},          {"a", "YQ=="}, {"a", "YQ"},
      {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="}, {"abc", "\xD9\xD7\xCA\xEA"},  // top bit set: same characters
  };
  for (const Case& c : cases) EXPECT_EQ(decode(c.encoded), c.plain) << c.encoded;
}

TEST(Base64Test, DecodedTextEndsAtTheFirstZeroByte) {
  EXPECT_EQ(decode("YQBj"), "a");  // a, NUL, c
  // AGJj decodes to a zero byte, b and c, so the text is empty although the call succeeds.
  EXPECT_EQ(decode("AGJj"), "");
}

TEST(Base64Test, CharactersOutsideTheAlphabetAreNotRejected) {
  for (const char* malformed : {"@@@@", "==YW", "YW Jj\nYWJj", "Y"}) {
    Output out;
    // Just the return value is checked; what such input decodes to is left open.
    EXPECT_EQ(ZEV0_DecodeBase64(malformed, &out.pointer), 1) << malformed;
  }
}

TEST(Base64Test, EmptyInputFailsAndLeavesTheOutputAlone) {
  TraceCapture capture("*=0x80");
  Output out;
  EXPECT_EQ(ZEV0_EncodeBase64("", &out.pointer), 0);
  EXPECT_EQ(ZEV0_DecodeBase64("", &out.pointer), 0);
  EXPECT_EQ(out.text[0], '#');
  EXPECT_EQ(capture.count("No input string was provided"), 2);
}

// Regression: the working area of 512 bytes was filled without a bound, so a long
// input overran it.
TEST(Base64Test, InputTooLongForTheWorkingAreaIsRefused) {
  TraceCapture capture("*=0x80");
  Output out;
  std::string longest(ZEV0_BASE64_MAX_ENCODE_INPUT, 'x');
  // 508 characters are 127 groups of four, which hold at most 381 input bytes.
  EXPECT_EQ(encode(longest).size(), 508u);
  EXPECT_EQ(ZEV0_EncodeBase64((longest + "x").c_str(), &out.pointer), 0);
  // encode() above used an Output of its own, so this one still shows whether the refused call
  // wrote anything.
  EXPECT_EQ(out.text[0], '#');

  std::string longestEncoded(ZEV0_BASE64_MAX_DECODE_INPUT, 'e');
  // Four 'e' decode to 79 e7 9e. Without a zero byte among them, the text's size is the full
  // decoded length.
  EXPECT_EQ(decode(longestEncoded).size(), 510u);
  EXPECT_EQ(ZEV0_DecodeBase64((longestEncoded + "e").c_str(), &out.pointer), 0);
  EXPECT_EQ(out.text[0], '#');
  EXPECT_TRUE(capture.contains("Input string longer than"));
}

TEST(Base64Test, AgreesWithCoreutilsOnRandomText) {
  std::mt19937 random(20020215);
  std::uniform_int_distribution<size_t> length(1, ZEV0_BASE64_MAX_ENCODE_INPUT);
  for (int round = 0; round < 60; ++round) {
    // The first three rounds take lengths 1, 2 and 3, so that two, one and no padding characters
    // are covered whatever the random lengths are.
    size_t size = round < 3 ? static_cast<size_t>(round + 1) : length(random);
    std::string plain = randomText(random, size);
    SCOPED_TRACE("length " + std::to_string(size));
    // With -w 0 the command neither wraps its output nor ends it with a newline, so the texts can
    // be compared directly.
    ASSERT_EQ(encode(plain), coreutils(plain, "-w 0"));
  }
}

TEST(Base64Test, DecodesWhatCoreutilsEncodes) {
  std::mt19937 random(19991231);
  std::uniform_int_distribution<size_t> length(1, 510);  // 680 characters encoded
  for (int round = 0; round < 60; ++round) {
    size_t size = round == 0 ? 510 : length(random);
    std::string plain = randomText(random, size);
    std::string encoded = coreutils(plain, "-w 0");
    SCOPED_TRACE("length " + std::to_string(size));
    ASSERT_EQ(decode(encoded), plain);
    // Without padding find() returns npos, and substr() then yields the whole text.
    ASSERT_EQ(decode(encoded.substr(0, encoded.find('='))), plain);  // without the padding
  }
}

}  // namespace
