/*
 * Turns a node's system object identifier into one start or stop action per matching MIB group and
 * hands each action to an SNMP worker. Both entry points go through collect, which derives the
 * enterprise and waits for the start-up configuration; collectGroups then first has
 * actionsOfGroups build the actions under the application locks and dispatches them once those
 * locks are released. Each action has one owner at a time: the vectors hold it until dispatch
 * gives it to a worker or releases it. The environment settings are read once and shared by all
 * calls.
 */
#include "mib_auto_collection.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "action_entry.h"
#include "action_worker.h"
#include "application_entry.h"
#include "attribute_entry.h"
#include "dp_anchor.h"
#include "engine_routines.h"
#include "managed_node_entry.h"
#include "shutdown_request.h"
#include "source_entry.h"
#include "table_entry.h"
#include "trc1.h"
#include "zev/action_codes.h"
#include "zev0/env.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

constexpr char EnterprisePrefix[] = "1.3.6.1.4.1.";
constexpr char kMIB2application[] = "MIB-2";
constexpr int32_t kParameterSize = 512;
constexpr int32_t kDefaultIntervalSeconds = 600;
constexpr int32_t kRowAttributesNeeded = 3;
constexpr unsigned kStartupLookSeconds = 3;

// Just the first letter counts, so "Yes" and "y" switch on, while any other value or a null one is
// off.
bool switchOn(const char* name, const char* defaultValue) {
  const char* value = ZEV0_GetEnv(name, defaultValue);
  return value != nullptr && (value[0] == 'Y' || value[0] == 'y');
}

struct Settings {
  bool autoStart;
  bool mib2ForEveryNode;
  int32_t interval;
};

const Settings& settings() {
  // The static is filled on the first call, once even with several threads, so a later change of
  // the environment has no effect until the process restarts.
  static const Settings read = [] {
    Settings s;
    s.autoStart = switchOn("ZEVP_SNMP_AUTOSTART_MIB_COLLECTION", "Y");
    s.mib2ForEveryNode = switchOn("ZEVP_SNMP_AUTOSTART_COLLECTION_MIB2", "N");
    int32_t seconds = zev0::NumberSetting("ZEVP_SNMP_CUSTOM_MIBGET_INTERVAL", kDefaultIntervalSeconds);
    // A zero or negative interval falls back to 600 seconds, so the INTERVAL= sent to the worker
    // is always positive.
    s.interval = seconds > 0 ? seconds : kDefaultIntervalSeconds;
    return s;
  }();
  return read;
}

enum class Direction { start, stop };

// The identifier applications are compared with: an enterprise's arc up to the
// dot after its number, any other identifier whole.
std::string enterpriseOf(const char* objectIdentifier) {
  std::string oid = objectIdentifier;
  if (oid.compare(0, sizeof EnterprisePrefix - 1, EnterprisePrefix) != 0) return oid;
  // 1.3.6.1.4.1.9.1.5 becomes 1.3.6.1.4.1.9. here. The kept dot stops enterprise 9 from also
  // matching applications of enterprise 99.
  size_t dot = oid.find('.', sizeof EnterprisePrefix - 1);
  return dot == std::string::npos ? oid : oid.substr(0, dot + 1);
}

bool matches(const ApplicationEntry* application, const std::string& enterprise, const ManagedNodeEntry* node) {
  // An application without an identifier is never collected, not even one named MIB-2, since this
  // test comes first.
  if (application->EnterpriseOID == nullptr) return false;
  if (std::strncmp(application->EnterpriseOID, enterprise.c_str(), enterprise.size()) == 0) return true;
  // An application that names the enterprise itself, without the dot the cut keeps.
  if (!enterprise.empty() && enterprise.back() == '.' &&
      enterprise.compare(0, enterprise.size() - 1, application->EnterpriseOID) == 0)
    return true;
  return std::strcmp(application->ApplName, kMIB2application) == 0 &&
         (settings().mib2ForEveryNode || node->MIB2Admitted != 0);
}

