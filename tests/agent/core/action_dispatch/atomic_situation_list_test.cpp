/*
 * Checks the list of atomic situations apart from any action: how the agent's one list is
 * published, which entries it accepts, how a name is found, and how an entry gains and loses its
 * event list. Entries belong to an atomicSituationList, and the event list hangs on an entry and
 * points back to it. The last test uses the situation list's lock to show that a removal on
 * another thread has to wait.
 */
#include "atomic_situation_list.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "eventually.h"
#include "trace_capture.h"

namespace {

using namespace std::chrono_literals;

TEST(AtomicSituationsTest, TheAgentsListIsThereOnlyWhilePublished) {
  EXPECT_EQ(atomicSituations(), nullptr);
  atomicSituationList list;
  setAtomicSituations(&list);
  EXPECT_EQ(atomicSituations(), &list);
  // The pointer is shared by the whole process and refers to the local list itself, so it is
  // cleared before that list goes out of scope.
  setAtomicSituations(nullptr);
  EXPECT_EQ(atomicSituations(), nullptr);
}

// Name and column together make an entry unique: Disk_Full with column 3 is refused the second
// time, while column 4 is accepted with a warning. A lookup by name then still gives the entry
// with column 3, the one added first.
TEST(AtomicSituationListTest, AddingRefusesANameWithTheSameColumnTwiceAndFindsTheFirstOfAName) {
  TraceCapture capture("*=0xff");
  atomicSituationList list;
  EXPECT_EQ(list.getNumberOfElements(), 0);
  atomicSituationEntry* first = list.addEntry("Disk_Full", 3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(list.addEntry("Disk_Full", 3), nullptr);
  EXPECT_TRUE(
      capture.contains("Error: unable to add duplicate atomicSituationEntry for situation <Disk_Full> columnNumber 3"));
  atomicSituationEntry* second = list.addEntry("Disk_Full", 4);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(capture.contains("Warning: an atomicSituationEntry object already exists for situation <Disk_Full>"));
  EXPECT_EQ(list.addEntry("", 1), nullptr);
  EXPECT_EQ(list.addEntry(nullptr, 1), nullptr);
  EXPECT_TRUE(capture.contains("Error: No situation name was supplied. Unable to allocate atomicSituationEntry."));
  EXPECT_EQ(list.getNumberOfElements(), 2);
  EXPECT_EQ(list.findEntry("Disk_Full"), first);
  EXPECT_EQ(second->getColumnNumber(), 4);
}

TEST(AtomicSituationListTest, FindEntryComparesWholeNamesExactly) {
  atomicSituationList list;
  atomicSituationEntry* entry = list.addEntry("Cpu_High", 2);
  EXPECT_EQ(list.findEntry("Cpu_High"), entry);
  // In turn a different case, a mere beginning of the name, a longer name and no name.
  for (const char* other : {"cpu_high", "Cpu", "Cpu_High_2", ""}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(list.findEntry(other), nullptr);
  }
}

TEST(AtomicSituationEntryTest, RemovingTheEventListLeavesTheEntryWithoutOne) {
  atomicSituationList list;
  atomicSituationEntry* entry = list.addEntry("Cpu_High", 2);
  EXPECT_EQ(entry->getAtomicEventList(), nullptr);
  entry->removeAtomicEventList();  // none: unchanged
  EXPECT_EQ(entry->getAtomicEventList(), nullptr);
  atomicEventList* events = entry->addAtomicEventList();
  ASSERT_NE(events, nullptr);
  EXPECT_EQ(events->owner(), entry);
  EXPECT_EQ(entry->getAtomicEventList(), events);
  entry->removeAtomicEventList();
  EXPECT_EQ(entry->getAtomicEventList(), nullptr);
}

// The fault: the DCH server deleted a situation's event list without a lock while a
// table thread was using it. Removal now waits for the list's lock.
TEST(AtomicSituationEntryTest, RegressionRemovingTheEventListWaitsForTheListsLock) {
  atomicSituationList list;
  atomicSituationEntry* entry = list.addEntry("Cpu_High", 2);
  // This thread holds the lock from here to releaseLock, so the removal started below cannot get
  // past it.
  ASSERT_EQ(list.getLock(), 0);
  entry->addAtomicEventList();  // a table thread at work on the list
  // The async policy forces a real thread. A deferred call would not run until asked for, and
  // wait_for would then report deferred instead of timeout.
  auto removal = std::async(std::launch::async, [entry] { entry->removeAtomicEventList(); });
  // The timeout is the wanted result, so the test spends these 200 ms on each good run.
  EXPECT_EQ(removal.wait_for(200ms), std::future_status::timeout) << "removed under the user's feet";
  EXPECT_NE(entry->getAtomicEventList(), nullptr);
  ASSERT_EQ(list.releaseLock(), 0);
  ASSERT_EQ(removal.wait_for(std::chrono::milliseconds(kStateWaitMs)), std::future_status::ready);
  EXPECT_EQ(entry->getAtomicEventList(), nullptr);
}

}  // namespace
