/*
 * Carries out one order of one source: the source's state picks the request in
 * ZEVP_PerformDCHorder, and the status that the request leaves in the comm block picks the next
 * state. A true return asks the caller to serve the same source again in that state, so a data
 * request can lead through a new online, and an online through a new registration, and back. The
 * flags in DCHclientWork carry the reason for such a detour from one pass to the next. The caller
 * holds a DCHorderHeld around each pass, so that the status read belongs to the request just made.
 */
#include "dch_client_orders.h"

#include <cstring>

#include "agent_wait.h"
#include "application_entry.h"
#include "bsv1.h"
#include "dch_comm.h"
#include "dch_requests.h"
#include "dch_transport_table.h"
#include "dch_work_queue.h"
#include "delayed_offline.h"
#include "dp_anchor.h"
#include "engine_routines.h"
#include "model_release.h"
#include "process_entry.h"
#include "table_entry.h"
#include "trc1.h"

TRC_UNIT();

namespace {

// Built-in log application: its sources take no rule actions.
constexpr char kDPlogApplication[] = "DVAgent";

// Whole seconds, the unit in which a group's TTL is added and the data expiry time compared.
int64_t Now() {
  BSV1_Time now;
  BSV1_GetTime(&now);
  return now.seconds;
}

// The name goes to a %s of the trace, so a missing one becomes the empty string and not a null
// pointer.
const char* nodeName(const SourceEntry* source) {
  return source->pSourceNodeName != nullptr ? source->pSourceNodeName : "";
}

// The state may change as soon as SendLock is let go; a caller that wants to write it has to look
// again under the lock, as retryTCP does.
int32_t connectionState(DCHcomm* comm) {
  BSV1_GetLock(&comm->SendLock);
  int32_t state = comm->ConnectionState;
  BSV1_ReleaseLock(&comm->SendLock);
  return state;
}

// A registration that got through over UDP: TCP may be there by now.
void retryTCP(DCHclientWork& work) {
  if (connectionState(work.comm) != ZEVP_DCH_OVER_UDP) return;
  if (work.anchor->transport->waitDCHcomeOnline != nullptr) work.anchor->transport->waitDCHcomeOnline(work.comm);
  // The attempt may have changed the state, so it is tested again under the lock and only a link
  // still on UDP is marked confirmed. After that the test at the top fails, and later
  // registrations on this link do not try TCP again.
  BSV1_GetLock(&work.comm->SendLock);
  if (work.comm->ConnectionState == ZEVP_DCH_OVER_UDP) work.comm->ConnectionState = ZEVP_DCH_UDP_CONFIRMED;
  BSV1_ReleaseLock(&work.comm->SendLock);
}

// Every source of every group of the application takes the state.
void setApplicationState(ApplicationEntry* application, int32_t state) {
  // The application's table list stays locked while each group's source list is locked in turn, so
  // neither chain changes during the walk. This order, application before group, must be kept.
  BSV1_GetLock(&application->TableListLock);
  for (TableEntry* table = application->FirstTable; table != nullptr; table = table->next) {
    BSV1_GetLock(&table->SourceListLock);
    for (SourceEntry* source = table->FirstSource; source != nullptr; source = source->next)
      ZEVP_UpdateSourceEntryState(source, state);
    BSV1_ReleaseLock(&table->SourceListLock);
  }
  BSV1_ReleaseLock(&application->TableListLock);
}

// Null when the source has no group or the group no application; doRegister then works on the
// source alone.
ApplicationEntry* applicationOf(const SourceEntry* source) {
  return source->Table != nullptr ? source->Table->Application : nullptr;
}

// One source carries the registration, but the outcome goes to every source of its application:
// with two groups of three sources, one answer moves six. Status 0 gives Ready, as does 1 after an
// unanswered attempt; any other 1 leaves Register, a want of the agent gives Pending, and the rest
// give Initial.
bool doRegister(DCHclientWork& work, SourceEntry* source) {
  TRC(TRC_DETAIL, ">>> Process DP register");
  ApplicationEntry* application = applicationOf(source);
  // An attempt before this one may have reached the agent though its answer did not
  // come back: "already registered" is then this data provider's own registration.
  bool unansweredBefore = application != nullptr && ZEVP_ApplicationAwaitsAgent(application) != 0;
  ZEVP_DoDPregister(source, work.comm);
  int32_t status = ZEVP_DCHstatusOf(work.comm);
  bool registered = status == 0 || (status == 1 && unansweredBefore);
  int32_t state;
  if (registered) {
    state = ZEVP_Ready;
    TRC(TRC_DETAIL, status == 0 ? ">>>>> dp_register completed"
                                : ">>>>> dp_register completed. Application already known to DCH from an attempt "
                                  "whose answer did not come");
    retryTCP(work);
  } else if (status == 1) {
    state = ZEVP_Register;
    TRC(TRC_DETAIL, ">>>>> dp_register completed. Application already known to DCH");
  } else if (zevp::ForWantOfAgent(status)) {
    // No agent answered: the periodic task tries the registration again.
    state = ZEVP_Pending;
    TRC(TRC_DETAIL, ">>>>> dp_register deferred. status %d", status);
  } else {
    state = ZEVP_Initial;
    TRC(TRC_ERROR, "*** dp_register failed. status %d", status);
  }
  // The mark is rewritten only after unansweredBefore was read from it. An attempt that ends in -2
  // sets it; if the next one gets status 1, that counts as registered and the mark is cleared, so
  // a further status 1 would no longer be taken for the data provider's own registration.
  if (application != nullptr) ZEVP_SetApplicationAwaitsAgent(application, zevp::ForWantOfAgent(status) ? 1 : 0);
  // In batch mode nothing is connected and no agent is expected, so there is no want of one to
  // report.
  if (work.anchor->batchMode == 0) zevp::NoteRegistrationOutcome(work.anchor, status, unansweredBefore);
  if (application == nullptr) {
    ZEVP_UpdateSourceEntryState(source, state);
    work.reRegister = false;
    return false;
  }
  // Registered anew, the application has no online at the agent.
  if (registered) work.anchor->dchOnlines.forgetApplication(application->ApplName);
  if (state == ZEVP_Ready) ZEVP_ReleaseApplGroupHelp(application);
  setApplicationState(application, state);
  // The log source's online follows its registration at once, in the same order, once the
  // start is over (the start asks for the online itself): its messages reach the agent
  // with the applications' rows, not a retry later.
  bool logOnline = state == ZEVP_Ready && source == work.anchor->logSource.load();
  if (!work.reRegister && !logOnline) return false;
  // The wish is used up here. The work block serves the whole chain, and a flag left set would
  // send the next application registered in it online unasked.
  work.reRegister = false;
  return true;
}

// A wait-for-action that fails does not stop the online request.
void waitForAction(DCHclientWork& work, SourceEntry* source, int type, const char* enabled, const char* failed) {
  // Both texts are trace formats with one %s, for the node name.
  ZEVP_DoDPwaitForAction(source, work.comm, type);
  if (ZEVP_DCHstatusOf(work.comm) == 0) {
    TRC(TRC_DETAIL, enabled, nodeName(source));
  } else {
    TRC(TRC_ERROR, failed, nodeName(source));
    // The failure has been traced; the status is cleared so that it is not taken for the outcome
    // of the online.
    ZEVP_SetDCHstatus(work.comm, 0);
  }
}

// Only the first seven characters are compared, and with case: "DVAgent" and "DVAgent2" both
// match, "dvagent" does not.
bool isDPlogApplication(const SourceEntry* source) {
  return source->Table != nullptr && source->Table->Application != nullptr &&
         std::strncmp(source->Table->Application->ApplName, kDPlogApplication, sizeof kDPlogApplication - 1) == 0;
}

bool doOnline(DCHclientWork& work, SourceEntry* source) {
  TRC(TRC_DETAIL, ">>> Process DP online");
  // A source whose offline is still postponed has not left the agent, so taking the offline back
  // is enough and no request is sent. Groups with no TTL skip the look at the queue.
  if (source->Table != nullptr && source->Table->TTL > 0 && ZEVP_TakeBackDelayedOffline(work.anchor, source)) {
    TRC(TRC_DETAIL, ">>>>>dp_online bypassed. Data TTL has not expired");
    ZEVP_UpdateSourceEntryState(source, ZEVP_Active);
    return false;
  }
  // The waits are sent before the share is looked for, so a source that then joins another's
  // online has had its own as well.
  waitForAction(work, source, ZEVP_ACTION_AUTOMATION, "Automation enabled for subnode %s",
                "*** Automation unable for subnode %s. DCH API failed");
  if (source->SourceType == ZEVP_SOURCE_SNMP)
    waitForAction(work, source, ZEVP_ACTION_SNMP, "SNMP Rule enabled for subnode %s",
                  "*** SNMP Rule not enabled for subnode %s. DCH API failed");
  if (source->SourceType == ZEVP_SOURCE_BASE && !isDPlogApplication(source))
    waitForAction(work, source, ZEVP_ACTION_RULE, "Rule enabled for subnode %s",
                  "*** Rule not enabled for subnode %s. DCH API failed");
  // Sources that the agent knows by one name share one online: a second online of
  // the name would replace the first's list and handle at the agent.
  bool shared = work.anchor->dchOnlines.join(source, ZEVP_DCHconnectionNumber(work.comm), work.redriveData);
  // Joining sends nothing, so the status is set to 0 here and the code below treats both ways
  // alike. With redriveData set, a source that already holds a share is not answered from the
  // record: a real online goes out.
  if (shared)
    ZEVP_SetDCHstatus(work.comm, 0);
  else
    ZEVP_DoDPonline(source, work.comm);
  int32_t status = ZEVP_DCHstatusOf(work.comm);
  if (status != 0) {
    TRC(TRC_ERROR, "*** dp_online failed. status %d", status);
    // Only status 4 leads back to registration. After another failure the state is not changed.
    if (status != 4) {
      // A renewal that failed: the source is not online through its share any longer.
      work.anchor->dchOnlines.forget(source);
      return false;
    }
    TRC(TRC_DETAIL, ">>>>>redrive dp_register");
    ZEVP_UpdateSourceEntryState(source, ZEVP_Register);
    // Makes doRegister return true, so that the source comes back here once it is Ready.
    work.reRegister = true;
    return true;
  }
  ZEVP_UpdateSourceEntryState(source, ZEVP_Active);
  if (shared) {
    // The agent's list of the name is there already: nothing to wait for.
    TRC(TRC_DETAIL, ">>>>> dp_online completed through the DCH online of its name, handle %u", source->DCHhandle);
  } else {
    TRC(TRC_DETAIL, ">>>>> dp_online completed");
    BSV1_Sleep(1);
  }
  if (!work.redriveData) return false;
  TRC(TRC_DETAIL, ">>>>>redrive dp_data that initiated reconnection");
  // Output is the state that orders a data request, so the next pass sends the data that got
  // status 2. The flag is cleared first, or each later online in the chain would be renewed too.
  ZEVP_UpdateSourceEntryState(source, ZEVP_Output);
  work.redriveData = false;
  return true;
}

// Both ways of sending leave their status in the comm block, and only status 2 has the source
// served again.
bool doData(DCHclientWork& work, SourceEntry* source) {
  TRC(TRC_DETAIL, ">>> Process DP data");
  if (source->Summary != nullptr) {
    zevp::Routines().performDataSummaryOutput(source, work.comm);
  } else {
    TRC(TRC_DETAIL, ">>> Calling ZEVP_DoDPdata with currSEptr @%p", static_cast<void*>(source));
    ZEVP_DoDPdata(source, work.comm);
  }
  int32_t status = ZEVP_DCHstatusOf(work.comm);
  switch (status) {
    case 0:
      ZEVP_UpdateSourceEntryState(source, ZEVP_Active);
      TRC(TRC_DETAIL, "dp_data completed");
      // The expiry time lets doOffline postpone. With a TTL of 300 and data accepted at 1000, the
      // data expires at 1300: an offline ordered at 1200 may be postponed, one at 1300 goes out at
      // once.
      if (source->Table != nullptr && source->Table->TTL > 0)
        ZEVP_SetDataExpiryTime(source, Now() + source->Table->TTL);
      return false;
    case ZEVP_DCH_TIMED_OUT:
      ZEVP_UpdateSourceEntryState(source, ZEVP_Inactive);
      TRC(TRC_ERROR, "*** dp_data failed. DCH request timed out");
      return false;
    case 2:
      ZEVP_UpdateSourceEntryState(source, ZEVP_Ready);
      TRC(TRC_ERROR, "*** dp_data failed. DCH synchronization required");
      // Tells the coming online two things: to renew the source's share, and to order the data
      // again afterwards.
      work.redriveData = true;
      return true;
    default:
      TRC(TRC_ERROR, "*** dp_data failed. status %d", status);
      return false;
  }
}

void doActionReply(DCHclientWork& work, SourceEntry* source) {
  TRC(TRC_DETAIL, ">>> Process DP activity reply");
  zevp::Routines().provideActionReply(source, work.comm);
  ZEVP_UpdateSourceEntryState(source, ZEVP_Action);
}

void doOffline(DCHclientWork& work, SourceEntry* source) {
  TRC(TRC_DETAIL, ">>> Process DP offline");
  bool immediate = source->ImmediateOffline != 0 || source->SourceType == ZEVP_SOURCE_FILE ||
                   work.entry->terminationFlag == 1 || Now() >= ZEVP_DataExpiryTimeOf(source);
  // An immediate offline never reaches the queue. If the postponing does not succeed, the request
  // is sent now; either way the source ends Ready and can go online again.
  if (!immediate && ZEVP_PostponeOffline(work.anchor, source)) {
    ZEVP_UpdateSourceEntryState(source, ZEVP_Ready);
    return;
  }
  ZEVP_DoDPoffline(source, work.comm);
  ZEVP_UpdateSourceEntryState(source, ZEVP_Ready);
  TRC(TRC_DETAIL, "dp_offline completed");
  // A copy cannot be freed here, for its entry lock is still held; the flag has the caller do it
  // after the completion.
  if (source->CopiedFrom != nullptr) work.releaseCopy = true;
}

SourceEntry* lockUnlessRegistration(SourceEntry* source) {
  if (ZEVP_SourceStateOf(source) == ZEVP_Register) return nullptr;
  BSV1_GetLock(&source->EntryLock);
  return source;
}

}  // namespace

