/*
 * Exercises the list of parked waiters through its public calls: adding, walking, reordering,
 * marking and removing. A walk is opened with getEntry(1), continued with getEntry(0) until it
 * returns null, and closed with deleteIterator(), which also deletes the entries marked for
 * removal. Removal by names and reply address deletes at once, whereas removal by entry pointer
 * only sets a mark. Most reordering rules sit in a table of cases run by one test; the later tests
 * cover requester identity, limits and copies.
 */
#include "dc_waiting_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "trace_capture.h"

namespace {

constexpr short kWaitOnData = 0x2060;
constexpr short kWaitForStatus = 0x2070;

// Apart from the socket, the address bytes and the connection generation 9 are the same on each
// call. Two calls with one socket number therefore describe the same requester, and tests change a
// single field to make a different one.
WaiterReplyAddress addressOn(unsigned int sockFD) {
  WaiterReplyAddress address;
  const unsigned char bytes[] = {2, 0, 0x07, 0x7F, 127, 0, 0, 1};
  EXPECT_TRUE(address.assign(bytes, sizeof bytes, sockFD, 9));
  return address;
}

// The entries of a case are E1, E2, ... (their application names), all waiting
// on data of group G through socket 7 unless a case adds its own.
using Entries = std::vector<DCwaitingListEntry*>;

// Collects the entry pointers in the order they were added, so e[0] is E1 and e[2] is E3. The walk
// is closed before returning because a case may open its own or check what happens when none is
// open. A pointer must not be used after its entry is deleted.
Entries addEntries(DCwaitingList& list, int count) {
  for (int i = 1; i <= count; ++i)
    EXPECT_EQ(list.addEntry(("E" + std::to_string(i)).c_str(), "G", kWaitOnData, addressOn(7), "NULL", 1), 0);
  Entries entries;
  for (DCwaitingListEntry* entry = list.getEntry(1); entry != nullptr; entry = list.getEntry(0))
    entries.push_back(entry);
  EXPECT_EQ(list.deleteIterator(), 0);
  return entries;
}

// Closing the walk has a side effect: it deletes marked entries. An entry still marked on arrival
// would appear in the returned order and be gone afterwards.
std::vector<std::string> visitingOrder(DCwaitingList& list) {
  std::vector<std::string> order;
  for (DCwaitingListEntry* entry = list.getEntry(1); entry != nullptr; entry = list.getEntry(0))
    order.emplace_back(entry->applName());
  EXPECT_EQ(list.deleteIterator(), 0);
  return order;
}

// The operation runs on a list already filled with the given number of entries, and expectedOrder
// is what a new walk must then give.
struct ListCase {
  const char* name;
  int entries;
  std::function<void(DCwaitingList&, Entries&)> operation;
  std::vector<std::string> expectedOrder;
};

const ListCase kCases[] = {
    {"entries are visited in the order they were added", 3, [](DCwaitingList&, Entries&) {}, {"E1", "E2", "E3"}},
    {"deleting the head makes the newest entry first",
     3,
     [](DCwaitingList& list, Entries&) { EXPECT_EQ(list.removeEntry(kWaitOnData, "E1", "G", addressOn(7)), 0); },
     {"E3", "E2"}},
    {"deleting a middle entry keeps the order",
     3,
     [](DCwaitingList& list, Entries&) { EXPECT_EQ(list.removeEntry(kWaitOnData, "E2", "G", addressOn(7)), 0); },
     {"E1", "E3"}},
    {"the newest entry moved to the head",
     3,
     [](DCwaitingList& list, Entries& e) { list.setHeadOfList(e[2]); },
     {"E3", "E1", "E2"}},
    {"a middle entry moved to the head",
     4,
     [](DCwaitingList& list, Entries& e) { list.setHeadOfList(e[1]); },
     {"E2", "E1", "E3", "E4"}},
    {"a moved entry stays findable and deletable",
     4,
     [](DCwaitingList& list, Entries& e) {
       // The order becomes E3, E1, E2, E4 here. Removing the head then lets the last one visited,
       // E4, lead, and the others follow as before: E4, E1, E2.
       list.setHeadOfList(e[2]);
       // The head: its forward neighbour, E4, leads.
       EXPECT_EQ(list.removeEntry(kWaitOnData, "E3", "G", addressOn(7)), 0);
     },
     {"E4", "E1", "E2"}},
    {"removal by type, application, group and requester needs all four to match",
     2,
     [](DCwaitingList& list, Entries&) {
       // Each call differs from the stored E1 in one argument only: the type, the group, the case
       // of the application name, then the socket. A result of 1 means nothing matched, and the
       // list stays as it was.
       EXPECT_EQ(list.removeEntry(kWaitForStatus, "E1", "G", addressOn(7)), 1);
       EXPECT_EQ(list.removeEntry(kWaitOnData, "E1", "H", addressOn(7)), 1);
       EXPECT_EQ(list.removeEntry(kWaitOnData, "e1", "G", addressOn(7)), 1);
       EXPECT_EQ(list.removeEntry(kWaitOnData, "E1", "G", addressOn(8)), 1);
     },
     {"E1", "E2"}},
    {"an entry marked inside a walk goes when the walk closes",
     3,
     [](DCwaitingList& list, Entries& e) {
       std::vector<std::string> walked;
       for (DCwaitingListEntry* entry = list.getEntry(1); entry != nullptr; entry = list.getEntry(0)) {
         walked.emplace_back(entry->applName());
         if (entry == e[0]) {
           // This overload only marks the entry, so the walk can still step on from it. The count
           // stays at 3 until deleteIterator() below.
           EXPECT_EQ(list.removeEntry(entry), 0);
         }
       }
       EXPECT_EQ(walked, (std::vector<std::string>{"E1", "E2", "E3"}));
       EXPECT_EQ(list.noOfElements(), 3);
       EXPECT_EQ(list.deleteIterator(), 0);
     },
     {"E3", "E2"}},
    {"every marked entry goes, also the head and the last",
     4,
     [](DCwaitingList& list, Entries& e) {
       // Opens a walk only so that deleteIterator() has one to close; without it the marks below
       // would not be acted on.
       list.getEntry(1);
       for (int i : {0, 2, 3}) EXPECT_EQ(list.removeEntry(e[i]), 0);
       EXPECT_EQ(list.deleteIterator(), 0);
     },
     {"E2"}},
    {"marks stay until a walk is closed",
     2,
     [](DCwaitingList& list, Entries& e) {
       EXPECT_EQ(list.removeEntry(e[1]), 0);
       EXPECT_EQ(list.deleteIterator(), 1);  // no walk open: nothing deleted
       EXPECT_EQ(list.noOfElements(), 2);
       // The mark set before this walk began still counts, so closing the walk removes E2.
       list.getEntry(1);
       EXPECT_EQ(list.deleteIterator(), 0);
     },
     {"E1"}},
};

TEST(DCwaitingListTest, VisitingOrderMovesMarksAndRemovals) {
  for (const ListCase& c : kCases) {
    SCOPED_TRACE(c.name);
    DCwaitingList list;
    Entries entries = addEntries(list, c.entries);
    c.operation(list, entries);
    EXPECT_EQ(visitingOrder(list), c.expectedOrder);
    // Read after visitingOrder() has closed its walk, so a mark left by the operation would make
    // this count smaller than the order just compared.
    EXPECT_EQ(list.noOfElements(), static_cast<int>(c.expectedOrder.size()));
  }
}

TEST(DCwaitingListTest, EmptyListWalkEndsAtOnce) {
  DCwaitingList list;
  EXPECT_EQ(list.getEntry(0), nullptr);  // no walk open
  // Starting a walk on an empty list gives null but still opens it. That is why the first
  // deleteIterator() returns 0 and the second, with nothing left open, returns 1.
  EXPECT_EQ(list.getEntry(1), nullptr);
  EXPECT_EQ(list.deleteIterator(), 0);
  EXPECT_EQ(list.deleteIterator(), 1);
  EXPECT_EQ(list.list(), nullptr);
  EXPECT_EQ(list.removeEntry(kWaitOnData, "E1", "G", addressOn(7)), 1);
}



TEST(DCwaitingListTest, ClosedConnectionTakesAllItsWaitersAndOnlyThem) {
  DCwaitingList list;
  // Socket 5 holds the first, a middle and the last entry, so the cleanup has to cope with
  // deleting the head and both kinds of neighbour. The entry with socket 0 must stay.
  for (unsigned int fd : {5u, 8u, 5u, 0u, 5u})
    ASSERT_EQ(list.addEntry("APPL", "GRP", kWaitOnData, addressOn(fd), "NULL", 1), 0);
  EXPECT_EQ(list.cleanupEntries(5), 0);
  std::vector<unsigned int> left;
  for (DCwaitingListEntry* entry = list.getEntry(1); entry != nullptr; entry = list.getEntry(0))
    left.push_back(entry->connectedSockFD());
  list.deleteIterator();
  // Deleting the head changes which entry leads, and this test is about who is left, not about
  // their order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<unsigned int>{0, 8}));
}

// The names and sockets of the list in visiting order, as "APPL/GRP@fd".
std::vector<std::string> Waiters(DCwaitingList& list) {
  std::vector<std::string> waiters;
  for (DCwaitingListEntry* entry = list.getEntry(1); entry != nullptr; entry = list.getEntry(0))
    waiters.push_back(std::string(entry->applName()) + "/" + entry->attrGroup() + "@" +
                      std::to_string(entry->connectedSockFD()));
  list.deleteIterator();
  return waiters;
}

// The fault: a removal deleted the first waiter of the application and group in visiting
// order, whose requester it was: a stopping table thread's removal took its successor's.
TEST(DCwaitingListTest, RegressionARemovalDeletesTheRequestersOwnWaiterOnly) {
  DCwaitingList list;
  WaiterReplyAddress datagramFromOtherPort = addressOn(0);
  // Changes one address byte from 0x7F to 0x80. Both waiters have socket 0 and generation 9, so
  // only the address bytes tell them apart.
  datagramFromOtherPort.clientAddr[3] = 0x80;
  for (unsigned int fd : {3u, 4u, 0u})
    ASSERT_EQ(list.addEntry("APPL", "GRP", kWaitOnData, addressOn(fd), "NULL", 1), 0);
  ASSERT_EQ(list.addEntry("APPL", "GRP", kWaitOnData, datagramFromOtherPort, "NULL", 1), 0);
  WaiterReplyAddress reusedSocket = addressOn(4);
  // Same socket number and address bytes as the parked waiter, but generation 10 instead of 9. A
  // socket number can be used again by a later connection, which must not remove the earlier one's
  // waiter.
  reusedSocket.connectionGeneration = 10;
  EXPECT_EQ(list.removeEntry(kWaitOnData, "APPL", "GRP", reusedSocket), 1) << "another connection on the socket";
  EXPECT_EQ(list.removeEntry(kWaitOnData, "APPL", "GRP", addressOn(5)), 1);
  EXPECT_EQ(list.removeEntry(kWaitOnData, "APPL", "GRP", addressOn(4)), 0);
  EXPECT_EQ(list.removeEntry(kWaitOnData, "APPL", "GRP", datagramFromOtherPort), 0);
  // Sockets 3, 4, 0 and 0 were parked; the 4 and the second 0 were removed by their own
  // requesters. The remaining @0 is the one with the unchanged address.
  EXPECT_EQ(Waiters(list), (std::vector<std::string>{"APPL/GRP@3", "APPL/GRP@0"}));
}

// The fault: a peer asking again and again, for whatever names, grew the list for ever.
TEST(DCwaitingListTest, RegressionARequesterIsParkedOncePerWaiterType) {
  DCwaitingList list;
  ASSERT_EQ(list.parkOnce("APPL", "G1", kWaitOnData, addressOn(3)), 0);
  ASSERT_EQ(list.parkOnce("APPL", "G1", kWaitOnData, addressOn(4)), 0);
  // Socket 3 already has a waiter, but of another type, so this one is added beside it instead of
  // replacing it.
  ASSERT_EQ(list.parkOnce("APPL", "NULL", 0x2040, addressOn(3)), 0);
  EXPECT_EQ(Waiters(list), (std::vector<std::string>{"APPL/G1@3", "APPL/G1@4", "APPL/NULL@3"}));

  ASSERT_EQ(list.parkOnce("APPL", "G1", kWaitOnData, addressOn(3)), 0);
  EXPECT_EQ(Waiters(list), (std::vector<std::string>{"APPL/G1@3", "APPL/G1@4", "APPL/NULL@3"}))
      << "the same request again keeps its place";
  // Each request names a new application for the same requester, type and group, so each takes the
  // place of the one before: A0 replaces APPL, A1 replaces A0, and only A99 is left. The waiters
  // of socket 4 and of type 0x2040 are untouched.
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(list.parkOnce(("A" + std::to_string(i)).c_str(), "G1", kWaitOnData, addressOn(3)), 0);
  std::vector<std::string> left = Waiters(list);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"A99/G1@3", "APPL/G1@4", "APPL/NULL@3"}))
      << "another request replaces the earlier one";
}

