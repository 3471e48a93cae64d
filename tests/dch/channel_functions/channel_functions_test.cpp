// The channel library's plain functions: subnode names, checksum, help texts, locks,
// the transport choice and the verbosity switch.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dch/channel_functions.h"
#include "trace_capture.h"

namespace {

// Null removes the variable, which is a different case from setting it to an empty string.
void setOrUnset(const char* name, const char* value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// Once-only process state is read in a fresh process: a death test re-runs the test
// program for the statement, and the statement's exit status carries the result.
class FreshProcessTest : public ::testing::Test {
 protected:
  // The default style only forks, so the child would inherit settings that this process has
  // already read.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// ---------------------------------------------------------------- subnode names

struct SubnodeCase {
  const char* label;
  std::string source, appl, group, rr;
  std::string subnodeName;  // empty: result 1, nothing written
};

TEST(SubnodeNameTest, BuildsAndCutsTheSourceName) {
  const std::string appl20(20, 'A');
  // A subnode name holds at most 32 characters: source, colon, application and two places for RR.
  // When the sum is larger, the source loses the excess from its end: 30 + 4 + 3 is 37, so five
  // characters go and 25 stay. With a one-character RR the result is then 31 long.
  const SubnodeCase cases[] = {
      {"short names, no cut", "host1", "APPL", "GROUP", "00", "host1:APPL00"},
      {"32 + 20 + 3 = 55: source cut by 23 to 9", std::string(32, 's'), appl20, "G", "00",
       std::string(9, 's') + ":" + appl20 + "00"},
      {"one RR character still reserves two", std::string(30, 's'), "APPL", "G", "0",
       std::string(25, 's') + ":APPL0"},
      {"source longer than 32", std::string(33, 's'), "APPL", "G", "00", ""},
      {"source far beyond the work copy", std::string(100, 's'), "APPL", "G", "00", ""},
      {"application longer than 20", "host1", std::string(21, 'A'), "G", "00", ""},
      {"attribute group longer than 32", "host1", "APPL", std::string(33, 'G'), "00", ""},
      {"RR longer than 2", "host1", "APPL", "G", "000", ""},
  };
  for (const SubnodeCase& c : cases) {
    SCOPED_TRACE(c.label);
    char subnodeName[33];
    // The filler shows that a refused call leaves the buffer alone.
    memset(subnodeName, '#', sizeof subnodeName);
    int rc = ZEVA_SetSubnodeName(c.appl.c_str(), c.group.c_str(), c.source.c_str(), c.rr.c_str(), subnodeName,
                                 nullptr);
    if (c.subnodeName.empty()) {
      EXPECT_EQ(rc, 1);
      EXPECT_EQ(subnodeName[0], '#');
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(subnodeName, c.subnodeName);
    }
  }
}

TEST(SubnodeNameTest, UntouchedNameKeepsEverythingOrRefusesBoth) {
  char subnodeName[33];
  // Room for 69 characters and the terminator. This longer form also carries the attribute group,
  // which the subnode name leaves out.
  char untouched[70];
  ASSERT_EQ(ZEVA_SetSubnodeName("APPL", "GROUP", "host1", "00", subnodeName, untouched), 0);
  EXPECT_STREQ(untouched, "host1:APPLGROUP00");
  EXPECT_STREQ(subnodeName, "host1:APPL00");

  // 32 + 20 + 32 + 2 (+ 2) exceeds 69: neither name is written.
  std::string source(32, 's'), appl(20, 'A'), group(32, 'G');
  memset(subnodeName, '#', sizeof subnodeName);
  memset(untouched, '#', sizeof untouched);
  TraceCapture capture;
  EXPECT_EQ(ZEVA_SetSubnodeName(appl.c_str(), group.c_str(), source.c_str(), "00", subnodeName, untouched), 1);
  // The lengths are traced in the order source, application, group and RR.
  EXPECT_TRUE(capture.contains("Error: Length ([32] + [20] +[32] +[2])"));
  EXPECT_EQ(subnodeName[0], '#');
  EXPECT_EQ(untouched[0], '#');
  // Without the untouched buffer the same names make a subnode name.
  EXPECT_EQ(ZEVA_SetSubnodeName(appl.c_str(), group.c_str(), source.c_str(), "00", subnodeName, nullptr), 0);
  // The source is cut to 9 characters here, and 9 + 1 + 20 + 2 is the full 32.
  EXPECT_EQ(strlen(subnodeName), 32u);
}

TEST(SubnodeNameTest, MissingNamesAreRefused) {
  char subnodeName[33];
  EXPECT_EQ(ZEVA_SetSubnodeName(nullptr, "G", "host1", "00", subnodeName, nullptr), 1);
  // The group is required even when no untouched name is asked for and it would appear in no
  // output.
  EXPECT_EQ(ZEVA_SetSubnodeName("APPL", nullptr, "host1", "00", subnodeName, nullptr), 1);
  EXPECT_EQ(ZEVA_SetSubnodeName("APPL", "G", nullptr, "00", subnodeName, nullptr), 1);
  EXPECT_EQ(ZEVA_SetSubnodeName("APPL", "G", "host1", nullptr, subnodeName, nullptr), 1);
  EXPECT_EQ(ZEVA_SetSubnodeName("APPL", "G", "host1", "00", nullptr, nullptr), 1);
}

struct ParseCase {
  const char* label;
  const char* subnodeName;
  const char* sourceName;  // null: no source name
  const char* applKey;     // null: result 1
};

TEST(SubnodeNameTest, SplitsIntoSourceNameAndApplicationKey) {
  // Each of these three is one character over a limit: a source part of 33 against 32, a name of 6
  // + 65 = 71 against 70, and a name of 6 + 27 = 33 against 32. The last limit holds for the key
  // only, so the source name is still found there.
  const std::string longSource = std::string(33, 's') + ":APPL00";
  const std::string over70 = "host1:" + std::string(65, 'A');
  const std::string over32 = "host1:" + std::string(27, 'A');
  const ParseCase cases[] = {
      {"ordinary", "host1:APPL00", "host1", "APP"},
      {"leading colons skipped", "::host1:APPL00", "host1", "APP"},
      {"short application part", "host1:AB", "host1", "AB"},
      {"untouched name", "host1:APPLGROUP00", "host1", "APP"},
      {"no colon", "host1", nullptr, nullptr},
      {"nothing but colons", ":::", nullptr, nullptr},
      {"nothing after the source", "host1:", "host1", nullptr},
      {"source part longer than 32", longSource.c_str(), nullptr, nullptr},
      {"name longer than 70", over70.c_str(), nullptr, nullptr},
      {"name longer than 32 has no key", over32.c_str(), "host1", nullptr},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.label);
    const char* source = ZEVA_GetSrcNameFromSubNodeName(c.subnodeName);
    if (c.sourceName == nullptr)
      EXPECT_EQ(source, nullptr);
    else
      EXPECT_STREQ(source, c.sourceName);
    // The key is at most the first three characters after the source's colon, and the fourth byte
    // is for the terminator. APPL00 gives APP, while AB is taken as it is.
    char applKey[4] = "###";
    int rc = ZEVA_GetApplKeyFromSubNodeName(c.subnodeName, applKey);
    if (c.applKey == nullptr) {
      EXPECT_EQ(rc, 1);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_STREQ(applKey, c.applKey);
    }
  }
}

TEST(SubnodeNameTest, ParsingErrorsAreTraced) {
  TraceCapture capture;
  char applKey[4];
  EXPECT_EQ(ZEVA_GetSrcNameFromSubNodeName(nullptr), nullptr);
  EXPECT_EQ(ZEVA_GetApplKeyFromSubNodeName(nullptr, applKey), 1);
  EXPECT_EQ(ZEVA_GetApplKeyFromSubNodeName("host1:APPL00", nullptr), 1);
  // The third call has a good subnode name and a null key buffer, but it is traced with the same
  // words.
  EXPECT_EQ(capture.count("Error: subnodeName was NULL."), 3);
  ZEVA_GetSrcNameFromSubNodeName("host1");
  // The two functions word this error alike; angle brackets mark the source-name function and
  // square brackets the key function.
  EXPECT_TRUE(capture.contains("Error: could not determine sourceName from<host1>"));
  ZEVA_GetApplKeyFromSubNodeName("host1", applKey);
  EXPECT_TRUE(capture.contains("Error: could not determine sourceName from[host1]"));
  ZEVA_GetSrcNameFromSubNodeName(":::");
  EXPECT_TRUE(capture.contains("Error: could not find ':' token in <:::>"));
  ZEVA_GetApplKeyFromSubNodeName("host1:", applKey);
  EXPECT_TRUE(capture.contains("Error: parsing [host1:]"));
}

TEST(SubnodeNameTest, SourceNameLivesInOneBufferForAllCalls) {
  char* first = ZEVA_GetSrcNameFromSubNodeName("first:APPL00");
  char* second = ZEVA_GetSrcNameFromSubNodeName("second:APPL00");
  // The second call overwrites the first result, so a caller that needs a name for longer must
  // copy it.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "second");
}

// ---------------------------------------------------------------- checksum and help texts

TEST(AttrGroupChecksumTest, DecimalTextOfTheSixteenBitChecksum) {
  EXPECT_STREQ(ZEVA_ComputeChecksumOnAttrGroup("abc"), "31225");
  // Empty text does not give 0 but the largest 16-bit value.
  EXPECT_STREQ(ZEVA_ComputeChecksumOnAttrGroup(""), "65535");
  // One static buffer, overwritten by the next call.
  EXPECT_EQ(ZEVA_ComputeChecksumOnAttrGroup("abc"), ZEVA_ComputeChecksumOnAttrGroup(""));
}

TEST(HelpTextTest, SeparatorsAndQuotesBecomeBlanks) {
  char text[] = "a,b:c;d'e\"f g";
  ZEVA_validateHelpText(text);
  // The text is changed in place, one blank for each character, so its length stays the same.
  EXPECT_STREQ(text, "a b c d e f g");
  // Null must be accepted; reaching the end of the test is the check.
  ZEVA_validateHelpText(nullptr);
}

// ---------------------------------------------------------------- locks

TEST(LockTest, PlainMutexLocksAndUnlocks) {
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  EXPECT_EQ(ZEVA_GetLock(&mutex, nullptr), 0);
  // trylock never blocks, so it can show that the mutex is held even from the thread that holds
  // it. The second trylock shows that it was released, and itself takes the lock, which is why an
  // unlock follows.
  EXPECT_EQ(pthread_mutex_trylock(&mutex), EBUSY);
  EXPECT_EQ(ZEVA_ReleaseLock(&mutex, nullptr), 0);
  EXPECT_EQ(pthread_mutex_trylock(&mutex), 0);
  pthread_mutex_unlock(&mutex);
}

// pthread calls leave errno alone: a failure must not come back as 0.
TEST(LockTest, FailureIsReportedNonZeroWithTheTag) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // An error-checking mutex reports misuse instead of hanging: unlocking it while not held gives
  // EPERM, and locking it twice from one thread gives EDEADLK. A default mutex could block for
  // ever on the second lock.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK);
  pthread_mutex_t mutex;
  pthread_mutex_init(&mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  TraceCapture capture;
  int tag = 0;

  // With errno at 0, a wrapper that returned errno instead of the call's own result would report
  // success and fail the next check.
  errno = 0;
  EXPECT_EQ(ZEVA_ReleaseLock(&mutex, &tag), EPERM);
  EXPECT_TRUE(capture.contains("Error: pthread_mutex_unlock failed, rc=" + std::to_string(EPERM)));
  ASSERT_EQ(ZEVA_GetLock(&mutex, &tag), 0);
  errno = 0;
  EXPECT_EQ(ZEVA_GetLock(&mutex, &tag), EDEADLK);
  char tagText[32];
  // Only the tag's address appears in the trace, so the expected text is built from the pointer
  // with the same format.
  snprintf(tagText, sizeof tagText, "[@%p]", static_cast<void*>(&tag));
  EXPECT_TRUE(capture.contains("Error: pthread_mutex_lock failed, rc=" + std::to_string(EDEADLK)));
  EXPECT_TRUE(capture.contains(tagText));
  // The first lock is still held after the refused second one, and a mutex must be unlocked before
  // it is destroyed.
  EXPECT_EQ(ZEVA_ReleaseLock(&mutex, &tag), 0);
  pthread_mutex_destroy(&mutex);
}

TEST(LockTest, EnvironmentLockIsReadyWithoutInitialisation) {
  pthread_mutex_t* lock = ZEVA_GetEnvVarsInitLock();
  ASSERT_NE(lock, nullptr);
  // Each call must hand out the same mutex, or two callers would not exclude each other.
  EXPECT_EQ(lock, ZEVA_GetEnvVarsInitLock());
  EXPECT_EQ(ZEVA_GetLock(lock, nullptr), 0);
  EXPECT_EQ(ZEVA_ReleaseLock(lock, nullptr), 0);
}

// 0 when both wrappers traced their entry and exit, whatever the trace classes.
int verboseLockTraceStatus() {
  // Set before the first lock call, because the verbosity is read once and then kept for the life
  // of the process.
  setenv("ZEVA_VERBOSE", "Y", 1);
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  TraceCapture capture("*=0");
  bool locked = ZEVA_GetLock(&mutex, nullptr) == 0 && ZEVA_ReleaseLock(&mutex, nullptr) == 0;
  // Two of each mark: one pair from taking the lock and one from releasing it.
  return locked && capture.count("<<Entry>>") == 2 && capture.count("<<Exit: 0>>") == 2 ? 0 : 1;
}

TEST_F(FreshProcessTest, VerboseLocksTraceEntryAndExit) {
  // The argument runs in the child, and _exit hands over the status without running exit handlers
  // there.
  EXPECT_EXIT(_exit(verboseLockTraceStatus()), ::testing::ExitedWithCode(0), "");
}

TEST(LockTest, QuietLocksTraceNothingExtra) {
  // This test program leaves ZEVA_VERBOSE unset.
  ASSERT_EQ(getenv("ZEVA_VERBOSE"), nullptr);
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  TraceCapture capture;
  ZEVA_GetLock(&mutex, nullptr);
  ZEVA_ReleaseLock(&mutex, nullptr);
  // Both calls work as before; only the entry and exit marks depend on the verbosity.
  EXPECT_FALSE(capture.contains("<<Entry>>"));
}

// ---------------------------------------------------------------- once-only settings

struct SettingCase {
  const char* value;  // null: unset
  int expected;
};

int verbosityWith(const char* value) {
  setOrUnset("ZEVA_VERBOSE", value);
  return DV_Debug();
}

// 0 when a change of ZEVA_VERBOSE after the first call is not seen.
int verbosityReadOnceStatus() {
  setenv("ZEVA_VERBOSE", "Y", 1);
  int first = DV_Debug();
  setenv("ZEVA_VERBOSE", "D", 1);
  // The switch to D would give 2 if the variable were read again. DV_Debug_Initialize returns the
  // letter itself, where DV_Debug returns its number.
  return first == 1 && DV_Debug() == 1 && DV_Debug_Initialize() == 'Y' ? 0 : 1;
}

int ipcTypeWith(const char* value) {
  setOrUnset("ZEVA_DCH_IPCTYPE", value);
  return ZEVA_GetIPCtype();
}

// 0 when the type is read again only after it read as 0.
int ipcTypeRereadStatus(const char* first, int firstType) {
  setenv("ZEVA_DCH_IPCTYPE", first, 1);
  int got = ZEVA_GetIPCtype();
  setenv("ZEVA_DCH_IPCTYPE", "2", 1);
  // With "1" first, the second call still gives 1. With "none" first, the type reads as 0, which
  // counts as not yet set, so the second call reads the new value 2.
  int expectedSecond = firstType == 0 ? 2 : firstType;
  return got == firstType && ZEVA_GetIPCtype() == expectedSecond ? 0 : 1;
}

TEST_F(FreshProcessTest, VerbosityFromFirstUpperCaseCharacter) {
  // Only the first character counts, so Yes works like Y. Lower case, other letters, an empty
  // value and an unset variable all give 0.
  const SettingCase cases[] = {{nullptr, 0}, {"Yes", 1}, {"D", 2}, {"y", 0}, {"d", 0}, {"N", 0}, {"", 0}};
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    EXPECT_EXIT(_exit(verbosityWith(c.value)), ::testing::ExitedWithCode(c.expected), "");
  }
}

TEST_F(FreshProcessTest, VerbosityIsReadOnce) {
  EXPECT_EXIT(_exit(verbosityReadOnceStatus()), ::testing::ExitedWithCode(0), "");
  // The comma expression puts both steps into the child's single statement. The letter N serves as
  // the exit status, which works because it fits in the 0 to 255 that a status can carry.
  EXPECT_EXIT((unsetenv("ZEVA_VERBOSE"), _exit(DV_Debug_Initialize())), ::testing::ExitedWithCode('N'), "");
}

TEST_F(FreshProcessTest, TransportTypeFromEnvironment) {
  // An unset variable gives type 1, the same as an explicit "1", whereas text that is no number
  // reads as 0, as the next test shows.
  const SettingCase cases[] = {{nullptr, 1}, {"1", 1}, {"2", 2}, {"3", 3}};
  for (const SettingCase& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    EXPECT_EXIT(_exit(ipcTypeWith(c.value)), ::testing::ExitedWithCode(c.expected), "");
  }
}

TEST_F(FreshProcessTest, TransportTypeIsKeptUnlessItReadAsZero) {
  EXPECT_EXIT(_exit(ipcTypeRereadStatus("1", 1)), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(_exit(ipcTypeRereadStatus("none", 0)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
