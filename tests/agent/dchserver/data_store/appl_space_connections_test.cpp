/*
 * Checks what the store does for a whole connection: telling the status of its sources, taking
 * them offline when the connection is lost, and unregistering its applications. The store builds a
 * message for each source or application and hands it to a callback, which here stands for the
 * server's handler and calls back into the same store. The callbacks therefore change the lists
 * while the store is working through them, and their return values decide what is traced.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "appl_space_list.h"
#include "store_fixture.h"
#include "trace_capture.h"
#include "zev0/typed_field.h"

namespace {

// The request code and the second field (a handle, or an application name) of a
// message the store built for one of the server's handlers.
struct Request {
  uint16_t code = 0;
  uint32_t handle = 0;
  std::string applName;
};

// Expects exactly two fields, the request type first, and then the end of the message, where the
// reader answers 0. A second field of another type leaves both handle and applName at their
// defaults.
Request readRequest(char* message) {
  Request request;
  DataFieldReader reader(message, ZEV0_MessageTotalLength(message));
  char* value = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(reader.next(&value, &length), DCH_requestType);
  // Copied by memcpy because a value inside a message need not be aligned for its type.
  std::memcpy(&request.code, value, 2);
  int type = reader.next(&value, &length);
  if (type == DCH_handle) std::memcpy(&request.handle, value, 4);
  if (type == DCH_applName) request.applName.assign(value, length);
  EXPECT_EQ(reader.next(&value, &length), 0);
  return request;
}

using Notice = std::tuple<std::string, std::string, std::string, short>;

TEST(ApplSpaceConnectionsTest, CurrentStatusTellsEverySourceThatHasBeenOnline) {
  applSpaceList store;
  registerGroup(store, "APPL", "G1");
  registerGroup(store, "BBB", "G2");
  bringOnline(store, "APPL", "G1", "src1");
  bringOnline(store, "APPL", "G1", "src2");
  // Offline again, but it has been online, so it is still told, with 0x1025 in place of 0x1015.
  // The placeholders of the two groups were never online and do not appear.
  store.markOffline(bringOnline(store, "BBB", "G2", "src3"));
  std::vector<Notice> notices;
  EXPECT_EQ(store.sendCurrentStatus([&](const char* appl, const char* group, const char* source, short code) {
    notices.emplace_back(appl, group, source, code);
  }),
            0);
  EXPECT_EQ(notices,
            (std::vector<Notice>{
                {"APPL", "G1", "src1", 0x1015}, {"APPL", "G1", "src2", 0x1015}, {"BBB", "G2", "src3", 0x1025}}));
}

TEST(ApplSpaceConnectionsTest, LostConnectionTakesItsOnlineSourcesOffline) {
  TraceCapture capture("*=0x80");
  applSpaceList store;
  registerGroup(store, "APPL", "G1");
  uint32_t first = bringOnline(store, "APPL", "G1", "src1", 5);
  uint32_t other = bringOnline(store, "APPL", "G1", "src2", 6);
  // On the lost connection but already offline, so no message is expected for it. src2 is online
  // but on connection 6, so it is left out too.
  store.markOffline(bringOnline(store, "APPL", "G1", "src3", 5));
  uint32_t second = bringOnline(store, "APPL", "G1", "src4", 5);

  std::vector<uint32_t> offline;
  store.sendOffline(
      [&](char* message) {
        EXPECT_EQ(ZEV0_MessageTotalLength(message), 22u);
        Request request = readRequest(message);
        EXPECT_EQ(request.code, 0x1025);
        offline.push_back(request.handle);
        // Marks the source offline in every case but reports failure for src4, so that one refusal
        // can be seen in the trace while src1 stays free of it.
        return store.markOffline(request.handle) == 0 && request.handle != second ? 0 : -1;
      },
      5);
  EXPECT_EQ(offline, (std::vector<uint32_t>{first, second}));
  EXPECT_EQ(store.searchAttrInfoList(other)->status(), 'I');
  EXPECT_TRUE(capture.contains("Error: DP Offline for [APPL][G1][src4] Failed."));
  EXPECT_FALSE(capture.contains("[src1] Failed"));
}

TEST(ApplSpaceConnectionsTest, LostConnectionUnregistersEveryApplicationOfItLastFirst) {
  TraceCapture capture("*=0x90");
  applSpaceList store;
  std::vector<std::string> expected;
  for (int i = 0; i < 130; ++i) {  // more than the server's maximum of applications
    // Counting from 1000 keeps the names at one length, A1000 to A1129. Inserting each at the
    // front builds the expected order, last registered first.
    std::string name = "A" + std::to_string(1000 + i);
    registerGroup(store, name.c_str(), "G1", 1, 5);
    expected.insert(expected.begin(), name);
  }
  // Registered through the lost connection like the others, yet it must be left in place.
  registerGroup(store, "DVAGENT", "DPLOG", 1, 5);
  registerGroup(store, "OTHER", "G1", 1, 6);
  registerGroup(store, "MOVED", "G1", 1, 6);
  store.markOffline(bringOnline(store, "MOVED", "G1", "src", 5));  // put online through the lost connection
  expected.insert(expected.begin(), "MOVED");

  std::vector<std::string> unregistered;
  store.deregisterDP(
      [&](char* message) {
        Request request = readRequest(message);
        EXPECT_EQ(request.code, 0x1020);
        unregistered.push_back(request.applName);
        // Frees the application in the middle of deregisterDP, so the store must not depend on
        // that entry once the callback has returned.
        return store.freeApplicationSpace(request.applName.c_str());
      },
      5);
  EXPECT_EQ(unregistered, expected);
  EXPECT_NE(store.searchApplSpace("DVAGENT"), nullptr);
  EXPECT_NE(store.searchApplSpace("OTHER"), nullptr);
  // DVAGENT and OTHER remain. MOVED was registered through connection 6 but goes, because its
  // source was last online through 5.
  EXPECT_EQ(store.noOfElements(), 2);
  EXPECT_TRUE(capture.contains("DP unregister for <A1000> was successful."));
}

TEST(ApplSpaceConnectionsTest, RefusedUnregisterIsTracedAndTheOthersGoOn) {
  TraceCapture capture("*=0x80");
  applSpaceList store;
  registerGroup(store, "APPL", "G1");
  registerGroup(store, "BBB", "G1");
  bringOnline(store, "APPL", "G1", "src");  // still online: the unregister handler answers 3
  int calls = 0;
  store.deregisterDP(
      [&](char* message) {
        ++calls;
        return store.freeApplicationSpace(readRequest(message).applName.c_str());
      },
      5);
  // The application refused with 3 must not end the round: both are tried, and BBB is gone
  // afterwards.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(capture.contains("Warning: DP unregister for <APPL> Failed."));
  EXPECT_EQ(store.searchApplSpace("BBB"), nullptr);
}

}  // namespace