TEST(DCwaitingListTest, DeletingTheEntryUnderTheOpenWalkRestartsTheWalk) {
  DCwaitingList list;
  Entries e = addEntries(list, 3);
  EXPECT_EQ(list.getEntry(1), e[0]);
  EXPECT_EQ(list.getEntry(0), e[1]);
  // Removal by names frees the entry at once even though the walk stands on it, unlike a mark. The
  // walk loses its place, so the caller meets E1 a second time.
  EXPECT_EQ(list.removeEntry(kWaitOnData, "E2", "G", addressOn(7)), 0);
  EXPECT_EQ(list.getEntry(0), e[0]);  // from the head again, never the freed entry
  list.deleteIterator();
}

TEST(DCwaitingListTest, EntryKeepsCopiesOfWhatItWasGiven) {
  DCwaitingList list;
  char applName[] = "APPL";
  WaiterReplyAddress address = addressOn(11);
  ASSERT_EQ(list.addEntry(applName, "GRP", 0x1040, address, "hostA", 3), 0);
  // Overwrites the caller's buffer, so an entry that had kept the pointer would now read "XXXX".
  std::strcpy(applName, "XXXX");
  const DCwaitingListEntry* entry = list.list();
  EXPECT_STREQ(entry->applName(), "APPL");
  EXPECT_STREQ(entry->attrGroup(), "GRP");
  EXPECT_STREQ(entry->sourceName(), "hostA");
  EXPECT_EQ(entry->waiterType(), 0x1040);
  EXPECT_EQ(entry->actionType(), 3);
  EXPECT_EQ(entry->markForDelete(), 0);
  ASSERT_EQ(entry->clientAddrLen(), 8);
  EXPECT_EQ(std::memcmp(entry->clientAddr(), address.clientAddr, 8), 0);
  EXPECT_EQ(entry->connectedSockFD(), 11u);
  EXPECT_EQ(entry->connectionGeneration(), 9u);
}

