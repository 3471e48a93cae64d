/*
 * Finds applications, groups and attributes by walking the model's linked lists, with locks taken
 * from the application list downwards. The name look-ups copy each stored name under the entry's
 * own lock and compare the copy. The OID and SET look-ups share two template walkers and differ in
 * the test they pass. A walk ends at the first match, so list order decides between several
 * candidates.
 */
#include "model_lookups.h"

#include <cstring>
#include <string>

#include "application_entry.h"
#include "attribute_entry.h"
#include "dp_anchor.h"
#include "metafile_text.h"
#include "source_entry.h"
#include "table_entry.h"
#include "trc1.h"

TRC_UNIT();

namespace {

// The application's TableListLock also covers the reading of its name. Callers compare the copy
// after that lock is gone.
std::string applicationName(ApplicationEntry* application) {
  BSV1_GetLock(&application->TableListLock);
  std::string name = application->ApplName;
  BSV1_ReleaseLock(&application->TableListLock);
  return name;
}

std::string groupName(TableEntry* table) {
  BSV1_GetLock(&table->SourceListLock);
  std::string name = table->TableName;
  BSV1_ReleaseLock(&table->SourceListLock);
  return name;
}

// The comparison stops at the prefix's terminating null. A length beyond that null therefore
// demands equal texts: "ABC" with length 5 matches "ABC" but not "ABCD".
bool beginsWith(const std::string& text, const char* prefix, int32_t length) {
  return std::strncmp(text.c_str(), prefix, static_cast<size_t>(length)) == 0;
}

// The attribute of the group's first source that the test picks, under the
// source's attribute lock; null when none.
template <typename Test>
AttributeEntry* firstSourceAttribute(TableEntry* table, Test test) {
  // The group's lock covers only the reading of FirstSource and is dropped before the attribute
  // lock is taken, so this function does not hold the two together.
  BSV1_GetLock(&table->SourceListLock);
  SourceEntry* source = table->FirstSource;
  BSV1_ReleaseLock(&table->SourceListLock);
  if (source == nullptr) return nullptr;
  AttributeEntry* found = nullptr;
  BSV1_GetLock(&source->AttributeLock);
  for (AttributeEntry* attribute = source->FirstAttribute; attribute != nullptr && found == nullptr;
       attribute = attribute->next)
    if (test(attribute)) found = attribute;
  BSV1_ReleaseLock(&source->AttributeLock);
  return found;
}

// The first attribute of the application's groups that the test picks.
template <typename Test>
AttributeEntry* applicationAttribute(ApplicationEntry* application, Test test) {
  // The group list stays locked while firstSourceAttribute takes the locks below it. Code that
  // takes these locks in the opposite order could deadlock with this walk.
  AttributeEntry* found = nullptr;
  BSV1_GetLock(&application->TableListLock);
  for (TableEntry* table = application->FirstTable; table != nullptr && found == nullptr; table = table->next)
    found = firstSourceAttribute(table, test);
  BSV1_ReleaseLock(&application->TableListLock);
  return found;
}

// The value of keyword (e.g. "ATTR=") in the text: from its first non-blank to
// the next blank or the end. False when the keyword is not there.
bool keywordValue(const char* text, const char* keyword, std::string* value) {
  // A keyword with nothing after it still answers true, with an empty value, so callers must check
  // for that. "ATTR= cpu x" gives "cpu".
  const char* place = std::strstr(text, keyword);
  if (place == nullptr) return false;
  place += std::strlen(keyword);
  while (*place == ' ') ++place;
  const char* end = std::strchr(place, ' ');
  *value = end != nullptr ? std::string(place, end) : std::string(place);
  return true;
}

// The oid names the attribute's OID itself, or its scalar instance.
bool oidMatches(const AttributeEntry* attribute, const std::string& oid, const std::string& withoutInstance) {
  if (attribute->AttrOIDstring == nullptr) return false;
  return oid == attribute->AttrOIDstring || (!withoutInstance.empty() && withoutInstance == attribute->AttrOIDstring);
}

}  // namespace

