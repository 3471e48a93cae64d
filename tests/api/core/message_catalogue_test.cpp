// The message catalogue and dp_ShowMessage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "stdout_capture.h"
#include "zevpapi/dp_api.h"

namespace {

// Checks the message texts that dp_ShowMessage gives for a code, written either to the caller's
// buffer or to standard output. Most tests go through this helper, which returns the text up to
// the terminator, so the size passed must be from 1 to 256. The tests share one piece of state
// with the library, the global insert Common_SubText. The next message shown puts it in place of a
// '#' and empties it, so a test that sets an insert must also use it up, or it would turn up in a
// later test's text.
std::string Shown(int code, int bufferSize = 256) {
  char text[256];
  // The filler makes a missing terminator visible: the returned string would run on into '@'
  // characters instead of ending after the message.
  std::memset(text, '@', sizeof text);
  dp_ShowMessage(code, text, bufferSize);
  return text;
}

// Goes through the codes 0 to 99 and compares the whole text, so spelling, letter case and a
// closing full stop all count. A '#' stays in the expected texts because no insert is set while
// this test runs.
TEST(MessageCatalogueTest, EveryTextIsTheCatalogues) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "ZEVPA00I Function completed successfully"},
      {1, "ZEVPA01E Input handle is invalid"},
      {2, "ZEVPA02E Input parameter is invalid #"},
      {3, "ZEVPA03E Required input parameter not specified"},
      {4, "ZEVPA04E Startup configuration error"},
      {5, "ZEVPA05E Unsupported startup configuration specified"},
      {6, "ZEVPA06E Unable to obtain main control block storage"},
      {7, "ZEVPA07E Unable to obtain data transport buffer storage"},
      {8, "ZEVPA08E Local machine host name cannot be resolved to ip address"},
      {9, "ZEVPA09E Local Winsock/RPC initialization failed, errno #"},
      {10, "ZEVPA10W DP API server inactive"},
      {11, "ZEVPA11E API request timed out"},
      {12, "ZEVPA12E Unable to obtain API handle storage"},
      {13, "ZEVPA13E API request logic sequence error"},
      {14, "ZEVPA14E Required input parameter not specified"},
      {20, "ZEVPA20E dp_ShowMessage no message id specified"},
      {21, "ZEVPA21I dp_Ping successful"},
      {22, "ZEVPA22I dp_Ping failed"},
      {23, "ZEVPA23E dp_Ping DP API server error #"},
      {24, "ZEVPA24E dp_OpenSession input handle contains active connection"},
      {25, "ZEVPA25E dp_openSession connection to target API server failed"},
      {30, "ZEVPA30W dp_Define application already defined to DP"},
      {31, "ZEVPA31E dp_Define metafile not found"},
      {32, "ZEVPA32E dp_Define metafile specification error"},
      {33, "ZEVPA33W dp_define application already known to agent or in use by another DP"},
      {34, "ZEVPA34E dp_Redefine application currently not defined"},
      {35, "ZEVPA35E dp_Redefine metafile not found"},
      {36, "ZEVPA36E dp_Redefine metafile specification error"},
      {37, "ZEVPA37W dp_Redefine application already known to agent or in use by another DP"},
      {38, "ZEVPA38E dp_SetSourceName input name missing or invalid"},
      {39, "ZEVPA39E dp_SetSourceName input name processing failed"},
      {40, "ZEVPA40E Input buffer pointer is invalid"},
      {41, "ZEVPA41E Input buffer was not allocated to the active handle provided"},
      {42, "ZEVPA42E Input buffer storage was not allocated by dp_AllocateBuffer API"},
      {43, "ZEVPA43E dp_AllocateBuffer input parameter is invalid"},
      {44, "ZEVPA44E dp_AllocateBuffer failed because of insufficient storage"},
      {45, "ZEVPA45W dp_FormatBufferData detects no input data. Nothing formatted"},
      {46, "ZEVPA46E dp_FormatBufferData input data size is invalid"},
      {47, "ZEVPA47E dp_FormatBufferData insufficient room remains in buffer to contain formatted input data"},
      {50, "ZEVPA50E dp_BeginInput requires application name and attribute group parameter specifications"},
      {51, "ZEVPA51E dp_BeginInput specified application not found"},
      {52, "ZEVPA52E dp_BeginInput specified attribute group not found"},
      {53, "ZEVPA53E dp_BeginInput API server application initialization unsuccessful"},
      {54, "ZEVPA54E dp_BeginInput API server application registration with DCH unsuccessful"},
      {55, "ZEVPA55E dp_EndInput rejected. dp_BeginInput not performed or dp_EndInput already completed"},
      {56,
       "ZEVPA56E Ambiguous dp_EndInput rejected. More than one active dp_BeginInput outstanding without sufficient "
       "qualifying input parameter"},
      {57, "ZEVPA57W dp_EndInput specified application is not active. dp_BeginInput was not performed"},
      {58, "ZEVPA58E dp_EndInput API server application unregistration with DCH unsuccessful"},
      {70, "ZEVPA70E dp_Input application inactive"},
      {71,
       "ZEVPA71I None or more than one active application outstanding. API target is ambiguous without qualification"},
      {72, "ZEVPA72E dp_Input data transfer I/O error"},
      {73, "ZEVPA73E dp_Input input buffer contains no data"},
      {74, "ZEVPA74E dp_Input input buffer is invalid"},
      {75, "ZEVPA75E dp_Input local transport setup unsuccessful"},
      {80, "ZEVPA80I dp_RecvReply no data available to receive"},
      {81, "ZEVPA81E dp_ReceiveRequest input buffer size invalid."},
      {82, "ZEVPA82I dp_ReceiveRequest no activity request outstanding."},
      {83, "ZEVPA83W dp_ReceiveRequest received request data truncated to input buffer size."},
      {84, "ZEVPA84W dp_SendRequestResult data truncated to supported maximum."},
      {85, "ZEVPA85W dp_SendRequestResult request not found or no longer outstanding."},
      {90, "ZEVPA90E DP client API is incompatible and unsupported by the active DP API server"},
      {91, "ZEVPA91E DP server unable to allocate source control block storage"},
      {92, "ZEVPA92E DP server unable to send application data to DCH, input data discarded"},
      {93, "ZEVPA93E DP server detected data field format error in input data record"},
      {94, "ZEVPA94E DP server detected processing state logic error"},
      {100, "ZEVPAxx Invalid mesaage code"},
  };
  for (int code = 0; code <= 99; ++code) {
    SCOPED_TRACE(code);
    char identifier[16];
    // The number is padded to two digits, so code 5 gives "ZEVPA05". Together that makes the seven
    // characters compared below.
    std::snprintf(identifier, sizeof identifier, "ZEVPA%02d", code);
    std::string text = Shown(code);
    // Checked for all hundred codes, listed or not, so an entry that has slipped to a neighbouring
    // position is noticed even if it has no text.
    ASSERT_EQ(text.compare(0, 7, identifier), 0) << text;
    bool listed = false;
    for (const auto& c : cases) {
      if (c.code != code) continue;
      listed = true;
      EXPECT_EQ(text, c.text);
    }
    // A code without a text still has an entry of its own. Code 15, for example, shows "ZEVPA15 ",
    // with a blank where the others have a severity letter.
    if (!listed) {
      EXPECT_EQ(text, std::string(identifier) + " ") << "an entry without a text";
    }
  }
}

