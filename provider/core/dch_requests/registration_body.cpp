// The register request is sized from its exact entries before it is written, so
// however many attributes a group has, and however long their texts, the
// request either fits its block or is not built.
#include "registration_body.h"

#include <string>
#include <vector>

#include "application_entry.h"
#include "dch_messages.h"
#include "send_order.h"
#include "table_entry.h"
#include "trc1.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

// A field of that many value bytes.
size_t fieldSize(size_t valueLength) { return DCH_FIELD_HEADER_SIZE + valueLength; }
// A null text counts as an empty one, which still takes its field header.
size_t textFieldSize(const char* text) { return fieldSize(text != nullptr ? std::char_traits<char>::length(text) : 0); }

// Keeps the enumeration and help positions of an entry from being empty: with neither text, a
// 32-byte attribute's entry ends in "32, , ;".
const char* textOrBlank(const char* text) { return text != nullptr && text[0] != '\0' ? text : " "; }

// One entry of the attribute list: [@][$]name,type,size,enumeration,help;
void appendRegisterEntry(std::string& text, const AttributeEntry* attribute) {
  if (attribute->AttrKey != 0) text += '@';
  if (attribute->Atomic != 0) text += '$';
  text += attribute->AttrName;
  text += ',';
  text += ZEVP_RegisteredTypeLetter(attribute->AttrType);
  text += ',';
  // The declared size is also the limit to which a data row cuts the attribute's value.
  text += std::to_string(attribute->MaxValSize);
  text += ',';
  text += textOrBlank(attribute->Enumeration);
  text += ',';
  text += textOrBlank(attribute->HelpText);
  text += ';';
}

// The attribute list of a group, from the attributes of its first source.
std::string attributeRegisterText(const TableEntry* group) {
  std::string text;
  SourceEntry* source = group->FirstSource;
  // A group without a source is still registered, with an empty attribute list.
  if (source == nullptr) return text;
  // Taken while the caller holds TableListLock and EntryLock, so this lock comes third. Code that
  // takes them in another order can deadlock with a registration.
  BSV1_GetLock(&source->AttributeLock);
  // The same walk and the same filter as the data rows use, so the list and the rows name the
  // attributes in the same order.
  for (const AttributeEntry* attribute = ZEVP_FirstInSendOrder(source); attribute != nullptr;
       attribute = ZEVP_NextInSendOrder(source, attribute))
    if (ZEVP_IsAttributeRegistered(attribute)) appendRegisterEntry(text, attribute);
  BSV1_ReleaseLock(&source->AttributeLock);
  TRC(TRC_DETAIL, "Attribute Group <%s> Registration buffer size %d", group->TableName,
      static_cast<int>(text.size()));
  return text;
}

// Keeps each group's attribute text so that sizing and writing work from the same string, even if
// the source's attributes change in between. The group pointer is borrowed from the application's
// list and is good only while the locks are held.
struct RegisteredGroup {
  const TableEntry* group;
  char dataType;
  std::string attributes;
};

bool isRegistered(const ApplicationEntry* application, const TableEntry* group) {
  // An SNMP group goes out only from a RegistrationCount of 3; for other applications the count is
  // not looked at.
  if (application->SNMPapplication != 0 && group->RegistrationCount <= 2) {
    TRC(TRC_DETAIL, "Table %s registration bypassed", group->TableName);
    return false;
  }
  if (group->TableName[0] == '~') {
    TRC(TRC_DETAIL, "Invisible table %s registration bypassed", group->TableName);
    return false;
  }
  return true;
}

// The group's own help text is the first entry of its help buffer, while it has one.
const char* groupHelp(const TableEntry* group) { return group->HelpBuffer; }