// Attributes the model adds to an SNMP group, which no MIB object feeds.
bool exemptFromOID(const AttributeEntry* attribute) {
  return attribute->AttrName[0] == '_' || std::strcmp(attribute->AttrName, "Agent_Info") == 0 ||
         std::strcmp(attribute->AttrName, "Agent_Name") == 0;
}

// Judges a group by its first source alone. The attribute lock is released before the counter lock
// is taken, so the two are never held together; a source with an empty attribute list passes the
// identifier test and is then decided by the row count.
bool collectable(TableEntry* group) {
  SourceEntry* source = group->FirstSource;
  if (source == nullptr) return false;
  BSV1_GetLock(&source->AttributeLock);
  bool everyOID = true;
  for (const AttributeEntry* attribute = source->FirstAttribute; attribute != nullptr && everyOID;
       attribute = attribute->next)
    if (attribute->AttrOIDstring == nullptr && !exemptFromOID(attribute)) everyOID = false;
  BSV1_ReleaseLock(&source->AttributeLock);
  if (!everyOID) {
    TRC(TRC_DETAIL, "Non-SNMP application table %s. Data collection bypassed", group->TableName);
    return false;
  }
  BSV1_GetLock(&group->CounterLock);
  int32_t perRow = group->AttributesPerRow;
  BSV1_ReleaseLock(&group->CounterLock);
  return perRow >= kRowAttributesNeeded;
}

// The action for one group, or null without storage.
ActionEntry* actionFor(DPAB* anchor, Direction direction, const ManagedNodeEntry* node,
                       const ApplicationEntry* application, const TableEntry* group) {
  // The entry comes with an action name that a start keeps; a stop replaces it below. The caller
  // holds the application list and table list locks, so the action list lock taken here nests
  // inside both.
  ActionEntry* entry = zevp::Routines().allocateAutoStartActionEntry(anchor);
  if (entry == nullptr) return nullptr;
  auto* parameters = static_cast<char*>(ZEV0_GetStorage(kParameterSize));
  if (parameters != nullptr) {
    const char* nodeName = node->ManagedNodeName != nullptr ? node->ManagedNodeName : "";
    if (direction == Direction::start)
      std::snprintf(parameters, kParameterSize, "AGENTINFO=( %s ) INTERVAL=%d APPLNAME=%s ATTRGROUP=%s", nodeName,
                    settings().interval, application->ApplName, group->TableName);
    else
      std::snprintf(parameters, kParameterSize, "AGENTINFO=( %s ) APPLNAME=%s ATTRGROUP=%s", nodeName,
                    application->ApplName, group->TableName);
  }
  // The parameter text is formatted before the lock, which then covers just the exchange of the
  // entry's fields. A null text is stored as well, and the check after the lock gives the entry
  // back.
  BSV1_GetLock(&anchor->actionListLock);
  ZEV0_FreeStorage(&entry->ActionParm);
  entry->ActionParm = parameters;
  if (direction == Direction::stop) {
    ZEV0_FreeStorage(&entry->ActionName);
    entry->ActionName = ZEVP_CopyActionText("SNMPSTOPGET", 11);
  }
  BSV1_ReleaseLock(&anchor->actionListLock);
  if (parameters == nullptr || entry->ActionName == nullptr) {
    ZEVP_ReleaseActionEntry(anchor, entry);
    return nullptr;
  }
  return entry;
}

// False when no worker could be had (the action is given up).
bool dispatch(DPAB* anchor, ActionEntry* entry, Direction direction) {
  // Whatever the result, the entry no longer belongs to the caller afterwards: it is either
  // assigned to the worker or released here.
  ActionWorkerTaskEntry* worker = ZEVP_AllocateActionWorkerTask(anchor->dchLink.load(), ZEV_ACTION_SNMP, 1);
  if (worker == nullptr) {
    ZEVP_ReleaseActionEntry(anchor, entry);
    if (direction == Direction::start)
      TRC(TRC_ERROR, "*****Auto worker thread creation failed. MIB auto start bypassed");
    else
      TRC(TRC_ERROR, "*****Auto worker thread creation failed. MIB auto stop bypassed");
    return false;
  }
  ZEVP_AssignWorkerAction(worker, entry);
  return true;
}

