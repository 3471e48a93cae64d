/*
 * Turns one automation command into an action for the data providers, or refuses it. The entry
 * point takes the request from the capsule, and dispatch splits the command text and chooses a
 * path by table name: a policy's target comes from its parameters and the request's subnode, a
 * situation's from the row that fired it. Both paths fill the same ActionTarget, which the
 * hand-over reads together with the split command. On the situation path the atomic check comes
 * last, because it remembers the value it admits. A step that refuses returns non-zero, and the
 * steps after it do not run.
 */
#include "action_dispatch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "action_command.h"
#include "agent_limits.h"
#include "atomic_situation_list.h"
#include "console_message_action.h"
#include "dch/dch_api.h"
#include "pxraf.h"
#include "samples_list.h"
#include "trc1.h"
#include "zev/action_codes.h"

TRC_UNIT();

namespace {

constexpr char kPolicyTable[] = "CLACTRMT";
constexpr char kPolicyNameKeyword[] = "NAME=";
constexpr char kPolicyNameHolder[] = "_POLNAME_";
constexpr char kSnmpPolicyOwner[] = "SNMP Control";
constexpr char kOriginNodeColumn[] = "ORIGINNODE";
constexpr char kMessageAction[] = "Dorvane_Message";
// The parameters searched for the policy name, as its buffer holds them.
constexpr size_t kPolicyParmsRoom = 1023;

// Where an action goes and on whose behalf.
struct ActionTarget {
  std::string owner;
  // For a situation this is the registered untouched name, which may differ from the subnode; for
  // a policy the two are equal.
  std::string node;
  std::string subnode;
};

// The column's bytes within the row up to the first blank or NUL, at most maxLength;
// false (traced) when the column does not lie within the row.
bool columnText(const char* row, int rowSize, const ColumnInfo& column, size_t maxLength, std::string* text) {
  // The length is compared with what remains after the offset, so the two are not added and cannot
  // overflow. In a row of 100 bytes, offset 90 with length 10 passes and length 11 does not.
  if (column.offset < 0 || column.length < 0 || column.offset > rowSize || column.length > rowSize - column.offset) {
    TRC(TRC_ERROR, "Error: column <%s> at offset %d, length %d lies outside the row of %d bytes", column.name,
        column.offset, column.length, rowSize);
    return false;
  }
  const char* start = row + column.offset;
  size_t length = 0;
  // The scan needs this limit because a column that is filled completely holds no blank or NUL to
  // stop at.
  size_t limit = std::min(static_cast<size_t>(column.length), maxLength);
  while (length < limit && start[length] != ' ' && start[length] != '\0') ++length;
  text->assign(start, length);
  return true;
}

// A policy's owner is the name its parameters give with NAME=, which then leaves them.
void takePolicyName(ActionCommand* command, ActionTarget* target) {
  const std::string searched = command->hasParms ? command->parms.substr(0, kPolicyParmsRoom) : std::string();
  const size_t at = searched.find(kPolicyNameKeyword);
  size_t nameStart = 0;
  size_t nameEnd = 0;
  if (at != std::string::npos) {
    nameStart = at + std::strlen(kPolicyNameKeyword);
    nameEnd = std::min(searched.find(' ', nameStart), searched.size());
  }
  // Equal positions cover two cases: no NAME= at all, where both are still 0, and NAME= followed
  // directly by a blank or the end. The parameters then stay as they are.
  if (nameEnd == nameStart) {
    target->owner = kPolicyNameHolder;
    TRC(TRC_DETAIL, "Using Policy Name holder <%s> as action owner.", kPolicyNameHolder);
    return;
  }
  target->owner = searched.substr(nameStart, nameEnd - nameStart);
  TRC(TRC_DETAIL, "Policy Name of <%s> included", target->owner.c_str());
  const std::string removed = searched.substr(at, nameEnd - at);
  // The name and the blank after it go, wherever the name stands.
  const size_t through = nameEnd < command->parms.size() && command->parms[nameEnd] == ' ' ? nameEnd + 1 : nameEnd;
  // The positions found in searched hold here too, since it is the front part of parms. For
  // NAME=Pol1 a b the keyword is at 0, the name runs from 5 to 9 and through is 10, which leaves
  // "a b". hasParms stays true even when nothing is left.
  command->parms.erase(at, through - at);
  TRC(TRC_DETAIL, "parmToRemove <%s> actionParms <%s>", removed.c_str(), command->parms.c_str());
}

// The request's subnode is used as it stands, without asking the registry, and serves as the node
// as well.
int policyTarget(Pxraf* request, ActionCommand* command, ActionTarget* target) {
  takePolicyName(command, target);
  request->ResetGetSubnode();
  const char* subnode = request->GetSubnode();
  if (subnode == nullptr || subnode[0] == '\0') {
    TRC(TRC_ERROR, "Error: No subnodes in the action request.");
    return 1;
  }
  target->subnode = subnode;
  target->node = subnode;
  TRC(TRC_DETAIL, "Real subnode name <%s>", subnode);
  return 0;
}

// The subnode a situation's row came from must be registered with the framework; the
// action goes to its untouched name.
int situationTarget(Pxraf* request, const char* row, const char* tableName, ActionTarget* target) {
  target->owner = request->SituationName();
  ColumnInfo origin{};
  int rc = request->GetColumnInfoByName(&origin, kOriginNodeColumn);
  if (rc != 0) {
    TRC(TRC_ERROR, "Error: GetColumnInfoByName failed for <%s>. rc: %d", kOriginNodeColumn, rc);
    return 1;
  }
  if (!columnText(row, request->DataSize(), origin, samplesListEntry::kSubnodeNameSize - 1, &target->subnode))
    return 1;
  TRC(TRC_DETAIL, "Real subnodeName <%s> colinfo.offset=%d", target->subnode.c_str(), origin.offset);

  samplesList* registry = dataSamples();
  int previous = registry != nullptr ? registry->subnodeOnline(target->subnode.c_str()) : 0;
  if (previous != samplesListEntry::kRegistered) {
    if (previous == samplesListEntry::kDeferredOnly)
      TRC(TRC_ERROR, "Error: subNode <%s> is not online", target->subnode.c_str());
    else
      TRC(TRC_ERROR, "Error: subNode <%s> is no longer online", target->subnode.c_str());
    return 1;
  }
  samplesList::UntouchedName untouched;
  // The untouched name is looked up by subnode and table. LOCALTIME and UTCTIME can do without one
  // and fall back on the subnode name; for another table its absence refuses the action.
  if (registry->getOriginalSubnodeName(target->subnode.c_str(), tableName, untouched) != nullptr) {
    target->node = untouched;
    TRC(TRC_DETAIL, "Saved subnode name <%s>", untouched);
  } else if (std::strcmp(tableName, "LOCALTIME") == 0 || std::strcmp(tableName, "UTCTIME") == 0) {
    target->node = target->subnode;
    TRC(TRC_DETAIL, "Action for LOCALTIME or UTCTIME. Using actionNode <%s>", target->node.c_str());
  } else {
    TRC(TRC_ERROR, "Error: getOriginalSubnodeName(%s) returned NULL", target->subnode.c_str());
    return 1;
  }
  return 0;
}

// The atomic column's value as text; a number for the integer columns.
bool atomicValue(const char* row, int rowSize, const ColumnInfo& column, std::string* value) {
  const bool integerColumn = column.type >= 1 && column.type <= 6 && (column.length == 2 || column.length == 4);
  // Integer columns need this call too: it checks that the column lies within the row before bytes
  // are copied from it below. Its text is then replaced by the number.
  if (!columnText(row, rowSize, column, static_cast<size_t>(column.length), value)) return false;
  // Text may be empty, which the admission refuses. A number gives at least one digit, so a zero
  // counts as the value "0".
  if (!integerColumn) return true;
  const char* field = row + column.offset;
  long number;
  if (column.length == 2) {
    int16_t narrow;
    // Copied instead of read through a cast, since the field may stand at an unaligned offset. The
    // number is signed: two bytes of FF give -1.
    std::memcpy(&narrow, field, sizeof narrow);
    number = narrow;
  } else {
    int32_t wide;
    std::memcpy(&wide, field, sizeof wide);
    number = wide;
  }
  *value = std::to_string(number);
  return true;
}

// 0 when the action goes on, 1 when it repeats a value of the window or has no value.
int admitAtomicAction(Pxraf* request, const char* row) {
  atomicSituationList* situations = atomicSituations();
  // Without a list, and likewise for a situation that is not in it, the action goes on with no
  // de-duplication.
  if (situations == nullptr || situations->getNumberOfElements() == 0) return 0;
  const char* situation = request->SituationName();
  atomicSituationEntry* entry = situations->findEntry(situation);
  if (entry == nullptr) return 0;
  // Recorded before the column is looked at, so the entry has the interval even when the action is
  // refused below.
  situations->recordInterval(entry, request->Interval());
  ColumnInfo column{};
  int rc = request->GetColumnInfo(&column, entry->getColumnNumber());
  std::string value;
  if (rc != 0) {
    TRC(TRC_ERROR, "Error: GetColumnInfo failed for column number <%d> in atomic situation <%s>, rc: %d",
        entry->getColumnNumber(), situation, rc);
    // A failed column lookup lets the action go on without de-duplication, whereas a column
    // outside the row refuses it in the next step.
    return 0;
  }
  if (!atomicValue(row, request->DataSize(), column, &value)) return 1;
  return situations->admitAction(entry, request->Interval(), value.c_str()) == atomicAdmission::act ? 0 : 1;
}

// The name without the double quotes of a name written in quotes.
std::string bareName(const std::string& name) {
  // The size test comes first, so a lone double quote is not taken for both ends and front is not
  // called on an empty name.
  return name.size() >= 2 && name.front() == '"' && name.back() == '"' ? name.substr(1, name.size() - 2) : name;
}

int handOver(const char* commandText, const char* tableName, bool policy, const ActionCommand& command,
             ActionTarget* target) {
  TRC(TRC_DETAIL, "Command    : <%s>", commandText);
  TRC(TRC_DETAIL, "subNode    : <%s>", target->subnode.c_str());
  TRC(TRC_DETAIL, "actionNode : <%s>", target->node.c_str());
  TRC(TRC_DETAIL, "actionOwner: <%s>", target->owner.c_str());
  TRC(TRC_DETAIL, "tableName  : <%s>", tableName);
  int actionID = ActionID();
  // The owner changes after the trace above, so the two traces show different owners for such an
  // action.
  if (policy && bareName(command.name) == "SNMP") target->owner = kSnmpPolicyOwner;
  // Null stands for a command without parameters; an empty string can remain once NAME= has been
  // taken out.
  const char* parms = command.hasParms ? command.parms.c_str() : nullptr;
  TRC(TRC_DETAIL, "actionID<%d> actionType<%d> actionName<%s> actionNode<%s> actionOwner<%s> actionParms%s%s%s",
      actionID, ZEV_ACTION_AUTOMATION, command.name.c_str(), target->node.c_str(), target->owner.c_str(),
      parms != nullptr ? "<" : "[NULL]", parms != nullptr ? parms : "", parms != nullptr ? ">" : "");
  // This is a prefix match, so a longer name with the same start takes this path too. The result
  // is 0 whatever becomes of the message.
  if (dmcCommand() == 'Y' && command.name.compare(0, std::strlen(kMessageAction), kMessageAction) == 0) {
    createConsoleMessageFromAction(parms);
    return 0;
  }
  return dc_provideAction(ZEV_ACTION_AUTOMATION, target->owner.c_str(), target->node.c_str(),
                          target->subnode.c_str(), command.name.c_str(), actionID, parms);
}

int dispatch(PxrafAutomationCapsule* capsule, Pxraf* request) {
  const char* commandText = capsule->Command();
  TRC(TRC_DETAIL, "Received action command string <%s>", commandText != nullptr ? commandText : "");
  std::string tableName = request->TableName();
  ActionCommand command;
  // A null command is split as an empty one and fails here, so the steps below have a text to work
  // with.
  if (splitActionCommand(commandText, &command) != 0) return 1;

  const bool policy = tableName == kPolicyTable;
  ActionTarget target;
  if (policy) {
    if (policyTarget(request, &command, &target) != 0) return 1;
  } else {
    const char* row = request->Data(capsule->DataRowNum());
    if (row == nullptr) {
      TRC(TRC_ERROR, "Error: dataRow was NULL.");
      return 1;
    }
    if (situationTarget(request, row, tableName.c_str(), &target) != 0) return 1;
    // Must follow the target check: a value recorded for an action that is then refused over its
    // subnode would suppress the next attempt.
    if (admitAtomicAction(request, row) != 0) return 1;
  }
  return handOver(commandText, tableName.c_str(), policy, command, &target);
}

}  // namespace

int DV_Action(PxrafAutomationCapsule* capsule) {
  // Without a request there is nothing to finish the command with, so the capsule is left
  // untouched.
  if (capsule == nullptr || capsule->Request() == nullptr) {
    TRC(TRC_ERROR, "Error: an automation command without its request");
    return 1;
  }
  Pxraf* request = capsule->Request();
  int result = dispatch(capsule, request);
  // Refusals by dispatch pass here as well, so they are reported and finished like the rest. The
  // result is set before the finish and returned from the local variable, not read back from the
  // capsule.
  capsule->SetResults(result);
  request->FinishedAutomationCommand(capsule);
  return result;
}