// The members are initialized in the order of their declaration, so the entry lock is taken before
// the status mutex. Swapping the two members would reverse the lock order.
DCHorderHeld::DCHorderHeld(SourceEntry* source, DCHcomm* comm)
    : locked_(lockUnlessRegistration(source)), status_(comm) {}

// Goes by the pointer and not by the state, which the order may have changed: an online that ends
// in Register was begun with the lock held, and it still has to be released.
DCHorderHeld::~DCHorderHeld() {
  if (locked_ != nullptr) BSV1_ReleaseLock(&locked_->EntryLock);
}

// With the pointer cleared, the destructor lets go only the status mutex. There is no moment in
// between at which another thread could take the source.
bool DCHorderHeld::passSourceLock() {
  bool held = locked_ != nullptr;
  locked_ = nullptr;
  return held;
}

void ZEVP_UnregisterThroughSource(DCHclientWork& work, SourceEntry* source) {
  TRC(TRC_DETAIL, ">>> Process DP unregister");
  if (source->Table != nullptr && source->Table->Application != nullptr) {
    // Runs until the application has no postponed copy left. The copies need the registration for
    // their offline, so they go before it ends.
    while (SourceEntry* copy = ZEVP_TakeDelayedOfflineOfApplication(work.anchor, source->Table->Application)) {
      ZEVP_DoDPoffline(copy, work.comm);
      TRC(TRC_STORAGE, "Freeing Source entry @%p", static_cast<void*>(copy));
      ZEVP_ReleaseOfflineCopy(work.anchor, &copy);
    }
  }
  ZEVP_DoDPunregister(source, work.comm);
  ZEVP_UpdateSourceEntryState(source, ZEVP_Initial);
  TRC(TRC_DETAIL, "dp_unregister completed");
}