TEST(MessageCatalogueTest, ACodeOutsideTheCatalogueShowsTheInvalidCodeText) {
  // 100 is the first code past the end and -1 the first before the start. Both limits matter,
  // because a code outside them must not be used to pick an entry.
  for (int code : {100, 150, -1, -100}) EXPECT_EQ(Shown(code), "ZEVPAxx Invalid mesaage code") << code;
}

TEST(MessageCatalogueTest, TheInsertGoesAtTheMarkOnceAndIsThenUsedUp) {
  // The insert is written straight into the library's global, as there is no parameter for it in
  // dp_ShowMessage.
  std::strcpy(Common_SubText, "NULL");
  EXPECT_EQ(Shown(2), "ZEVPA02E Input parameter is invalid NULL");
  EXPECT_EQ(Common_SubText[0], '\0');
  // The same code shown twice gives two texts: the first call took "NULL", and with an empty
  // insert the mark itself is shown.
  EXPECT_EQ(Shown(2), "ZEVPA02E Input parameter is invalid #");
  EXPECT_EQ(Shown(23), "ZEVPA23E dp_Ping DP API server error #");

  // A text without a mark uses the insert up all the same.
  std::strcpy(Common_SubText, "somehost");
  EXPECT_EQ(Shown(8), "ZEVPA08E Local machine host name cannot be resolved to ip address");
  // Clearing it here as well keeps a host name meant for one message from appearing in an
  // unrelated later one.
  EXPECT_EQ(Common_SubText[0], '\0');

  // An insert of the full 79 characters is written whole.
  std::string longest(79, 'h');
  std::strcpy(Common_SubText, longest.c_str());
  EXPECT_EQ(Shown(9), "ZEVPA09E Local Winsock/RPC initialization failed, errno " + longest);
}

// The size counts the terminator, so a size of 10 shows nine characters and a size of 1 shows
// none. The full text has 40 characters: 41 holds it whole, and 40 loses the final 'y'.
TEST(MessageCatalogueTest, ABufferTakesWhatFitsBeforeItsTerminator) {
  const struct {
    int size;
    std::string expected;
  } cases[] = {
      {10, "ZEVPA00I "},
      {1, ""},
      {41, "ZEVPA00I Function completed successfully"},
      {40, "ZEVPA00I Function completed successfull"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shown(0, c.size), c.expected) << c.size;
}

// A buffer size below 1 leaves the buffer untouched.
TEST(MessageCatalogueTest, ABufferSizeBelowOneWritesNothing) {
  // A size of 0 leaves no space even for the terminator, so this differs from a size of 1, which
  // gives an empty string.
  for (int size : {0, -1, -1000}) {
    char text[16];
    std::memset(text, '@', sizeof text);
    dp_ShowMessage(0, text, size);
    // Compares all 16 bytes by length, because untouched filler has no terminator to stop at.
    EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, '@')) << size;
  }
}

// A null buffer selects standard output, and the size of 0 does not stop the text as it would with
// a buffer. An invalid code is shown the same way.
TEST(MessageCatalogueTest, WithoutABufferTheTextGoesToStandardOutput) {
  StdoutCapture capture;
  dp_ShowMessage(21, nullptr, 0);
  dp_ShowMessage(150, nullptr, 0);
  // Standard output may be buffered, so the text must be flushed before the captured lines are
  // read.
  std::fflush(stdout);
  // Two separate lines are expected, so each message has to end with its own newline.
  EXPECT_EQ(capture.takeLines(),
            (std::vector<std::string>{"ZEVPA21I dp_Ping successful", "ZEVPAxx Invalid mesaage code"}));
}

}  // namespace
