/*
 * Carries an application through registration by way of its first source, whose state is both the
 * order given to the DCH client and the answer read back. The source is lent to a waiting process
 * entry, set to Register and queued; the state found afterwards decides whether the application is
 * kept, corrected or released. A shut-down request during the wait breaks this path: the source is
 * not given back and nothing is freed, because the request may still be using both.
 */
#include "application_registration.h"

#include <string>

#include "application_entry.h"
#include "dch_work_queue.h"
#include "dp_anchor.h"
#include "dp_log_numbers.h"
#include "engine_routines.h"
#include "metafile_text.h"
#include "model_release.h"
#include "process_entry.h"
#include "shutdown_request.h"
#include "source_entry.h"
#include "table_entry.h"
#include "trc1.h"
#include "validation_messages.h"

TRC_UNIT();

namespace {

// Serves the case where the agent knew the application already, which leaves the sources in
// Register although nothing more is to be registered.
void setEverySourceReady(ApplicationEntry* application) {
  zevp::EngineRoutines& routines = zevp::Routines();
  BSV1_GetLock(&application->TableListLock);
  for (TableEntry* table = application->FirstTable; table != nullptr; table = table->next) {
    BSV1_GetLock(&table->CounterLock);
    for (SourceEntry* source = table->FirstSource; source != nullptr; source = source->next)
      routines.updateSourceEntryState(source, ZEVP_Ready);
    BSV1_ReleaseLock(&table->CounterLock);
  }
  BSV1_ReleaseLock(&application->TableListLock);
}

// Null both for an application without groups and for a first group without a source.
SourceEntry* firstSourceOf(const ApplicationEntry* application) {
  return application->FirstTable != nullptr ? application->FirstTable->FirstSource : nullptr;
}

// The state the registration left on the application's first source.
int32_t registrationOutcome(DPAB* anchor, SourceEntry* first) {
  ProcessEntry* own = ZEVP_LocateOwnProcessEntry(anchor);
  if (own != nullptr) return zevp::AwaitRegistration(anchor, own, first);
  // The lock spans the whole wait, and an abandoned registration also comes back through the
  // unlock below.
  BSV1_GetLock(&anchor->statPELock);
  int32_t state = zevp::AwaitRegistration(anchor, anchor->pStatPE, first);
  BSV1_ReleaseLock(&anchor->statPELock);
  return state;
}

// The upper-cased copy is a temporary that lives until the call has returned, so its c_str() is
// valid for the whole call.
void sendDPlog(DPAB* anchor, int32_t number, const std::string& metafileName, const ApplicationEntry* application) {
  zevp::Routines().sendDPlogMessage(anchor, number, zevp::UpperCased(metafileName).c_str(), application->ApplName,
                                    nullptr, nullptr, nullptr);
}

}  // namespace

namespace zevp {

int32_t RegistrationOutcome(const SourceEntry* source) {
  const ApplicationEntry* application = source->Table != nullptr ? source->Table->Application : nullptr;
  if (application != nullptr && ZEVP_ApplicationAwaitsAgent(application) != 0) return ZEVP_Pending;
  return ZEVP_SourceStateOf(source);
}

int32_t AwaitRegistration(DPAB* anchor, ProcessEntry* waiter, SourceEntry* source) {
  EngineRoutines& routines = Routines();
  // Lent before the state changes, so the waiter already owns the source when the request is
  // queued. The previous owner is kept for the return below.
  ProcessEntry* owner = ZEVP_LendSource(source, waiter);
  routines.updateSourceEntryState(source, ZEVP_Register);
  routines.queueAndWaitDCHstatus(anchor, waiter, source);
  if (ShutdownRequested(anchor)) return kRegistrationAbandoned;
  ZEVP_GiveSourceBack(source, waiter, owner);
  return RegistrationOutcome(source);
}

ApplicationEntry* RegisterApplication(DPAB* anchor, ApplicationEntry* application, const char* metafileName,
                                      int startup) {
  SourceEntry* first = firstSourceOf(application);
  // Without a source nothing is queued: Initial leads to the default case below, which shows
  // ZEVPV08E and releases the application.
  int32_t state = first != nullptr ? registrationOutcome(anchor, first) : ZEVP_Initial;
  if (state == kRegistrationAbandoned) {
    TRC(TRC_ERROR, "*** Application %s of metafile %s not loaded: the data provider is shutting down",
        application->ApplName, metafileName);
    return nullptr;
  }
  switch (state) {
    case ZEVP_Ready:
    case ZEVP_Pending:
      break;
    case ZEVP_Register:
      ZEVP_DisplayValidationMessage(ZEVPV10E, metafileName);
      // Set ahead of the start-up branch, so the release there finds the flag as well.
      application->KnownToAgent = 1;
      if (startup) {
        // Logged before the release, since the message reads the application's name.
        sendDPlog(anchor, ZEVP_DPLOG_ALREADY_REGISTERED, metafileName, application);
        ZEVP_ReleaseApplResources(anchor, application, 1);
        return nullptr;
      }
      setEverySourceReady(application);
      ZEVP_ReleaseApplGroupHelp(application);
      break;
    default:
      TRC(TRC_ERROR, "*** Registration of application %s ended in source state %d", application->ApplName, state);
      ZEVP_DisplayValidationMessage(ZEVPV08E, metafileName);
      ZEVP_ReleaseApplResources(anchor, application, 1);
      return nullptr;
  }
  // A missing first source has returned above, so first is not null here. The Register case has
  // just made its sources Ready, so an SNMP application the agent knew already goes online too,
  // while a Pending one does not.
  if (application->SNMPapplication != 0 && ZEVP_SourceStateOf(first) == ZEVP_Ready)
    Routines().snmpApplOnline(anchor, application);
  sendDPlog(anchor, ZEVP_DPLOG_APPLICATION_LOADED, metafileName, application);
  return application;
}

}  // namespace zevp