// Initial, Active, Input and Action order nothing: they are traced and the state stays. Only a
// registration, an online or a data request can return true.
bool ZEVP_PerformDCHorder(DCHclientWork& work, SourceEntry* source) {
  switch (ZEVP_SourceStateOf(source)) {
    case ZEVP_Initial:
      TRC(TRC_ERROR, "*** Logic error. Source in Initial state, ignored");
      return false;
    case ZEVP_Register:
      return doRegister(work, source);
    case ZEVP_Ready:
      return doOnline(work, source);
    case ZEVP_Active:
      TRC(TRC_ERROR, "*** Logic error. Source in Active state, ignored");
      return false;
    case ZEVP_Input:
      TRC(TRC_ERROR, "*** Logic error. Source in Input state, ignored");
      return false;
    case ZEVP_Output:
      return doData(work, source);
    case ZEVP_Action:
      TRC(TRC_ERROR, "*** Logic error. Source in Action state, ignored");
      return false;
    case ZEVP_Reply:
      doActionReply(work, source);
      return false;
    case ZEVP_Inactive:
      doOffline(work, source);
      return false;
    case ZEVP_Unregister:
      ZEVP_UnregisterThroughSource(work, source);
      return false;
    default:
      TRC(TRC_ERROR, "*** Invalid source state %d, ignored", ZEVP_SourceStateOf(source));
      return false;
  }
}
