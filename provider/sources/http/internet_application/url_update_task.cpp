// The DCH update task: the statuses the client tasks leave become Managed_URL
// rows, one per owner, once no object request of their URL is outstanding.
//
// A status is taken from its entry under the URL list lock (which guards the
// owners) and the entry lock, and its rows are sent without either, under the
// anchor's HTTP row output lock; a URL whose removal row went meanwhile gets none.
#include <cstring>
#include <string>
#include <vector>

#include "attribute_entry.h"
#include "dp_anchor.h"
#include "http_trace.h"
#include "integer_values.h"
#include "source_entry.h"
#include "url_management.h"
#include "url_output.h"
#include "url_row_values.h"
#include "url_rows.h"
#include "zev0/threads.h"
#include "zev0/timestamp.h"

TRC_UNIT();

namespace {

// Copies, because the owner list may change once the URL list lock is let go.
struct OwnerNames {
  std::string user;
  std::string alias;
};

// What one check of a URL shows, the same for each of its owners.
struct PresentedStatus {
  // Holds values rather than pointers into the entry, so rows can be filled and sent after both
  // locks are released.
  std::string url, status, title, serverType, version;
  int32_t pageSize = 0, current = 0, maximum = 0, average = 0, objects = 0, objectSize = 0, samples = 0,
          interval = 0;
  std::vector<OwnerNames> owners;
};

// Under the URL list lock and the entry lock: takes the status when it is ready,
// with the response time of a successful check added to the URL's samples.
bool TakeReadyStatus(URLrequestEntry* entry, PresentedStatus* row) {
  // A status held back by outstanding object requests keeps ValidURLstat at 1, so a later walk can
  // still take it.
  if (entry->ValidURLstat != 1 || entry->ObjRequestOutstanding >= 1) return false;
  // A failed check or an empty page adds no sample: its row shows 0 as the current time, while
  // maximum and average still come from the entry. The test of SampleSetSize also keeps the modulo
  // below from dividing by zero.
  const bool timed = entry->RequestStatus == 0 && entry->PageLength != 0 && entry->SampleSetSize > 0;
  if (timed) {
    ZEVP_CalculateURLresponseTime(&entry->RequestStartTime, &entry->ResponseEndTime, entry);
    row->current = entry->CurrentRespTimeArray[entry->CurrentSampleIndex];
    // Moves on only after the current value was read from this slot. With a set of 5 the index
    // runs 3, 4, 0, so the oldest sample is the next to be replaced.
    entry->CurrentSampleIndex = (entry->CurrentSampleIndex + 1) % entry->SampleSetSize;
  }
  // Cleared under the same locks that cover the copying, so one status is presented once, however
  // many walks follow.
  entry->ValidURLstat = 0;
  row->url = entry->URL;
  row->status = zevp::URLstatusValue(entry->RequestStatus, entry->RequestDescription);
  // Bounded by the array, so a title that fills it without a terminator is still read correctly.
  row->title.assign(entry->PageTitle, strnlen(entry->PageTitle, sizeof entry->PageTitle));
  row->serverType = entry->ServerTypeLength > 0 ? std::string(entry->ServerType) : std::string(" ");
  row->version = entry->HTTP11 != 0 ? "1.1" : "1.0";
  row->pageSize = entry->PageLength;
  row->maximum = entry->MaxRespTime;
  row->average = entry->AvgRespTime;
  row->objects = entry->PageObjectCount;
  row->objectSize = entry->TotalObjectSize;
  row->samples = entry->SamplesTaken;
  row->interval = entry->StatusInterval;
  for (const URLownerEntry* owner = entry->Owners; owner != nullptr; owner = owner->next)
    row->owners.push_back({owner->User, owner->Alias});
  return true;
}

std::string TimeStampNow() {
  char stamp[ZEV0_PLOVEN_TIME_BLOCK_SIZE] = {};
  char text[32] = {};
  ZEV0_GetPlovenTime(stamp);
  ZEV0_PlovenTimeToString(stamp, text);
  return text;
}

void FillRow(SourceEntry* source, const URLmanagementBlock* block, const PresentedStatus& row,
             const OwnerNames& owner, const std::string& stamp) {
  std::string user = owner.user;
  if (user.empty()) {
    HTTP_TRC(TRC_DETAIL, "No user name value specified for URL <%s>", row.url.c_str());
    user = " ";
  }
  // A non-null text selects the text, otherwise the number is stored. The pointers lead to the
  // row, the owner and the local user, which all outlive the loop. ISP_Name is absent because it
  // comes from the block and is set separately.
  const struct {
    const char* name;
    const std::string* text;
    int32_t number;
  } values[] = {
      {"URL", &row.url, 0},
      {"Status", &row.status, 0},
      {"Status_Timestamp", &stamp, 0},
      {"Page_Title", &row.title, 0},
      {"Page_Size", nullptr, row.pageSize},
      {"Current_Response_Time", nullptr, row.current},
      {"Maximum_Response_Time", nullptr, row.maximum},
      {"Average_Response_Time", nullptr, row.average},
      {"Page_Objects", nullptr, row.objects},
      {"Total_Object_Size", nullptr, row.objectSize},
      {"User_Name", &user, 0},
      {"URL_Alias", &owner.alias, 0},
      {"Server_Type", &row.serverType, 0},
      {"Total_Samples_Taken", nullptr, row.samples},
      {"Status_Interval", nullptr, row.interval},
      {"HTTP_Version", &row.version, 0},
  };
  const std::string isp(block->ISPname, static_cast<size_t>(block->ISPnameLength));
  BSV1_GetLock(&source->AttributeLock);
  for (AttributeEntry* attribute = source->FirstAttribute; attribute != nullptr; attribute = attribute->next) {
    // Starts from size 0, so an attribute that no name matches does not carry over a value from
    // the row before.
    attribute->ActualValSize = 0;
    if (std::strcmp(attribute->AttrName, "ISP_Name") == 0) zevp::SetRowText(attribute, isp);
    for (const auto& value : values) {
      if (std::strcmp(attribute->AttrName, value.name) != 0) continue;
      if (value.text != nullptr)
        zevp::SetRowText(attribute, *value.text);
      else
        zevp::StoreInteger(attribute, value.number);
    }
  }
  BSV1_ReleaseLock(&source->AttributeLock);
}

void Present(DPAB* anchor, URLmanagementBlock* block, URLrequestEntry* entry, const PresentedStatus& row) {
  SourceEntry* source = anchor->managedURLSource;
  // Taken once, so the rows of all owners show the same time for the same check.
  const std::string stamp = TimeStampNow();
  // Covers filling and sending for all owners: they share the source's one set of attribute
  // values, and each row must be sent before the next one is filled.
  BSV1_GetLock(&anchor->httpRowOutputLock);
  for (const OwnerNames& owner : row.owners) {
    // Read only once the output lock is held, because the URL may have been removed while this
    // thread waited for that lock.
    if (entry->RemovalSent != 0) break;
    FillRow(source, block, row, owner, stamp);
    zevp::SendURLrow(anchor, source);
  }
  BSV1_ReleaseLock(&anchor->httpRowOutputLock);
}

// One walk over the URLs; each entry held while it is looked at.
void PresentReadyStatuses(DPAB* anchor, URLmanagementBlock* block) {
  std::vector<URLrequestEntry*> held;
  BSV1_GetLock(&block->URLListLock);
  for (URLrequestEntry* entry = block->URLs; entry != nullptr; entry = entry->next) {
    // The hold, counted under the list lock, keeps the entry usable after that lock is let go.
    // Each one is paired with LetGoURE below, also for entries that turn out not to be ready.
    ++entry->Holds;
    held.push_back(entry);
  }
  BSV1_ReleaseLock(&block->URLListLock);
  for (URLrequestEntry* entry : held) {
    PresentedStatus row;
    // Taken again for each entry, list lock before entry lock, so the list is not locked while
    // rows are sent.
    BSV1_GetLock(&block->URLListLock);
    BSV1_GetLock(&entry->EntryLock);
    // An entry may have left the list since the walk; it is then only let go, and its status is
    // not taken.
    const bool ready = entry->Unlinked == 0 && TakeReadyStatus(entry, &row);
    BSV1_ReleaseLock(&entry->EntryLock);
    BSV1_ReleaseLock(&block->URLListLock);
    if (ready) Present(anchor, block, entry, row);
    zevp::LetGoURE(entry);
  }
}

void MarkEnded(URLmanagementBlock* block) {
  pthread_mutex_lock(&block->OutputMutex);
  block->UpdateTaskRunning = 0;
  pthread_cond_broadcast(&block->OutputCondition);
  pthread_mutex_unlock(&block->OutputMutex);
}

}  // namespace

