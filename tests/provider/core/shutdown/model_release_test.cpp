// Releasing the model: whole applications, single attributes, help texts and I/O
// entries, on hand-built models. A release that forgets storage fails under the
// leak checker; one that frees twice under the address checker.
#include "model_release.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "bare_anchor.h"
#include "hand_built_model.h"
#include "routine_overrides.h"
#include "trace_capture.h"

namespace {

// Each test puts a small model on a fresh BareAnchor, calls a release routine and then reads what
// is left, by following the lists itself or through CountModel. ZEVP_ReleaseApplResources is both
// a routine under test and the clean-up for applications that a test keeps to its end. Its last
// argument decides on unregistration: with 0 the DCH client is asked to unregister the
// application, with 1 it is not, so the clean-up calls need no such client. The routines standing
// in for that client write into one global, request, which is reset before each pass.
std::vector<std::string> ApplicationNames(DPAB* anchor) {
  std::vector<std::string> names;
  for (ApplicationEntry* application = anchor->applications; application != nullptr; application = application->next)
    names.push_back(application->ApplName);
  return names;
}

// Releasing the head, a middle and the last application leaves the others, their
// I/O entries and their offline copies in place.
TEST(ModelReleaseTest, ApplicationIsReleasedWholeAndTheListStaysWellFormed) {
  struct Case {
    int released;
    std::vector<std::string> left;
  };
  const Case cases[] = {{0, {"APPL1", "APPL2"}}, {1, {"APPL0", "APPL2"}}, {2, {"APPL0", "APPL1"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.released);
    BareAnchor anchor;
    std::vector<ApplicationEntry*> applications;
    // The number becomes part of the name, so the three applications are APPL0, APPL1 and APPL2
    // and the names left over tell which one went.
    for (int n = 0; n < 3; ++n) applications.push_back(AddFullApplication(anchor.get(), n));
    ModelCounts before = CountModel(anchor.get());
    ASSERT_EQ(before.applications, 3);
    ASSERT_EQ(before.sources, 12);
    ASSERT_EQ(before.offlineCopies, 3);

    ZEVP_ReleaseApplResources(anchor.get(), applications[c.released], 1);
    EXPECT_EQ(ApplicationNames(anchor.get()), c.left);
    ModelCounts after = CountModel(anchor.get());
    // One full application holds 2 tables, 4 sources, 12 attributes, 4 I/O entries (2 file, 2
    // socket) and 1 offline copy. The figures here are twice that, for the two applications that
    // stay.
    EXPECT_EQ(after.tables, 4);
    EXPECT_EQ(after.sources, 8);
    EXPECT_EQ(after.attributes, 24);
    EXPECT_EQ(after.ioEntries, 8);
    EXPECT_EQ(after.fileIOEntries, 4);
    EXPECT_EQ(after.sockIOEntries, 4);
    EXPECT_EQ(after.offlineCopies, 2) << "the released application's copy goes with it";
    // The released pointer is only compared, never followed: its record no longer exists.
    for (ApplicationEntry* application : applications)
      if (application != applications[c.released]) ZEVP_ReleaseApplResources(anchor.get(), application, 1);
    ModelCounts none = CountModel(anchor.get());
    EXPECT_EQ(none.applications + none.ioEntries + none.offlineCopies, 0);
  }
}

// The release is asked to unregister, which goes through the first source of the first table. This
// application has no table, so there is no source to go through, and the entry must still be
// unlinked and freed.
TEST(ModelReleaseTest, ApplicationWithoutGroupsIsFreed) {
  BareAnchor anchor;
  ApplicationEntry* application = AddApplication(anchor.get(), "EMPTY");
  TraceCapture capture("*=0x02");
  ZEVP_ReleaseApplResources(anchor.get(), application, 0);
  EXPECT_EQ(anchor->applications, nullptr);
  EXPECT_TRUE(capture.contains("Freeing ApplicationEntry @"));
}

// The anchor keeps references into the log and Internet applications; they must
// not outlive the records.
TEST(ModelReleaseTest, AnchorForgetsRecordsOfAReleasedApplication) {
  BareAnchor anchor;
  ApplicationEntry* keep = AddFullApplication(anchor.get(), 1);
  ApplicationEntry* release = AddFullApplication(anchor.get(), 2);
  SourceEntry* logSource = release->FirstTable->FirstSource;
  anchor->logSource = logSource;
  // Source, time attribute and text attribute all lie inside the released application, each at a
  // different level of its model, so each reference has to be cleared separately.
  anchor->logTimeAttribute = logSource->FirstAttribute;
  anchor->logTextAttribute = logSource->FirstAttribute->next;
  // A reference into the application that stays. It must survive, so the release may not simply
  // clear all of the anchor's references.
  anchor->managedURLSource = keep->FirstTable->FirstSource;
  // This is the second table of the application, in a slot that is not the first: the release has
  // to check the whole array against all its tables.
  anchor->snmpManagerTables[3] = release->FirstTable->next;
  ZEVP_ReleaseApplResources(anchor.get(), release, 1);
  EXPECT_EQ(anchor->logSource, nullptr);
  EXPECT_EQ(anchor->logTimeAttribute, nullptr);
  EXPECT_EQ(anchor->logTextAttribute, nullptr);
  EXPECT_EQ(anchor->snmpManagerTables[3], nullptr);
  EXPECT_EQ(anchor->managedURLSource, keep->FirstTable->FirstSource);
  ZEVP_ReleaseApplResources(anchor.get(), keep, 1);
}

// The unregistration the release asks of the DCH client, recorded.
struct UnregisterRequest {
  // The initial values mean that no request came: a null source after the release shows that the
  // client was never asked.
  SourceEntry* source = nullptr;
  int32_t state = -1;
  ProcessEntry* waiter = nullptr;
  int32_t ownerAtWait = 0;
};
UnregisterRequest request;

void RecordState(SourceEntry* source, int32_t state) {
  request.source = source;
  request.state = state;
}

void RecordWait(DPAB*, ProcessEntry* caller, SourceEntry* source) {
  request.waiter = caller;
  // Ownership is looked up during the call, because the source is freed before the release returns
  // and cannot be asked afterwards.
  request.ownerAtWait = ZEVP_SourceOwnerOf(source) == caller;
}

TEST(ModelReleaseTest, ApplicationIsUnregisteredThroughItsFirstSourceUnlessKept) {
  for (int keepRegistration : {0, 1}) {
    SCOPED_TRACE(keepRegistration);
    BareAnchor anchor;
    anchor->pStatPE = ZEVP_InitializeProcessEntry(anchor.get());
    RoutineOverrides overrides;
    overrides.routines().updateSourceEntryState = RecordState;
    overrides.routines().queueAndWaitDCHstatus = RecordWait;
    // Without the reset the second pass, which expects no request, would still see the source
    // recorded by the first.
    request = UnregisterRequest{};
    ApplicationEntry* application = AddFullApplication(anchor.get(), 1);
    // Taken before the release. Afterwards it serves only as an address to compare with the
    // recorded one.
    SourceEntry* first = application->FirstTable->FirstSource;
    ZEVP_ReleaseApplResources(anchor.get(), application, keepRegistration);
    if (keepRegistration) {
      EXPECT_EQ(request.source, nullptr);
    } else {
      EXPECT_EQ(request.source, first);
      EXPECT_EQ(request.state, ZEVP_Unregister);
      // The test's thread has no entry of its own: the lent one waits.
      EXPECT_EQ(request.waiter, anchor->pStatPE);
      EXPECT_EQ(request.ownerAtWait, 1);
    }
    ZEVP_DestroyProcessEntry(anchor->pStatPE);
  }
}

// An attribute is linked twice, by next in definition order and by NextInSequence in sequence
// order, and must leave both chains. Releasing index 1 of A, B, C has to give A, C on each; index
// 0 also moves both heads of the source.
TEST(ModelReleaseTest, ReleasingFirstOrLastAttributeKeepsBothOrdersWellFormed) {
  struct Case {
    const char* name;
    int released;
    std::vector<std::string> left;
  };
  const Case cases[] = {{"first", 0, {"B", "C"}}, {"middle", 1, {"A", "C"}}, {"last", 2, {"A", "B"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BareAnchor anchor;
    ApplicationEntry* application = AddApplication(anchor.get(), "ATTRS");
    SourceEntry* source = AddSource(anchor.get(), AddTable(application, "G"), 'S');
    std::vector<AttributeEntry*> attributes;
    for (const char* name : {"A", "B", "C"}) attributes.push_back(AddAttribute(source, name, true));
    ZEVP_ReleaseAttributeEntry(source, attributes[c.released]);
    std::vector<std::string> definition, sequence;
    for (AttributeEntry* a = source->FirstAttribute; a != nullptr; a = a->next) definition.push_back(a->AttrName);
    for (AttributeEntry* a = source->FirstInSequence; a != nullptr; a = a->NextInSequence)
      sequence.push_back(a->AttrName);
    EXPECT_EQ(definition, c.left);
    EXPECT_EQ(sequence, c.left);
    ZEVP_ReleaseApplResources(anchor.get(), application, 1);
  }
}

// Both sources hang on the same table, so only a search of the given source's own list can tell
// that the attribute is not its own. It must then stay linked and allocated, with a trace message
// as the only effect.
TEST(ModelReleaseTest, AttributeOfAnotherSourceIsLeftAlone) {
  BareAnchor anchor;
  ApplicationEntry* application = AddApplication(anchor.get(), "ATTRS");
  TableEntry* table = AddTable(application, "G");
  SourceEntry* one = AddSource(anchor.get(), table, 'S');
  SourceEntry* other = AddSource(anchor.get(), table, 'S');
  AttributeEntry* attribute = AddAttribute(other, "X");
  TraceCapture capture("*=0x80");
  ZEVP_ReleaseAttributeEntry(one, attribute);
  EXPECT_EQ(other->FirstAttribute, attribute);
  EXPECT_TRUE(capture.contains("not in the list of source"));
  ZEVP_ReleaseApplResources(anchor.get(), application, 1);
}

// The help texts of attributes point into the help buffer of their table, so freeing the buffer
// must clear them too. Size and fill point go back to 0 with it, and the full release at the end
// must cope with help that is already gone.
TEST(ModelReleaseTest, GroupHelpIsFreedAndNoAttributeStillPointsIntoIt) {
  BareAnchor anchor;
  ApplicationEntry* application = AddFullApplication(anchor.get(), 1);
  ZEVP_ReleaseApplGroupHelp(application);
  EXPECT_EQ(application->ApplHelp, nullptr);
  for (TableEntry* table = application->FirstTable; table != nullptr; table = table->next) {
    EXPECT_EQ(table->HelpBuffer, nullptr);
    EXPECT_EQ(table->HelpBufferSize, 0);
    EXPECT_EQ(table->HelpFillPoint, 0);
    for (SourceEntry* source = table->FirstSource; source != nullptr; source = source->next) {
      for (AttributeEntry* a = source->FirstAttribute; a != nullptr; a = a->next) EXPECT_EQ(a->HelpText, nullptr);
      // Saved rows form a second chain of attribute entries with help pointers of their own, which
      // clearing the first chain does not reach.
      for (AttributeEntry* a = source->SavedRows; a != nullptr; a = a->next) EXPECT_EQ(a->HelpText, nullptr);
    }
  }
  ZEVP_ReleaseApplResources(anchor.get(), application, 1);
}

// I/O entries of every kind leave all the lists that hold them, in any position.
TEST(ModelReleaseTest, IOEntryLeavesItsListsAndClosesItsConnection) {
  BareAnchor anchor;
  std::vector<IOEntry*> entries;
  // Each entry is on the list of all entries and on the list of its kind. The kinds are mixed so
  // that neighbours in one list are not neighbours in the other.
  for (char kind : {'F', 'S', 'B', 'A', 'S', 'F'}) entries.push_back(AddIOEntry(anchor.get(), nullptr, kind, 3));
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  // The entry takes over this end of the pair and the release closes it; the test closes only the
  // other end.
  entries[4]->ConnectionSocket = sockets[0];
  entries[5]->Stream = tmpfile();

  // Index 4 comes from the middle of the full list, 0 is its head and 5 its tail. With 2 gone as
  // well, entries 1 and 3 remain and must be linked directly to each other.
  for (IOEntry* entry : {entries[4], entries[0], entries[5], entries[2]}) ZEVP_ReleaseIOResources(anchor.get(), entry);
  // F_GETFD fails with -1 on a descriptor that is not open.
  EXPECT_EQ(fcntl(sockets[0], F_GETFD), -1) << "the connection socket is closed";
  close(sockets[1]);
  ModelCounts counts = CountModel(anchor.get());
  EXPECT_EQ(counts.ioEntries, 2);
  EXPECT_EQ(counts.fileIOEntries, 0);
  EXPECT_EQ(counts.sockIOEntries, 1);
  EXPECT_EQ(counts.apiIOEntries, 0);
  EXPECT_EQ(counts.appcIOEntries, 1);
  EXPECT_EQ(anchor->ioEntries, entries[1]);
  EXPECT_EQ(anchor->ioEntries->NextAll, entries[3]);

  TraceCapture capture("*=0x80");
  ZEVP_ReleaseIOResources(anchor.get(), nullptr);
  EXPECT_TRUE(capture.contains("Received NULL IO pointer. Exiting..."));
  for (IOEntry* entry : {entries[1], entries[3]}) ZEVP_ReleaseIOResources(anchor.get(), entry);
}

}  // namespace
