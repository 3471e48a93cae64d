/*
 * Walks each source of an application and settles attribute names that occur twice, either
 * dropping the later entry or giving it a number. For each attribute it gathers the later
 * namesakes, then compares types to choose between the two. Formula operands are moved to the kept
 * attribute before an entry is released. The group list lock is held throughout, with each group's
 * source list lock taken inside it.
 */
#include "duplicate_attributes.h"

#include <cstring>
#include <string>
#include <vector>

#include "application_entry.h"
#include "attribute_entry.h"
#include "model_release.h"
#include "source_entry.h"
#include "table_entry.h"
#include "validation_messages.h"

namespace {

// The name with the number at its end, within the longest attribute name.
void numberName(AttributeEntry* attribute, int number) {
  std::string digits = std::to_string(number);
  std::string name = attribute->AttrName;
  if (name.size() + digits.size() > static_cast<size_t>(ZEVP_ATTR_NAME_MAX))
    name.resize(ZEVP_ATTR_NAME_MAX - digits.size());
  name += digits;
  // The copy includes the terminating null, so AttrName needs room for ZEVP_ATTR_NAME_MAX + 1
  // bytes.
  std::memcpy(attribute->AttrName, name.c_str(), name.size() + 1);
}

// The later attributes of the list that bear the name of `first`, in order.
std::vector<AttributeEntry*> laterNamesakes(AttributeEntry* first) {
  std::vector<AttributeEntry*> namesakes;
  for (AttributeEntry* later = first->next; later != nullptr; later = later->next)
    if (std::strcmp(later->AttrName, first->AttrName) == 0) namesakes.push_back(later);
  return namesakes;
}

// Formulas that name the duplicate take the attribute it duplicates.
void redirectOperands(SourceEntry* source, const AttributeEntry* removed, AttributeEntry* kept) {
  for (AttributeEntry* attribute = source->FirstAttribute; attribute != nullptr; attribute = attribute->next) {
    if (ZEVP_OperandAttribute(attribute->AttrOper1) == removed) attribute->AttrOper1 = kept;
    if (attribute->AttrOper2 == removed) attribute->AttrOper2 = kept;
  }
}

void resolveSource(SourceEntry* source) {
  for (AttributeEntry* attribute = source->FirstAttribute; attribute != nullptr; attribute = attribute->next) {
    int number = 2;
    // The namesakes are collected once, before the list changes, so releasing one does not disturb
    // this loop. The entry being compared against is itself never released here.
    for (AttributeEntry* duplicate : laterNamesakes(attribute)) {
      if (duplicate->AttrType == attribute->AttrType) {
        // The message and the redirection both need the entry, so its release comes last; an
        // operand left behind would point at a released attribute.
        ZEVP_DisplayValidationMessage(ZEVPV15W, duplicate->AttrName);
        redirectOperands(source, duplicate, attribute);
        ZEVP_ReleaseAttributeEntry(source, duplicate);
      } else {
        // The number advances only on a rename: CPU of types C, G, C, S becomes CPU, CPU2,
        // (removed), CPU3.
        numberName(duplicate, number++);
        ZEVP_DisplayValidationMessage(ZEVPV16W, duplicate->AttrName);
      }
    }
  }
}

}  // namespace

void ZEVP_CheckDuplicateAttributes(ApplicationEntry* application) {
  if (application == nullptr) return;
  BSV1_GetLock(&application->TableListLock);
  for (TableEntry* table = application->FirstTable; table != nullptr; table = table->next) {
    BSV1_GetLock(&table->SourceListLock);
    for (SourceEntry* source = table->FirstSource; source != nullptr; source = source->next) resolveSource(source);
    BSV1_ReleaseLock(&table->SourceListLock);
  }
  BSV1_ReleaseLock(&application->TableListLock);
}