void* ZEVP_DoHTTPupdateDCH(void* argument) {
  auto* anchor = static_cast<DPAB*>(argument);
  URLmanagementBlock* block = anchor->urlManagement;
  if (anchor->managedURLSource == nullptr) {
    HTTP_TRC(TRC_ERROR, "Error: HTTP Managed URL application has not been initialized.");
    // Needed on this early end too: EndURLupdateTask waits for UpdateTaskRunning to become 0 and
    // would otherwise never return.
    MarkEnded(block);
    return nullptr;
  }
  HTTP_TRC(TRC_DETAIL, ">>>>> HTTP DCH update task started. Thread: %lX", BSV1_ThreadID());
  pthread_mutex_lock(&block->OutputMutex);
  while (block->UpdateTaskStopping == 0) {
    // The count is read before the walk so that a signal during it is not lost. If 7 was seen and
    // a signal makes it 8, the wait below is skipped and another walk starts at once; several
    // signals in that time cost only one more walk.
    const int64_t seen = block->OutputSignals;
    // Let go during the walk, since sending rows waits and signallers need this mutex.
    pthread_mutex_unlock(&block->OutputMutex);
    PresentReadyStatuses(anchor, block);
    pthread_mutex_lock(&block->OutputMutex);
    while (block->UpdateTaskStopping == 0 && block->OutputSignals == seen)
      pthread_cond_wait(&block->OutputCondition, &block->OutputMutex);
  }
  pthread_mutex_unlock(&block->OutputMutex);
  HTTP_TRC(TRC_DETAIL, ">>>>> HTTP DCH update task ended");
  // The last act: from here on the manager may free the block.
  MarkEnded(block);
  return nullptr;
}

