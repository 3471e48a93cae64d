// Deciding an application's version: its definition texts fetched from the DCH server,
// checksummed per attribute group, and compared with the definition work file.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "agent_limits.h"
#include "dch/dch_client.h"
#include "definition_version.h"
#include "definition_work_file.h"
#include "field_walk.h"
#include "fixed_text.h"
#include "trc1.h"
#include "user_data_list.h"
#include "zev0/text.h"

TRC_UNIT();

namespace {

// Ordered by weight so that std::max can keep the heaviest change; the numbers are the ones
// groupChangeLevel() returns.
enum ChangeLevel { kUnchanged = 0, kModification = 1, kRelease = 2 };

using GetVerb = int (DCHclient::*)(char**, const char*, int);

// The server keeps the request of an application that has gone until it registers again,
// which may be never: a text is waited for as many DCH time-outs as the status monitor
// makes timed waits for the definition, and no longer.
int textWaitSeconds(const DCHclient& client) {
  if (client.DCHtimeout() <= 0) return 0;  // a time-out of 0 is no limit
  // The product is formed in long long and then cut to what an int holds: a time-out of 30 with 4
  // waits gives 30 * 5 = 150 seconds. The lower bound of 1 keeps the result from becoming 0, which
  // stands for no limit.
  long long seconds = static_cast<long long>(client.DCHtimeout()) * (Max_Wait_UDL() + 1LL);
  return static_cast<int>(std::clamp<long long>(seconds, 1, INT_MAX));
}

// One definition text into storage of the caller's; false (traced) when it did not come.
bool fetchText(GetVerb verb, const char* verbName, const char* applName, std::string* text) {
  DCHclient client(0, 1);
  client.setRetryRead(0);
  char* buffer = nullptr;
  int length = (client.*verb)(&buffer, applName, textWaitSeconds(client));
  // Both have to hold: a positive length without a buffer counts as failed too. The copy goes by
  // the length, not by a terminating NUL.
  bool fetched = length > 0 && buffer != nullptr;
  if (fetched)
    text->assign(buffer, static_cast<size_t>(length));
  else
    TRC(TRC_ERROR, "Error: %s<%s> failed", verbName, applName);
  std::free(buffer);
  return fetched;
}

}  // namespace

// Runs in a fixed order: fetch the texts, make one record per group, add each group's block, then
// compare with the work file. 1 means the definition has to be written, 0 that nothing changed or
// that the work failed, which fail() reports.
int userDataList::calculateChecksum() {
  if (fetchDefinitionTexts() != 0) {
    fail("its definition texts could not be read from the DCH server");
    return 0;
  }
  if (takeApplInfoRecords() != 0) {
    fail("its application text does not list its tables as the agent takes them");
    return 0;
  }
  // Needs the sample-type letters and the group count from the step before, as each checksummed
  // text begins with its letter.
  takeAttributeBlocks();
  TRC(TRC_DETAIL, "Opening _workFile <%s>", workFileName_);
  std::FILE* workFile = std::fopen(workFileName_, "re");
  int mustWrite = 1;
  if (workFile == nullptr) {
    TRC(TRC_DETAIL, "Initial creation of catalog/attribute tables for applName <%s>", applName_);
    copyIfFits(cvrm_, kInitialVersion);
    copyIfFits(lvrm_, kInitialVersion);
    copyIfFits(priorVRM_, kInitialVersion);
  } else {
    TRC(TRC_DETAIL, "File <%s> already exists for applName <%s>", workFileName_, applName_);
    mustWrite = compareWithWorkFile(workFile);
    TRC(TRC_DETAIL, "Closing _workFile <%s>", workFileName_);
    std::fclose(workFile);
  }
  // compareWithWorkFile() returns 0 for a failure as well as for no change; errors_ tells the two
  // apart.
  if (errors_ != 0) {
    fail("its version could not be decided");
    return 0;
  }
  // Has to wait until cvrm_ is decided; version "03.02.05" gives the release "02".
  releaseOfVersion(cvrm_, RR_);
  return mustWrite;
}

int userDataList::fetchDefinitionTexts() {
  if (!fetchText(&DCHclient::dc_getApplications, "dc_getApplications", applName_, &applInfo_)) return 1;
  if (!fetchText(&DCHclient::dc_getApplAttributes, "dc_getApplAttributes", applName_, &attrInfo_)) return 1;
  if (!fetchText(&DCHclient::dc_getApplHelp, "dc_getApplHelp", applName_, &helpInfo_)) return 1;
  return 0;
}

