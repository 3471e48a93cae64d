/*
 * Checks the store of applications, their attribute groups and the sources within them.
 * Registering a group creates a list under a numbered placeholder name, and sources brought online
 * get lists of their own with a handle, by which status, names and values are then reached. The
 * placeholder numbers and the handles are counters that refused registrations also use up, so
 * several tests depend on the exact order of their calls. Lookups that fail answer with null or a
 * code of their own, and the tests pin down which.
 */
#include "appl_space_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "manual_clock.h"
#include "store_fixture.h"
#include "trace_capture.h"

namespace {

std::vector<std::string> applicationOrder(const applSpaceList& store) {
  std::vector<std::string> names;
  applSpaceIterator walk(store.applications());
  while (const applSpaceEntry* application = walk.Next()) names.emplace_back(application->applName());
  return names;
}

// Passing the application name as the source name finds the placeholder by its prefix. The
// "(none)" text makes a missing list show up as a plain mismatch.
const char* placeholderOf(const applSpaceList& store, const char* applName, const char* attrGroup) {
  const attrInfoList* list = store.searchAttrInfoList(applName, attrGroup, applName);
  return list != nullptr ? list->sourceName() : "(none)";
}

TEST(ApplSpaceListTest, RegisteredGroupsGetNumberedPlaceholders) {
  applSpaceList store;
  EXPECT_EQ(registerGroup(store, "APPL", "G1", 1), 0);
  EXPECT_EQ(registerGroup(store, "APPL", "G2"), 0);
  EXPECT_EQ(registerGroup(store, "BBB", "G1", 1), 0);
  EXPECT_STREQ(placeholderOf(store, "APPL", "G1"), "APPL_0");
  EXPECT_STREQ(placeholderOf(store, "APPL", "G2"), "APPL_1");
  // The number counts through the whole store and not per application: APPL used 0 and 1, so the
  // first group of BBB gets 2.
  EXPECT_STREQ(placeholderOf(store, "BBB", "G1"), "BBB_2");
  EXPECT_EQ(store.noOfElements(), 2);
  EXPECT_EQ(store.searchApplSpace("APPL")->noOfElements(), 2);
  const attrInfoList* list = store.searchAttrInfoList("APPL", "G1", "APPL");
  EXPECT_EQ(list->status(), '?');
  EXPECT_EQ(list->connectedDP(), 5u);
  EXPECT_EQ(list->TTL(), 60);
  EXPECT_EQ(list->noOfElements(), 2);
}

TEST(ApplSpaceListTest, FirstHandlesOfARunAreTheBasePlusOneAndTwo) {
  // In this style the child process runs the test afresh from the start of the program, so handles
  // given out by earlier tests do not shift the count.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // handles count from the process's start
  // The clock reads 0x5F5E0007. Its low half, 0x0007, moved up by 16 bits gives the base
  // 0x00070000, and the two groups get that plus 1 and plus 2. The child can report only through
  // its exit code, so the three checks are folded into one.
  EXPECT_EXIT(
      {
        ManualClock clock(0x5F5E0007);
        applSpaceList store;
        registerGroup(store, "APPL", "G1");
        registerGroup(store, "APPL", "G2");
        bool ok = store.getHandle("APPL", "G1", "APPL_0") == 0x00070001u &&
                  store.getHandle("APPL", "G2", "APPL_1") == 0x00070002u &&
                  store.searchApplSpace("APPL")->firstHandle() == 0x00070001u;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ApplSpaceListTest, RegisteringAnExistingApplicationWithTheInitFlagAnswers1AndAddsAList) {
  TraceCapture capture("*=0x80");
  applSpaceList store;
  ASSERT_EQ(registerGroup(store, "APPL", "G1", 1), 0);
  uint32_t first = store.getHandle("APPL", "G1", "APPL_0");
  // The answer 1 is a warning and not a refusal: the same group gets a second list, APPL_1, with a
  // handle of its own.
  EXPECT_EQ(registerGroup(store, "APPL", "G1", 1), 1);
  EXPECT_TRUE(capture.contains("Warning: applSpaceEntry[APPL] already exists."));
  uint32_t second = store.getHandle("APPL", "G1", "APPL_1");
  EXPECT_NE(second, DCH_NO_HANDLE);
  EXPECT_NE(second, first);
  EXPECT_EQ(store.searchApplSpace("APPL")->noOfElements(), 2);
  // Without the init flag, adding to an existing application is the normal case and answers 0.
  EXPECT_EQ(registerGroup(store, "APPL", "G2", 0), 0);

  // The capture still holds the warning about APPL, which would spoil the check for its absence
  // below.
  capture.take();
  ASSERT_EQ(registerGroup(store, "DVAGENT", "ACTION", 1), 0);
  // DVAGENT gets the same answer 1 but without the warning in the trace.
  EXPECT_EQ(registerGroup(store, "DVAGENT", "ACTION", 1), 1);
  EXPECT_FALSE(capture.contains("already exists"));
}

TEST(ApplSpaceListTest, RefusedRegisterTextUsesUpItsHandle) {
  TraceCapture capture("*=0x80");
  applSpaceList store;
  // A new application stays, without the group.
  EXPECT_EQ(store.allocApplicationSpace("NEWAPP", "G1", 'X', 60, kTwoAttributes, 1, 5), 0);
  EXPECT_TRUE(capture.contains("Error: Errors occurred in attrInfoList."));
  EXPECT_TRUE(capture.contains("Error: allocateAttrInfoList failed."));
  ASSERT_NE(store.searchApplSpace("NEWAPP"), nullptr);
  EXPECT_EQ(store.searchApplSpace("NEWAPP")->noOfElements(), 0);
  // An existing application answers -1.
  ASSERT_EQ(registerGroup(store, "APPL", "G1"), 0);
  // The refused group of NEWAPP used up number 0, so this placeholder is APPL_1. The refused G2
  // then takes number 2 and handle before + 1, which leaves APPL_3 and before + 2 for G3.
  uint32_t before = store.getHandle("APPL", "G1", "APPL_1");
  EXPECT_EQ(store.allocApplicationSpace("APPL", "G2", 'P', 60, "A,C;", 0, 5), -1);
  EXPECT_EQ(registerGroup(store, "APPL", "G3"), 0);
  EXPECT_EQ(store.getHandle("APPL", "G3", "APPL_3"), before + 2);
  EXPECT_EQ(store.searchApplSpace("APPL")->noOfElements(), 2);
}

TEST(ApplSpaceListTest, PlaceholderTakenByASourceRefusesTheRegistration) {
  TraceCapture capture("*=0x80");
  applSpaceList store;
  ASSERT_EQ(registerGroup(store, "APPL", "G1"), 0);
  // The first registration took APPL_0, so the next placeholder would be APPL_1. A source already
  // holds that name in the same group, and the registration is refused rather than given another
  // number.
  bringOnline(store, "APPL", "G1", "APPL_1");
  EXPECT_EQ(registerGroup(store, "APPL", "G1"), -1);
  EXPECT_TRUE(capture.contains("Error: attrInfoList[APPL/G1] already exists."));
}

TEST(ApplSpaceListTest, ThreeNameSearchFindsPlaceholdersByPrefix) {
  applSpaceList store;
  ASSERT_EQ(registerGroup(store, "APPL", "G1"), 0);
  uint32_t host1 = bringOnline(store, "APPL", "G1", "host1");
  // Its name begins with the application name, so it can be mistaken for a placeholder by the
  // prefix search. While APPL_0 exists, that one is found first.
  uint32_t server = bringOnline(store, "APPL", "G1", "APPLserver");
  EXPECT_STREQ(store.searchAttrInfoList("APPL", "G1", "APPL")->sourceName(), "APPL_0");
  EXPECT_EQ(store.searchAttrInfoList("APPL", "G1", "host1")->handle(), host1);
  // The prefix rule holds only when the source name asked for is the application name. Other names
  // must match in full, and case counts.
  EXPECT_EQ(store.searchAttrInfoList("APPL", "G1", "host"), nullptr);
  EXPECT_EQ(store.searchAttrInfoList("APPL", "G2", "host1"), nullptr);
  EXPECT_EQ(store.searchAttrInfoList("appl", "G1", "host1"), nullptr);

  applSpaceEntry* application = store.searchApplSpace("APPL");
  application->freeAttrInfoList(store.searchAttrInfoList("APPL", "G1", "APPL"));
  EXPECT_EQ(store.searchAttrInfoList("APPL", "G1", "APPL")->handle(), server);  // the prefix rule

  // A null source name matches on the group alone, and a null group on the source name alone. With
  // the leading list freed, the newest one, APPLserver, has moved to the front and is found before
  // host1.
  EXPECT_EQ(application->searchAttrInfoList(nullptr, "G1")->handle(), server);  // the newest leads now
  EXPECT_EQ(application->searchAttrInfoList("host1", "G1")->handle(), host1);
  EXPECT_EQ(application->searchAttrInfoList("APPLserver", nullptr)->handle(), server);
  EXPECT_EQ(application->searchAttrInfoList("APPL", "G1"), nullptr);  // exact only
  EXPECT_EQ(application->searchAttrInfoList(nullptr, nullptr), nullptr);
}

TEST(ApplSpaceListTest, SourceNamesStatusAndNamesByHandle) {
  TraceCapture capture("*=0x80");
  applSpaceList store;
  ASSERT_EQ(registerGroup(store, "APPL", "G1"), 0);
  // 4 means that the application is unknown, 5 that it has no list in that group named exactly
  // like the application.
  EXPECT_EQ(store.setSourceName("NONE", "G1", "host1"), 4);
  EXPECT_EQ(store.setSourceName("APPL", "G1", "host1"), 5);  // "APPL_0" is not the application name itself
  // Adds the list that setSourceName looks for, with the bare application name as its source name.
  // The call that succeeds below renames this list to host1.
  store.searchApplSpace("APPL")->allocateAttrInfoList("G1", "APPL", 'P', 60, kTwoAttributes, 5, '?');
  EXPECT_EQ(store.setSourceName("APPL", "G2", "host1"), 5);
  EXPECT_EQ(store.setSourceName("APPL", "G1", "host1"), 0);
  uint32_t handle = store.getHandle("APPL", "G1", "host1");
  ASSERT_NE(handle, DCH_NO_HANDLE);
  EXPECT_EQ(store.getHandle("APPL", "G1", "host2"), DCH_NO_HANDLE);
  EXPECT_EQ(store.searchHandle(handle), 1);
  EXPECT_EQ(store.searchHandle(DCH_NO_HANDLE), 0);

  // Going online also moves the list to the connection given, here from 5 to 9.
  EXPECT_EQ(store.markOnline(handle, 9), 0);
  EXPECT_EQ(store.searchAttrInfoList(handle)->status(), 'I');
  EXPECT_EQ(store.searchAttrInfoList(handle)->connectedDP(), 9u);
  EXPECT_EQ(store.numberOnline("APPL", "G1"), 1);
  EXPECT_EQ(store.markOffline(handle), 0);
  EXPECT_EQ(store.searchAttrInfoList(handle)->status(), 'O');
  EXPECT_EQ(store.numberOnline("APPL", "G1"), 0);
  // A source that was offline is counted again when it returns, so numberOnline goes 1, 0, 1 and
  // does not add up earlier connections.
  EXPECT_EQ(store.markOnline(handle, 10), 0);
  EXPECT_EQ(store.numberOnline("APPL", "G1"), 1);

  EXPECT_STREQ(store.getApplName(handle), "APPL");
  EXPECT_STREQ(store.getAttrGroup(handle), "G1");
  EXPECT_STREQ(store.getSourceName(handle), "host1");
  EXPECT_EQ(store.getApplName(12345), nullptr);
  EXPECT_EQ(store.getAttrGroup(12345), nullptr);
  EXPECT_EQ(store.getSourceName(12345), nullptr);
  EXPECT_EQ(store.markOnline(12345, 1), 1);
  EXPECT_EQ(store.markOffline(12345), 1);
  // Five calls used the unknown handle but the text appears three times, so two of them fail
  // without tracing it.
  EXPECT_EQ(capture.count("Error: attrInfoList with handle 12345 not found."), 3);
}

TEST(ApplSpaceListTest, ValueOperationsByHandle) {
  applSpaceList store;
  ASSERT_EQ(registerGroup(store, "APPL", "G1"), 0);
  uint32_t handle = bringOnline(store, "APPL", "G1", "s1");
  const uint32_t unknown = 12345;
  int32_t count = 42;
  EXPECT_EQ(store.putData(handle, 0x11, "CNT", reinterpret_cast<const char*>(&count), 4), 0);
  // An unknown attribute name is not reported to the caller: 0 says only that the list was found,
  // while an unknown handle gives 2.
  EXPECT_EQ(store.putData(handle, 0x11, "NOPE", "x", 1), 0);  // the handle was found
  EXPECT_EQ(store.putData(unknown, 0x11, "CNT", reinterpret_cast<const char*>(&count), 4), 2);
  EXPECT_EQ(store.getAttrType(handle, "CNT"), 'C');
  EXPECT_EQ(store.getAttrType(handle, "NOPE"), '?');
  EXPECT_EQ(store.getAttrType(unknown, "CNT"), '?');
  EXPECT_EQ(store.getDataType(handle), 'P');
  EXPECT_EQ(store.getDataType(unknown), '?');

  char* row = nullptr;
  // 4 + (6 + 2 "s1") + 8 + (6 + 8 blanks) + (6 + 4)
  ASSERT_EQ(store.getData(&row, 0, handle, 1), 44);
  int32_t held;
  std::memcpy(&held, row + 40, 4);
  EXPECT_EQ(held, 42);
  // getData allocates the row and the caller frees it, so each row is released before the pointer
  // is used again.
  ZEV0_FreeStorage(&row);
  // Leaving out the source name drops its 8 bytes, so the row is 36 long and the number moves to
  // offset 32.
  EXPECT_EQ(store.getData(&row, 0, handle, 0), 36);  // without the source name
  ZEV0_FreeStorage(&row);
  EXPECT_EQ(store.getData(&row, 0, unknown, 1), -1);

  EXPECT_EQ(store.clearValues(handle), 0);
  EXPECT_EQ(store.clearValues(unknown), -1);
  // Clearing keeps the shape of the row: the length is still 36, and only the value has gone back
  // to 0.
  ASSERT_EQ(store.getData(&row, 0, handle, 0), 36);
  std::memcpy(&held, row + 32, 4);
  EXPECT_EQ(held, 0);
  ZEV0_FreeStorage(&row);
}

TEST(ApplSpaceListTest, ApplicationWithAnOnlineSourceIsNotFreed) {
  TraceCapture capture("*=0x80");
  applSpaceList store;
  ASSERT_EQ(registerGroup(store, "APPL", "G1"), 0);
  uint32_t handle = bringOnline(store, "APPL", "G1", "s1");
  // 3 means refused because a source is online, and the application stays whole. Once the source
  // is offline the same call answers 0, and a further one answers -1 because nothing is left to
  // free.
  EXPECT_EQ(store.freeApplicationSpace("APPL"), 3);
  EXPECT_TRUE(capture.contains("Warning: Cannot remove applSpaceEntry[APPL]. DP's still online"));
  ASSERT_NE(store.searchApplSpace("APPL"), nullptr);
  store.markOffline(handle);
  EXPECT_EQ(store.freeApplicationSpace("APPL"), 0);
  EXPECT_EQ(store.searchApplSpace("APPL"), nullptr);
  // The lists go with their application, so a handle kept from before finds nothing.
  EXPECT_EQ(store.searchAttrInfoList(handle), nullptr);
  EXPECT_EQ(store.freeApplicationSpace("APPL"), -1);
  EXPECT_TRUE(capture.contains("Warning: No applSpaceEntry[APPL] found"));
  EXPECT_EQ(store.noOfElements(), 0);
}

TEST(ApplSpaceListTest, RemovingTheHeadApplicationPutsTheNewestFirst) {
  applSpaceList store;
  for (const char* name : {"A01", "A02", "A03", "A04"}) registerGroup(store, name, "G1");
  EXPECT_EQ(applicationOrder(store), (std::vector<std::string>{"A01", "A02", "A03", "A04"}));
  EXPECT_EQ(store.freeApplicationSpace("A01"), 0);
  // Only the removal of the head reorders: A04 jumps to the front while A02 and A03 keep their
  // places. Taking A02 from the middle afterwards leaves the rest as it was.
  EXPECT_EQ(applicationOrder(store), (std::vector<std::string>{"A04", "A02", "A03"}));
  EXPECT_EQ(store.freeApplicationSpace("A02"), 0);
  EXPECT_EQ(applicationOrder(store), (std::vector<std::string>{"A04", "A03"}));
}

TEST(ApplSpaceListTest, SearchByGroupCopiesOutTheRegistration) {
  TraceCapture capture("*=0x80");
  applSpaceList store;
  // The type is given as a small 'e' and is expected back as 'E' below.
  ASSERT_EQ(store.allocApplicationSpace("APPL", "G1", 'e', 300, kTwoAttributes, 1, 7), 0);
  char type = 0;
  int32_t TTL = 0;
  unsigned int connectedDP = 0;
  char notNull[] = "x";
  // The search hands back an allocated copy through this pointer, so it insists on null at the
  // start. A pointer already in use is refused even though the group exists.
  char* attrRegister = notNull;
  EXPECT_EQ(store.searchApplNameAttrGroup("APPL", "G1", &type, &TTL, &attrRegister, &connectedDP), nullptr);
  EXPECT_TRUE(capture.contains("Error: parm attrRegister must be initialize to NULL."));
  attrRegister = nullptr;
  EXPECT_EQ(store.searchApplNameAttrGroup("APPL", "G9", &type, &TTL, &attrRegister, &connectedDP), nullptr);
  EXPECT_EQ(attrRegister, nullptr);
  EXPECT_EQ(store.searchApplNameAttrGroup("APPL", "G1", &type, &TTL, &attrRegister, &connectedDP),
            store.searchApplSpace("APPL"));
  EXPECT_EQ(type, 'E');
  EXPECT_EQ(TTL, 300);
  EXPECT_EQ(connectedDP, 7u);
  EXPECT_STREQ(attrRegister, kTwoAttributes);
  // The copy belongs to the caller and has to be freed here.
  ZEV0_FreeStorage(&attrRegister);
}

TEST(ApplSpaceListTest, EmptyListDeletesEverythingAndPrintListShowsIt) {
  TraceCapture capture("*=0x80");
  applSpaceList store;
  registerGroup(store, "APPL", "G1");
  uint32_t handle = bringOnline(store, "APPL", "G1", "s1");
  store.printList();
  EXPECT_TRUE(capture.contains("applSpaceEntry"));
  EXPECT_TRUE(capture.contains("sourceName<s1>"));
  EXPECT_TRUE(capture.contains("attr <CNT>"));
  store.emptyList();
  EXPECT_EQ(store.noOfElements(), 0);
  // Emptying the store also ends its handles, including that of a source still online, which
  // freeApplicationSpace would have refused to remove.
  EXPECT_EQ(store.searchAttrInfoList(handle), nullptr);
}

}  // namespace