ApplicationEntry* ZEVP_LocateApplicationByName(DPAB* anchor, const char* name, int32_t length) {
  if (anchor == nullptr || name == nullptr || length <= 0 || *name == '\0') return nullptr;
  ApplicationEntry* found = nullptr;
  BSV1_GetLock(&anchor->applicationListLock);
  for (ApplicationEntry* application = anchor->applications; application != nullptr && found == nullptr;
       application = application->next) {
    std::string stored = applicationName(application);
    // Only the stored name is upper-cased, so an abbreviation must come in upper case. For a
    // stored "MyApp01", "MYAPP" with length 5 matches, "MyApp" does not, and "MyApp01" matches
    // through the exact comparison. That comparison ignores length and needs a null-terminated
    // name.
    if (beginsWith(zevp::UpperCased(stored), name, length) || stored == name) found = application;
  }
  BSV1_ReleaseLock(&anchor->applicationListLock);
  return found;
}

TableEntry* ZEVP_LocateTableByName(ApplicationEntry* application, const char* name, int32_t length) {
  if (application == nullptr || name == nullptr || length <= 0 || *name == '\0') return nullptr;
  TableEntry* found = nullptr;
  BSV1_GetLock(&application->TableListLock);
  for (TableEntry* table = application->FirstTable; table != nullptr && found == nullptr; table = table->next) {
    std::string stored = groupName(table);
    // Here a prefix in the stored case works too: for "Disk_IO", both "Disk" and "DISK" match with
    // length 4, while "disk" does not.
    if (beginsWith(stored, name, length) || beginsWith(zevp::UpperCased(stored), name, length)) found = table;
  }
  BSV1_ReleaseLock(&application->TableListLock);
  return found;
}

const char* ZEVP_LocateAttributeByOID(DPAB* anchor, const char* oid) {
  if (anchor == nullptr || oid == nullptr) return nullptr;
  std::string wanted = oid;
  std::string withoutInstance;
  size_t lastDot = wanted.rfind('.');
  // For "1.3.6.1.4.1.99.5.0" the second form is "1.3.6.1.4.1.99.5". For an oid with another ending
  // it stays empty, which oidMatches takes as no second form.
  if (lastDot != std::string::npos && lastDot + 1 < wanted.size() && wanted[lastDot + 1] == '0')
    withoutInstance = wanted.substr(0, lastDot);
  auto matches = [&wanted, &withoutInstance](const AttributeEntry* attribute) {
    return oidMatches(attribute, wanted, withoutInstance);
  };

  AttributeEntry* found = nullptr;
  BSV1_GetLock(&anchor->applicationListLock);
  for (ApplicationEntry* application = anchor->applications; application != nullptr && found == nullptr;
       application = application->next) {
    if (application->SNMPapplication == 0 || application->EnterpriseOID == nullptr) continue;
    // An application whose enterprise OID does not occur in the wanted one is passed over before
    // its attributes are walked.
    if (wanted.find(application->EnterpriseOID) == std::string::npos) continue;
    found = applicationAttribute(application, matches);
  }
  BSV1_ReleaseLock(&anchor->applicationListLock);
  // The result points at the attribute's own name, not at a copy, so it must not be used once that
  // attribute entry is released.
  return found != nullptr ? found->AttrName : nullptr;
}

AttributeEntry* ZEVP_LocateSetAttribute(DPAB* anchor, const char* parameters) {
  if (anchor == nullptr || parameters == nullptr) return nullptr;
  std::string applName;
  if (!keywordValue(parameters, "APPLNAME=", &applName)) return nullptr;
  // The application is found by the prefix rule of the name look-up, whereas the attribute below
  // must match in full. An empty APPLNAME value has length 0, which the look-up answers with null.
  ApplicationEntry* application =
      ZEVP_LocateApplicationByName(anchor, applName.c_str(), static_cast<int32_t>(applName.size()));
  if (application == nullptr || application->SNMPapplication == 0) {
    TRC(TRC_UNIT_DETAIL, "Application not found or loaded %s %d", applName.c_str(), static_cast<int>(applName.size()));
    return nullptr;
  }
  std::string attrName;
  if (!keywordValue(parameters, "ATTR=", &attrName) || attrName.empty()) return nullptr;
  return applicationAttribute(application,
                              [&attrName](const AttributeEntry* attribute) { return attrName == attribute->AttrName; });
}
