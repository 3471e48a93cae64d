// The console verbs that change the loaded applications: DELETE, IMPORT, REFRESH
// and ACCEPT, with the look-up of the application a command names.
#include <string>

#include "application_deletion.h"
#include "console_area.h"
#include "console_commands.h"
#include "console_verbs.h"
#include "dch_work_queue.h"
#include "dp_anchor.h"
#include "engine_routines.h"
#include "metafile_parser.h"
#include "model_records.h"
#include "model_release.h"
#include "startup_config.h"
#include "zev/dp_types.h"
#include "zev/shown_text.h"
#include "zev0/hostnames.h"
#include "zev0/storage.h"
#include "zev0/text.h"

namespace zevp {

namespace {

// The insert is a name a console client gave: shown with its control bytes escaped.
void SendDPlog(DPAB* anchor, int32_t number, const std::string& insert) {
  // The escaped text is a temporary that lives until the end of this statement, so its pointer
  // holds for the length of the call.
  Routines().sendDPlogMessage(anchor, number, zev::ShownText(insert).c_str(), nullptr, nullptr, nullptr, nullptr);
}

// For outcomes that carry nothing but a status: the text and SHOW's segments stay empty.
ConsoleOutcome Status(int32_t status) {
  ConsoleOutcome outcome;
  outcome.status = status;
  return outcome;
}

bool StartsFileServers(const DPAB* anchor) { return anchor->dpType == ZEV_DP_FILE || anchor->dpType == ZEV_DP_ASFS; }

// What a metafile parse left, as the console's status: the application's first
// source tells whether the agent accepted it; a FILE or ASFS data provider starts
// the file servers of an application that is ready.
int32_t ImportOutcome(const ConsoleContext& context, ApplicationEntry* application, int opened) {
  // The tests run from the worst result to the best, and each one returns. Only an application
  // that passes them all reaches the file server start and ZEVP_CONSOLE_DONE, the status on which
  // ImportApplication records the metafile for the next start.
  DPAB* anchor = context.anchor;
  // Without an application, `opened` tells the two failures apart: nonzero means that the metafile
  // was found but its definition is wrong, 0 that no metafile could be opened.
  if (application == nullptr) return opened ? ZEVP_CONSOLE_DEFINITION_ERROR : ZEVP_CONSOLE_NOT_FOUND;
  // An application without a table, or whose first table has no source, counts as ZEVP_NoState. It
  // can then still be reported as known to the agent through its KnownToAgent flag.
  SourceEntry* first = application->FirstTable != nullptr ? application->FirstTable->FirstSource : nullptr;
  int32_t state = first != nullptr ? ZEVP_SourceStateOf(first) : ZEVP_NoState;
  if (state == ZEVP_Initial && application->SNMPapplication != 0 && anchor->dpType != ZEV_DP_SNMP)
    return ZEVP_CONSOLE_SNMP_DEFINITION;
  // Either sign is enough. The application stays loaded with its sources as they are;
  // AcceptApplication later moves those still in ZEVP_Register to ZEVP_Ready.
  if (state == ZEVP_Register || application->KnownToAgent != 0) {
    SendDPlog(anchor, ZEVP_DPLOG_KNOWN_TO_AGENT, application->ApplName);
    return ZEVP_CONSOLE_KNOWN_TO_AGENT;
  }
  if (StartsFileServers(anchor)) Routines().checkAndStartFileServer(anchor, context.typeRoutine);
  return ZEVP_CONSOLE_DONE;
}

// Parses the metafile into a loaded application and turns the result into a console status.
// `opened` starts at 0, so a parse that ends without setting it reads as metafile not found.
int32_t BuildApplication(const ConsoleContext& context, const std::string& metafileName) {
  int opened = 0;
  ApplicationEntry* application =
      ZEVP_ConstructApplDataModel(context.anchor, metafileName.c_str(), 0, &opened, nullptr, 0, 1);
  return ImportOutcome(context, application, opened);
}

}  // namespace

bool UsableConsoleName(const std::string& name) {
  return !name.empty() && name.size() <= ZEVP_CONSOLE_NAME_MAX && !zev0::HoldsControlBytes(name);
}

// Tries the name as given, then, for a name without a directory, its full name in the metafile
// directory. So "disk.mdl" may take two searches, while a name that already has a directory gets
// one, whose result is final even when null. DeleteApplication and RefreshApplication call this
// with applDefinitionLock held, so that the entry found is still the one they go on to delete.
ApplicationEntry* LookUpConsoleApplication(DPAB* anchor, const std::string& name) {
  if (!UsableConsoleName(name)) return nullptr;
  ApplicationEntry* application = ZEVP_CheckApplicationExistence(anchor, name.c_str());
  if (application != nullptr || ZEV0_IsThisFullyQualifiedName(name.c_str())) return application;
  char* fullName = ZEV0_ConstructFullyQualifiedName(anchor->metafileDirectory, name.c_str());
  if (fullName != nullptr) application = ZEVP_CheckApplicationExistence(anchor, fullName);
  ZEV0_FreeStorage(&fullName);
  return application;
}

// An empty name is refused before anything is logged. A name that is unusable for another reason,
// such as one that is too long, is logged as received, finds no application and ends as not
// defined.
ConsoleOutcome DeleteApplication(const ConsoleContext& context, const std::string& name) {
  DPAB* anchor = context.anchor;
  if (name.empty()) return Status(ZEVP_CONSOLE_NOT_DEFINED);
  SendDPlog(anchor, ZEVP_DPLOG_DELETE_RECEIVED, name);
  BSV1_GetLock(&anchor->applDefinitionLock);
  ApplicationEntry* application = LookUpConsoleApplication(anchor, name);
  if (application != nullptr) {
    // Copied before the deletion, because the start-up configuration is changed after the entry
    // has gone. The client may have given the application name, so the entry's own metafile name
    // is preferred to the argument.
    std::string metafileName = application->MetafileName != nullptr ? application->MetafileName : name;
    ZEVP_DeleteExistingApplication(anchor, application);
    ZEVP_RemoveMetafileFromStartUpConfig(anchor, metafileName.c_str());
  }
  BSV1_ReleaseLock(&anchor->applDefinitionLock);
  // After the deletion the pointer only tells whether something was found; it must not be followed
  // any more.
  if (application != nullptr) return Status(ZEVP_CONSOLE_DONE);
  SendDPlog(anchor, ZEVP_DPLOG_NOT_DEFINED, name);
  return Status(ZEVP_CONSOLE_NOT_DEFINED);
}

ConsoleOutcome ImportApplication(const ConsoleContext& context, const std::string& name) {
  // A name no metafile can have is not looked for, here, in the directory or at a
  // metafile server.
  if (!UsableConsoleName(name)) return Status(ZEVP_CONSOLE_NOT_FOUND);
  bool fromClientAPI = context.receivingType == ZEV_DP_APIS;
  SendDPlog(context.anchor, fromClientAPI ? ZEVP_DPLOG_API_DEFINE_RECEIVED : ZEVP_DPLOG_IMPORT_RECEIVED, name);
  int32_t status = BuildApplication(context, name);
  // Only a complete import is recorded. An application already known to the agent, or an SNMP
  // definition refused here, leaves the start-up configuration unchanged.
  if (status == ZEVP_CONSOLE_DONE) ZEVP_AppendMetafileToStartUpConfig(context.anchor, name.c_str());
  return Status(status);
}

// Deletes the loaded application and builds it again from its metafile, all under
// applDefinitionLock. The old definition goes first, so when the parse fails the status tells of
// that failure and the old definition is not put back. The start-up configuration is not touched
// here.
ConsoleOutcome RefreshApplication(const ConsoleContext& context, const std::string& name) {
  DPAB* anchor = context.anchor;
  if (name.empty()) return Status(ZEVP_CONSOLE_NOT_DEFINED);
  bool fromClientAPI = context.receivingType == ZEV_DP_APIS;
  SendDPlog(anchor, fromClientAPI ? ZEVP_DPLOG_API_REDEFINE_RECEIVED : ZEVP_DPLOG_REFRESH_RECEIVED, name);
  BSV1_GetLock(&anchor->applDefinitionLock);
  ApplicationEntry* application = LookUpConsoleApplication(anchor, name);
  // Stays the answer when the look-up finds nothing; otherwise the rebuild's status replaces it.
  int32_t status = ZEVP_CONSOLE_NOT_DEFINED;
  if (application != nullptr) {
    std::string metafileName = application->MetafileName != nullptr ? application->MetafileName : name;
    ZEVP_DeleteExistingApplication(anchor, application);
    status = BuildApplication(context, metafileName);
    // The old pointer is stale once its entry is deleted, so the rebuilt application is looked up
    // afresh by metafile name. The result is null when the rebuild produced none.
    application = LookUpConsoleApplication(anchor, metafileName);
    // The SNMP data provider starts the rebuilt application's MIB collections anew.
    if (application != nullptr && application->SNMPapplication != 0 && anchor->dpType == ZEV_DP_SNMP)
      Routines().doAutoStartMIBmonitorTasks(anchor, application->ApplName);
  }
  BSV1_ReleaseLock(&anchor->applDefinitionLock);
  return Status(status);
}

// Completes an application that the agent already knew: its waiting sources become ready, its
// group help is released, and the file servers and SNMP side are started where they apply.
ConsoleOutcome AcceptApplication(const ConsoleContext& context, const std::string& name) {
  DPAB* anchor = context.anchor;
  ApplicationEntry* application = LookUpConsoleApplication(anchor, name);
  if (application == nullptr) return Status(ZEVP_CONSOLE_NOT_DEFINED);
  EngineRoutines& routines = Routines();
  // The table list lock is taken first and each table's CounterLock inside it. Code that needs
  // both must keep this order, or two threads could block each other.
  BSV1_GetLock(&application->TableListLock);
  for (TableEntry* table = application->FirstTable; table != nullptr; table = table->next) {
    BSV1_GetLock(&table->CounterLock);
    // Only sources in ZEVP_Register move to ZEVP_Ready; a source in another state keeps it, so a
    // second ACCEPT changes no source that the first made ready.
    for (SourceEntry* source = table->FirstSource; source != nullptr; source = source->next)
      if (ZEVP_SourceStateOf(source) == ZEVP_Register) routines.updateSourceEntryState(source, ZEVP_Ready);
    BSV1_ReleaseLock(&table->CounterLock);
  }
  BSV1_ReleaseLock(&application->TableListLock);
  ZEVP_ReleaseApplGroupHelp(application);
  if (StartsFileServers(anchor)) routines.checkAndStartFileServer(anchor, context.typeRoutine);
  if (application->SNMPapplication != 0) routines.snmpApplOnline(anchor, application);
  SendDPlog(anchor, ZEVP_DPLOG_DEFINITION_ACCEPTED, application->ApplName);
  return Status(ZEVP_CONSOLE_DONE);
}

}  // namespace zevp
