/*
 * Judges a parsed application as a whole, flags of the parse first and walks over its groups after
 * them, then hands a survivor to registration. A check that fails once an application exists ends
 * in one helper that releases the entries and clears state.application, so the parse state keeps
 * no pointer to them. Duplicate names are resolved before the row-size and leading-attribute
 * checks, which therefore see the result, and the attribute order is built last. A validation run
 * stops after the checks, with neither registration nor a DP log message.
 */
#include "application_checks.h"

#include <cstring>

#include "application_entry.h"
#include "application_registration.h"
#include "attribute_entry.h"
#include "attribute_limit.h"
#include "attribute_order.h"
#include "dp_log_numbers.h"
#include "duplicate_attributes.h"
#include "engine_routines.h"
#include "model_release.h"
#include "source_entry.h"
#include "table_entry.h"
#include "trc1.h"
#include "validation_messages.h"

TRC_UNIT();

namespace {

// Packaged mode has no attribute limit.
bool exceedsAttributeLimit(const MetafileParseState& state, ApplicationEntry* application) {
  // Tested before the packaged exemption, so an excess flagged during the parse rejects a packaged
  // metafile too.
  if (state.tooManyAttributes) return true;
  if (state.packaged) return false;
  int32_t limit = ZEVP_MaxAttributesPerGroup();
  bool exceeded = false;
  BSV1_GetLock(&application->TableListLock);
  // The walk ends through its condition and not by a return, so both locks are released on the way
  // out. A group exactly at the limit passes: with a limit of 100, 100 attributes are accepted and
  // 101 are not.
  for (TableEntry* table = application->FirstTable; table != nullptr && !exceeded; table = table->next) {
    BSV1_GetLock(&table->CounterLock);
    exceeded = table->AttributesPerRow > limit;
    BSV1_ReleaseLock(&table->CounterLock);
  }
  BSV1_ReleaseLock(&application->TableListLock);
  return exceeded;
}

// The bytes a row of the group takes, from its first source; the attributes with
// an OID of an SNMP application are counted on the way (the group's registration
// count).
int32_t rowSize(const ApplicationEntry* application, TableEntry* table) {
  SourceEntry* source = table->FirstSource;
  // A group without a source counts as 0 bytes, so it passes the size check, and its SNMP counts
  // are left untouched.
  if (source == nullptr) return 0;
  int32_t size = 0;
  int32_t withOID = 0;
  BSV1_GetLock(&source->AttributeLock);
  for (const AttributeEntry* attribute = source->FirstAttribute; attribute != nullptr; attribute = attribute->next) {
    // Attributes that are not accessible take no room in the row: accessible ones of 64 and 256
    // bytes beside an inaccessible one of 1024 give 320. The OID count below does not depend on
    // accessibility.
    if (attribute->AttrAccessible != 0) size += attribute->MaxValSize;
    if (application->SNMPapplication != 0 && attribute->AttrOIDstring != nullptr) ++withOID;
  }
  BSV1_ReleaseLock(&source->AttributeLock);
  if (application->SNMPapplication != 0) {
    BSV1_GetLock(&table->CounterLock);
    table->SNMPattributesWithOID = withOID;
    // Registration leaves out SNMP groups of two such attributes or fewer (no MIB column).
    table->RegistrationCount = withOID;
    BSV1_ReleaseLock(&table->CounterLock);
  }
  return size;
}

// The name of the first group whose row is too large, or null.
const char* oversizedGroup(ApplicationEntry* application) {
  // This walk also fills the SNMP counts through rowSize, so it has to reach every group of an
  // application that is kept. It stops early only for one about to be rejected. A row of exactly
  // ZEVP_ROW_SIZE_MAX bytes passes.
  for (TableEntry* table = application->FirstTable; table != nullptr; table = table->next)
    if (rowSize(application, table) > ZEVP_ROW_SIZE_MAX) return table->TableName;
  return nullptr;
}

// Position and exact spelling both count, and a group with no source or fewer than two attributes
// fails.
bool ledByAgentAttributes(const TableEntry* table) {
  const SourceEntry* source = table->FirstSource;
  const AttributeEntry* first = source != nullptr ? source->FirstAttribute : nullptr;
  const AttributeEntry* second = first != nullptr ? first->next : nullptr;
  return second != nullptr && std::strcmp(first->AttrName, "Agent_Info") == 0 &&
         std::strcmp(second->AttrName, "Agent_Name") == 0;
}

// The name of the first SNMP group not led by Agent_Info and Agent_Name, or null.
const char* groupWithoutAgentAttributes(const ApplicationEntry* application) {
  for (const TableEntry* table = application->FirstTable; table != nullptr; table = table->next)
    if (!ledByAgentAttributes(table)) return table->TableName;
  return nullptr;
}

ApplicationEntry* rejected(MetafileParseState& state, int message, const char* insert) {
  // The insert can be a group name held by the application itself, so the message must go out
  // before the release below. A negative number means no message.
  if (message >= 0) ZEVP_DisplayValidationMessage(message, insert);
  ZEVP_ReleaseApplResources(state.anchor, state.application, 1);
  state.application = nullptr;
  return nullptr;
}

ApplicationEntry* checkedApplication(MetafileParseState& state) {
  ApplicationEntry* application = state.application;
  if (!state.applAccepted || application == nullptr) {
    ZEVP_DisplayValidationMessage(ZEVPV03E, state.metafileName);
    return nullptr;
  }
  if (state.groupCount == 0) return rejected(state, ZEVPV04E, state.metafileName);
  if (state.attributeCount == 0) return rejected(state, ZEVPV05E, state.metafileName);
  if (state.copyFailed) return rejected(state, ZEVPV06E, state.metafileName);
  if (exceedsAttributeLimit(state, application)) {
    TRC(TRC_ERROR, "*****Error: Metafile application rejected flag set for <%s>", state.metafileName);
    return rejected(state, -1, nullptr);
  }
  ZEVP_CheckDuplicateAttributes(application);
  if (const char* group = oversizedGroup(application)) return rejected(state, ZEVPV57E, group);
  if (application->SNMPapplication != 0 && !state.packaged) {
    if (const char* group = groupWithoutAgentAttributes(application)) return rejected(state, ZEVPV96E, group);
  }
  ZEVP_ConstructAttributeOrderLinkList(application, nullptr);
  return application;
}

}  // namespace

ApplicationEntry* ZEVP_CheckAndRegisterApplication(MetafileParseState& state) {
  // Comes before the validation test, so a bypassed metafile gives null without a message in
  // either mode.
  if (state.bypassed) return nullptr;
  ApplicationEntry* application = checkedApplication(state);
  if (state.validate) return application;
  if (application != nullptr)
    application = zevp::RegisterApplication(state.anchor, application, state.metafileName, state.startup);
  // A failed check and a failed registration both arrive here as null, so either one is logged,
  // except at start-up.
  if (application == nullptr && !state.startup)
    zevp::Routines().sendDPlogMessage(state.anchor, ZEVP_DPLOG_METAFILE_FAILED, state.metafileName, nullptr, nullptr,
                                      nullptr, nullptr);
  return application;
}