namespace zevp {

bool StartURLupdateTask(DPAB* anchor, URLmanagementBlock* block) {
  pthread_mutex_lock(&block->OutputMutex);
  // Set before the thread exists. Set afterwards, it could overwrite the 0 of a task that had
  // already ended, and EndURLupdateTask would wait forever.
  block->UpdateTaskRunning = 1;
  block->UpdateTaskStopping = 0;
  pthread_mutex_unlock(&block->OutputMutex);
  pthread_t thread;
  // The thread is detached and cannot be joined, so UpdateTaskRunning is what tells the manager
  // that it has ended.
  if (ZEV0_CreateThread(ZEVP_DoHTTPupdateDCH, anchor, PTHREAD_CREATE_DETACHED, &thread) == 0) return true;
  HTTP_TRC(TRC_ERROR, "***** HTTP DCH update task not started");
  MarkEnded(block);
  return false;
}

void EndURLupdateTask(URLmanagementBlock* block) {
  pthread_mutex_lock(&block->OutputMutex);
  // The task looks at this only between walks, so the wait below can last as long as the walk in
  // hand, its sends included. With no task running, the call returns without waiting.
  block->UpdateTaskStopping = 1;
  pthread_cond_broadcast(&block->OutputCondition);
  while (block->UpdateTaskRunning != 0) pthread_cond_wait(&block->OutputCondition, &block->OutputMutex);
  pthread_mutex_unlock(&block->OutputMutex);
}

}  // namespace zevp
