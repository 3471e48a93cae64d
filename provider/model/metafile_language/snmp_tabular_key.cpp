/*
 * Decides from a group's first attribute list whether its rows need a generated key, and adds one
 * at the end of that list. The checks run from cheap to specific: SNMP application, at least three
 * attributes, the two expected names, then no identifier or key from the third attribute on.
 * ZEVP_InitializeAttrEntry builds and chains the attribute, but the group's counters are raised
 * here.
 */
#include "snmp_tabular_key.h"

#include <cstring>

#include "application_entry.h"
#include "attribute_entry.h"
#include "source_entry.h"
#include "table_entry.h"
#include "trc1.h"

TRC_UNIT();

namespace {

constexpr const char* kFirstAttribute = "Agent_Info";
constexpr const char* kSecondAttribute = "Agent_Name";

bool hasKeyFrom(const AttributeEntry* attribute) {
  for (; attribute != nullptr; attribute = attribute->next)
    if (attribute->AttrKey) return true;
  return false;
}

}  // namespace

int ZEVP_CheckSNMPtabularKey(TableEntry* table) {
  if (table == nullptr || table->Application == nullptr || !table->Application->SNMPapplication) return 0;
  SourceEntry* source = table->FirstSource;
  AttributeEntry* first = source != nullptr ? source->FirstAttribute : nullptr;
  AttributeEntry* second = first != nullptr ? first->next : nullptr;
  AttributeEntry* third = second != nullptr ? second->next : nullptr;
  if (table->AttributesPerRow < 3 || third == nullptr) {
    TRC(TRC_ERROR, "*****ERROR: Incomplete SNMP attribute group definition. Check bypassed");
    return 0;
  }
  if (std::strcmp(first->AttrName, kFirstAttribute) != 0) {
    TRC(TRC_DETAIL, "AddOIDinstance bypassed 1. ATR %s not %s", first->AttrName, kFirstAttribute);
    return 0;
  }
  if (std::strcmp(second->AttrName, kSecondAttribute) != 0) {
    TRC(TRC_DETAIL, "AddOIDinstance bypassed 2. ATR %s not %s", second->AttrName, kSecondAttribute);
    return 0;
  }
  // The search starts at the third attribute, so a key flag on Agent_Info or Agent_Name does not
  // prevent the generated key.
  if (third->AttrOID != nullptr || hasKeyFrom(third)) return 0;
  // Key flag 1, atomic flag 0. Size 127 becomes a value area of 128 bytes, as type D is rounded up
  // to a multiple of 4, while the maximum stays 127.
  if (ZEVP_InitializeAttrEntry(source, "_ObjectInstance", "D", "127", 1, 0, nullptr, nullptr) == nullptr) return 0;
  // The counters follow the successful insert, so a failed one leaves them matching the list. The
  // lock keeps the three in step for other threads.
  BSV1_GetLock(&table->CounterLock);
  ++table->AttributesDefined;
  ++table->AttributesPerRow;
  ++table->AttributesNotDerived;
  BSV1_ReleaseLock(&table->CounterLock);
  TRC(TRC_DETAIL, "ObjectInstance attribute generated for SNMP attribute group");
  return 1;
}