// Has to count the same fields that DCH_AddRegisterHead and DCH_AddRegisterGroup write, as the
// block is allocated at exactly this size. The 1-byte and 4-byte fields of a group are its data
// type and its TTL.
size_t requestSize(const ApplicationEntry* application, const std::vector<RegisteredGroup>& groups) {
  size_t size = DCH_MESSAGE_HEADER_SIZE + fieldSize(2) + textFieldSize(application->ApplName) +
                textFieldSize(application->ApplHelp);
  for (const RegisteredGroup& registered : groups)
    size += textFieldSize(registered.group->TableName) + textFieldSize(groupHelp(registered.group)) + fieldSize(1) +
            fieldSize(4) + fieldSize(registered.attributes.size());
  return size;
}

char* writeRequest(const ApplicationEntry* application, const std::vector<RegisteredGroup>& groups) {
  size_t size = requestSize(application, groups);
  // Checked before the cast below, since ZEV0_GetStorage is given a 32-bit signed size and a
  // larger one would be narrowed.
  if (size > INT32_MAX) {
    TRC(TRC_ERROR, "*** registration of application %s needs %zu bytes, refused", application->ApplName, size);
    return nullptr;
  }
  TRC(TRC_DETAIL, "Reg str size %d", static_cast<int>(size));
  auto* request = static_cast<char*>(ZEV0_GetStorage(static_cast<int32_t>(size)));
  if (request == nullptr) {
    TRC(TRC_ERROR, "*** unable to obtain storage for registration string");
    return nullptr;
  }
  DCHmessageBuilder message(request, size);
  bool written = DCH_AddRegisterHead(message, application->ApplName, application->ApplHelp);
  for (const RegisteredGroup& registered : groups)
    written = written && DCH_AddRegisterGroup(message, registered.group->TableName, groupHelp(registered.group),
                                              registered.dataType, static_cast<uint32_t>(registered.group->TTL),
                                              registered.attributes.c_str());
  // After one failed add the && skips the remaining groups, so a partial request is dropped as a
  // whole. The return needs ZEV0_FreeStorage to clear the pointer through its address.
  if (!written) ZEV0_FreeStorage(&request);
  return request;
}

}  // namespace

// Folds several attribute types into the display and gauge letters for registration only; the data
// rows are still encoded by the attribute's own AttrType.
char ZEVP_RegisteredTypeLetter(char attrType) {
  switch (attrType) {
    case ZEVP_ATTR_NUMERIC_TEXT:
    case ZEVP_ATTR_RECORD:
    case ZEVP_ATTR_LAST:
      return ZEVP_ATTR_DISPLAY;
    case ZEVP_ATTR_RATE_CHANGE:
    case ZEVP_ATTR_RATE_DELTA:
    case ZEVP_ATTR_RATE_PERCENT:
      return ZEVP_ATTR_GAUGE;
    default:
      return attrType;
  }
}

// The caller owns the returned block and frees it with ZEV0_FreeStorage. Null means no
// application, no group to register, or a request that could not be built; ZEVP_DoDPregister takes
// null as success for an SNMP application.
char* ZEVP_ConstructRegistrationBuffer(ApplicationEntry* application) {
  if (application == nullptr) return nullptr;
  // In the model's order of the two locks, which the release of an application takes too.
  BSV1_GetLock(&application->TableListLock);
  BSV1_GetLock(&application->EntryLock);
  std::vector<RegisteredGroup> groups;
  for (const TableEntry* group = application->FirstTable; group != nullptr; group = group->next) {
    if (!isRegistered(application, group)) continue;
    // Only a group with a positive SNMPtable in an SNMP application gets 'N'; with SNMPtable 0 it
    // keeps the first letter of its own DataType.
    char dataType = application->SNMPapplication != 0 && group->SNMPtable > 0 ? 'N' : group->DataType[0];
    groups.push_back({group, dataType, attributeRegisterText(group)});
  }
  // Written before the locks are released, because the collected entries still point into the
  // table list.
  char* request = groups.empty() ? nullptr : writeRequest(application, groups);
  BSV1_ReleaseLock(&application->EntryLock);
  BSV1_ReleaseLock(&application->TableListLock);
  return request;
}