// The actions of each matching application's collectable groups, made under the
// application locks.
std::vector<std::vector<ActionEntry*>> actionsOfGroups(DPAB* anchor, const ManagedNodeEntry* node,
                                                       const std::string& enterprise, Direction direction) {
  std::vector<std::vector<ActionEntry*>> applications;
  // Locks are taken in the order application list, table list, then within the calls a source's
  // attribute lock, a group's counter lock or the action list lock. New code that takes these
  // together must keep that order.
  BSV1_GetLock(&anchor->applicationListLock);
  for (ApplicationEntry* application = anchor->applications; application != nullptr;
       application = application->next) {
    if (!matches(application, enterprise, node)) continue;
    std::vector<ActionEntry*> actions;
    BSV1_GetLock(&application->TableListLock);
    for (TableEntry* group = application->FirstTable; group != nullptr; group = group->next) {
      if (!collectable(group)) continue;
      ActionEntry* entry = actionFor(anchor, direction, node, application, group);
      if (entry == nullptr) {
        TRC(TRC_ERROR, "***** No storage for the MIB action of group %s", group->TableName);
        // Lack of storage ends this application's groups only. The actions already made stay in
        // the vector and are still dispatched, and the next application is tried.
        break;
      }
      actions.push_back(entry);
    }
    BSV1_ReleaseLock(&application->TableListLock);
    applications.push_back(std::move(actions));
  }
  BSV1_ReleaseLock(&anchor->applicationListLock);
  return applications;
}

// The workers are had with no application lock held: finding one takes the worker
// list's lock, which a collector holds while it takes locks that lead, through a
// source's and the DCH link's, to an application's (a registration).
void collectGroups(DPAB* anchor, const ManagedNodeEntry* node, const std::string& enterprise, Direction direction) {
  // The temporary vector lives until the loop ends, and by then actionsOfGroups has released its
  // locks.
  for (const std::vector<ActionEntry*>& actions : actionsOfGroups(anchor, node, enterprise, direction)) {
    for (size_t next = 0; next < actions.size(); ++next) {
      // A failed dispatch has already released its own entry, so the clean-up starts one further
      // on. With five actions and a failure at index 2, actions 0 and 1 run, and 3 and 4 are
      // released below. The following applications still get their turn.
      if (dispatch(anchor, actions[next], direction)) continue;
      // The application is given up: the actions not handed over go too.
      for (size_t rest = next + 1; rest < actions.size(); ++rest) ZEVP_ReleaseActionEntry(anchor, actions[rest]);
      break;
    }
  }
}

void collect(DPAB* anchor, const ManagedNodeEntry* node, Direction direction) {
  if (node == nullptr || node->ManagedNodeOID == nullptr || node->ManagedNodeOID[0] == '\0') return;
  // The enterprise is copied before the wait, but the node's name and MIB-2 admission are read
  // after it, so the node must stay valid until this call returns.
  std::string enterprise = enterpriseOf(node->ManagedNodeOID);
  // The applications are matched only once the configuration has been loaded; an earlier look
  // could miss some. The flag is polled every three seconds, and a shut-down request ends the wait
  // with nothing collected.
  while (anchor->startupConfigDone == 0) {
    if (zevp::ShutdownRequested(anchor)) return;
    BSV1_Sleep(kStartupLookSeconds);
  }
  collectGroups(anchor, node, enterprise, direction);
}

}  // namespace

void ZEVP_AutoStartMIBcollection(DPAB* anchor, const ManagedNodeEntry* node) {
  if (!settings().autoStart) return;
  collect(anchor, node, Direction::start);
}

void ZEVP_AutoStopMIBcollection(DPAB* anchor, const ManagedNodeEntry* node) {
  // The auto-start switch is not consulted here, so stop actions go out even when automatic
  // starting is off.
  collect(anchor, node, Direction::stop);
}