// Record i of the application information ("GROUP,TYPE,TTL") into checksum record i.
int userDataList::takeApplInfoRecords() {
  FieldWalk records(applInfo_);
  std::string_view piece;
  if (!records.next(',', &piece) || records.rest().empty()) {
    TRC(TRC_ERROR, "Error: applName token missing");
    return 1;
  }
  noOfAttrGroups_ = 0;
  while (records.next(':', &piece)) {
    if (piece.empty()) continue;
    if (piece.front() == ';') break;
    // Tested before the record is made, so exactly maxAttrGroups_ groups pass and the next one is
    // refused.
    if (noOfAttrGroups_ == maxAttrGroups_) {
      TRC(TRC_ERROR, "Error: application <%s> has more than %d attribute groups: raise ZEVA_MAX_ATTRGROUPS_PER_APPL",
          applName_, maxAttrGroups_);
      return 1;
    }
    checksumInfo& record = checksumInfo_.makeNext();
    FieldWalk fields(piece);
    std::string_view group, sampleType, TTL;
    if (!fields.next(',', &group) || !setChecksumGroup(&record, group)) {
      TRC(TRC_ERROR, "Error: checksum - attrGroup token missing");
      return 1;
    }
    if (!fields.next(',', &sampleType) || sampleType.empty()) {
      TRC(TRC_ERROR, "Error: checksum - sampleType token missing");
      return 1;
    }
    record.sampleType = checksumSampleLetter(sampleType);
    if (!fields.next(',', &TTL) || TTL.empty()) {
      TRC(TRC_ERROR, "Error: checksum - TTL token missing");
      return 1;
    }
    // Counted only once all three fields were found, so an incomplete record does not fall within
    // noOfAttrGroups_.
    ++noOfAttrGroups_;
  }
  TRC(TRC_DETAIL, "No more attribute groups. %d set(s) processed.", noOfAttrGroups_);
  return 0;
}

// Block i of the attribute information ("GROUP,records") goes with checksum record i.
void userDataList::takeAttributeBlocks() {
  FieldWalk blocks(attrInfo_);
  std::string_view block;
  // The pairing goes by position, so both texts must list the groups in the same order.
  for (int i = 0; i < noOfAttrGroups_ && blocks.next(';', &block); ++i) takeAttributeBlock(&checksumInfo_[i], block);
}

// The version from what changed since the work file was written: 1 when something did.
int userDataList::compareWithWorkFile(std::FILE* workFile) {
  recordedDefinition recorded;
  if (readDefinitionWorkFile(workFile, workFileName_, maxAttrGroups_, &recorded) != 0) {
    fail("its definition work file could not be read");
    return 0;
  }
  if (recorded.version[0] == '\0') {
    // Nothing to compare with: as for a new application.
    TRC(TRC_ERROR, "Warning: no attribute group in workfile <%s>", workFileName_);
    copyIfFits(cvrm_, kInitialVersion);
    copyIfFits(lvrm_, kInitialVersion);
    copyIfFits(priorVRM_, kInitialVersion);
    return 1;
  }
  // Keeps the recorded version even when a raised one goes into cvrm_ and lvrm_ below.
  copyIfFits(priorVRM_, recorded.version);
  if (!recorded.helpLine) TRC(TRC_DETAIL, "Note: AttrGroup<%s> has been added", applName_);
  int level = kUnchanged;
  int index = 0;
  for (checksumInfo& group : recorded.groups) {
    if (index < noOfAttrGroups_) {
      computePartialChecksum(&group, index, checksumInfo_[index]);
      // Keeps the heaviest change so far, so an unchanged group cannot hide an earlier changed
      // one. The partial checksum from the line above must be there first.
      level = std::max(level, groupChangeLevel(group, checksumInfo_[index], recorded.version));
    } else {
      TRC(TRC_DETAIL, "Note: [%d] attrGroup[%s] from previous registration removed.", index, group.attrGroup);
      level = kRelease;
    }
    ++index;
  }
  // The reader counts group lines past maxAttrGroups_ without keeping them. The current
  // registration cannot have that many groups, so these were removed.
  if (recorded.groupsBeyond != 0) {
    TRC(TRC_DETAIL, "Note: %d attrGroup(s) from previous registration removed.", recorded.groupsBeyond);
    level = kRelease;
  }
  // Without a help line there is no help checksum to compare: that counts as a modification, while
  // a release change stays one.
  if (level <= kModification && !recorded.helpLine) level = kModification;
  // The help text matters only when the groups alone leave the version as it is, since its change
  // adds no more than a modification.
  if (level == kUnchanged) {
    savedHelpChecksum_ = recorded.helpChecksum;
    newHelpChecksum_ = ZEV0_ComputeCheckSum(helpInfo_.data(), static_cast<int32_t>(helpInfo_.size()));
    TRC(TRC_DETAIL, "HelpText Checksum: saved=%d new=%d", savedHelpChecksum_, newHelpChecksum_);
    if (newHelpChecksum_ != savedHelpChecksum_) {
      TRC(TRC_DETAIL, "Note: HelpText for version %s have changed.", recorded.version);
      level = kModification;
    }
  }
  if (level == kUnchanged) {
    copyIfFits(cvrm_, recorded.version);
    copyIfFits(lvrm_, recorded.version);
    return 0;
  }
  char newVersion[sizeof cvrm_] = {};
  TRC(TRC_DETAIL, level == kModification ? "Calling incrementVersion for a modification change."
                                         : "Calling incrementVersion for a release change.");
  incrementVersion(recorded.version, newVersion, level == kModification ? 'M' : 'R');
  // Shows whether the raise failed; the two versions are then not assigned here.
  if (errors_ != 0) return 0;
  copyIfFits(cvrm_, newVersion);
  copyIfFits(lvrm_, newVersion);
  TRC(TRC_DETAIL, "Generating new CAT & ATR with version %s for application <%s>", cvrm_, applName_);
  return 1;
}
