/*
 * Checks the example specification in two ways: deciphered with the zevscramble tool it must equal
 * its plain source byte for byte, and read by the library it must initialise the default product.
 * The second check runs in a child because the library keeps what it has read for the life of the
 * process.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include "run_in_child.h"
#include "scratch_directory.h"
#include "zev0/prodspec.h"

// The product specification file shipped in examples/ (its plain source beside it).
namespace {

const std::string kExamples = ZEV_EXAMPLES_DIR;

std::string contentOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

TEST(ProdSpecExampleTest, ShippedFileIsTheScrambledFormOfItsPlainSource) {
  const char* tools = std::getenv("ZEV_TEST_TOOLS");
  // The tools directory comes from the environment of the test run; without it the test fails here
  // before a command is built.
  ASSERT_NE(tools, nullptr);
  ScratchDirectory folder("zev_example_psf");
  std::string deciphered = folder.file("ZEVPSF");
  std::string command = std::string(tools) + "/zevscramble decipher -p 1 " + kExamples + "/ZEVPSF " + deciphered;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::string plain = contentOf(kExamples + "/ZEVPSF.plain");
  // Without this check two unreadable files would both give "" and compare equal.
  EXPECT_FALSE(plain.empty());
  EXPECT_EQ(contentOf(deciphered), plain);
  EXPECT_NE(contentOf(kExamples + "/ZEVPSF"), plain) << "the records are stored scrambled";
}

TEST(ProdSpecExampleTest, ShippedFileInitialisesTheDefaultProduct) {
  RunInChild([] {
    setenv("ZEV_PRODSPEC_PATH", (kExamples + "/").c_str(), 1);
    unsetenv("ZEV_PRODSPEC_NAME");
    ASSERT_EQ(ZEV0_InitializeProductSpec(), 1);
    EXPECT_STREQ(ZEV0_QueryProductSpec(ZEV2_PRODUCT_CODE), "EV");
    EXPECT_EQ(ZEV0_QueryProductSpec(ZEV2_PACKAGED_PRODUCT), nullptr);
    EXPECT_STREQ(ZEV0_QueryProductSpec(ZEV2_DCH_PORT_NUMBER), "1919");
    EXPECT_STREQ(ZEV0_QueryProductSpec(ZEV2_SUBNODE_AFF_STRING), "0000000000000080000000000000000000000000000");
  });
}

}  // namespace