TEST(DCwaitingListTest, NamesAndAddressesBeyondTheirLimitsAreRefused) {
  TraceCapture capture("*=0x80");
  DCwaitingList list;
  // These lengths are the longest accepted: 20 for the application and 32 for the group and the
  // source name. Each refused call below goes one character beyond one of them, or passes null,
  // and adds nothing, so the count stays at 1.
  const std::string name20(20, 'A'), name32(32, 'G');
  EXPECT_EQ(list.addEntry(name20.c_str(), name32.c_str(), kWaitOnData, addressOn(1), name32.c_str(), 1), 0);
  EXPECT_EQ(list.addEntry((name20 + "A").c_str(), "G", kWaitOnData, addressOn(1), "NULL", 1), 1);
  EXPECT_EQ(list.addEntry("APPL", (name32 + "G").c_str(), kWaitOnData, addressOn(1), "NULL", 1), 1);
  EXPECT_EQ(list.addEntry("APPL", "G", kWaitOnData, addressOn(1), (name32 + "S").c_str(), 1), 1);
  EXPECT_EQ(list.addEntry(nullptr, "G", kWaitOnData, addressOn(1), "NULL", 1), 1);
  EXPECT_EQ(list.noOfElements(), 1);
  EXPECT_TRUE(capture.contains("Error: waiter names"));

  WaiterReplyAddress address;
  // The array has one byte more than the limit, so the refused length still lies within real
  // storage.
  unsigned char bytes[WaiterReplyAddress::kMaxAddressLength + 1] = {};
  EXPECT_TRUE(address.assign(bytes, WaiterReplyAddress::kMaxAddressLength, 1, 1));
  EXPECT_FALSE(address.assign(bytes, WaiterReplyAddress::kMaxAddressLength + 1, 2, 2));
  EXPECT_FALSE(address.assign(bytes, -1, 2, 2));
  EXPECT_FALSE(address.assign(nullptr, 4, 2, 2));
  EXPECT_EQ(address.connectedSockFD, 1u);  // unchanged by the refusals
}

TEST(DCwaitingListTest, PrintListWritesEveryEntry) {
  TraceCapture capture("*=0x80");
  DCwaitingList list;
  addEntries(list, 2);
  list.printList();
  EXPECT_TRUE(capture.contains("2 entries"));
  EXPECT_TRUE(capture.contains("[1]"));
  EXPECT_TRUE(capture.contains("applName<E2>"));
}

}  // namespace
