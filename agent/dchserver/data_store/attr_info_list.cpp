/*
 * Builds a group's attributes from its register text, then takes values into them and gives them
 * back as a row or as help text. The constructor cannot return a status, so it leaves failures in
 * errors_, which its caller has to read before using the list. clearValues and getAttrValues set
 * that flag back to 0 when they start, so the outcome of the parse must be read before either is
 * called. setValue keeps the latest control field, which getAttrValues hands to the row builder.
 */
#include "attr_info_list.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "agent_limits.h"
#include "attribute_register.h"
#include "dch/dch_protocol.h"
#include "handle_sequence.h"
#include "row_builder.h"
#include "trc1.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

constexpr size_t kMaxHelpPiece = 4096;

// strchr also finds the terminating null of its string, so without the first test '\0' would count
// as a sample type.
bool isSampleType(char type) { return type != '\0' && std::strchr("PESKN", type) != nullptr; }

}  // namespace

// The sample type is folded to upper case, so 'k' is treated as 'K' wherever key data is tested.
// The cast to unsigned char is needed because toupper is undefined for negative char values.
attrInfoList::attrInfoList(applSpaceEntry* owner, const char* attrGroup, const char* sourceName, char sampleType,
                           int32_t TTL, const char* attrRegister, unsigned int connectedDP)
    : owner_(owner),
      group_(attrGroup != nullptr ? attrGroup : ""),
      sourceName_(sourceName != nullptr ? sourceName : ""),
      attrType_(static_cast<char>(std::toupper(static_cast<unsigned char>(sampleType)))),
      TTL_(TTL),
      connectedDP_(connectedDP) {
  if (attrRegister == nullptr) {
    TRC(TRC_ERROR, "Error: attrRegister was NULL.");
    errors_ = 1;
    return;
  }
  attrRegister_ = attrRegister;
  // Taken before the type and the attributes are checked, so a list that fails those checks has
  // used up a handle too.
  handle_ = DCH_NextHandle();
  cntlField_ = DCH_SingleRow;
  if (!isSampleType(attrType_)) {
    TRC(TRC_ERROR, "Error: Invalid Data Type <%c>", attrType_);
    errors_ = 1;
    return;
  }
  parseAttributes(attrRegister_.c_str());
}

attrInfoList::~attrInfoList() {
  while (attrInfoEntry* head = attributes_.head()) {
    // The ring link is part of the entry itself, so the entry must leave the ring before it is
    // deleted.
    attributes_.remove(head);
    delete head;
  }
}

// Stops at the first malformed attribute, and as soon as the group has more
// attributes than a table may have columns besides the framework's own.
void attrInfoList::parseAttributes(const char* attrRegister) {
  const int maxAttributes = Max_IB_Columns() - 1;
  AttributeRegisterParser parser(attrRegister);
  AttributeDescription description;
  int attributesRead = 0;
  int result;
  while ((result = parser.next(&description)) == 1) {
    // Counted before the entry is created: with a limit of 9, the tenth description sets the error
    // and the nine attributes already added stay in the list.
    if (++attributesRead > maxAttributes) {
      TRC(TRC_ERROR, "Error: Maximum allowed number of attributes <%d> exceeded.", maxAttributes);
      errors_ = 1;
      return;
    }
    auto* attribute = new (std::nothrow) attrInfoEntry(description);
    if (attribute == nullptr) {
      TRC(TRC_ERROR, "Error: allocating attrInfoEntry");
      errors_ = 1;
      return;
    }
    attributes_.add(attribute);
  }
  // The loop ends with 0 at the end of the text and -1 at a malformed description; only the second
  // is an error. An empty text therefore gives a list without attributes and no error.
  if (result < 0) errors_ = 1;
}

int attrInfoList::setValue(const char* attrName, uint16_t controlField, const char* value, uint32_t length) {
  cntlField_ = controlField;
  if (attrName == nullptr || value == nullptr) return 1;
  attrInfoIterator walk(attributes_);
  while (attrInfoEntry* attribute = walk.Next()) {
    // The first exact match takes the value, so a second attribute registered under the same name
    // is never reached.
    if (std::strcmp(attribute->name(), attrName) == 0) return attribute->setValue(value, length);
  }
  return 1;
}

char attrInfoList::getAttrType(const char* attrName) const {
  if (attrName == nullptr) return '?';
  attrInfoIterator walk(attributes_);
  while (const attrInfoEntry* attribute = walk.Next()) {
    if (std::strcmp(attribute->name(), attrName) == 0) return attribute->type();
  }
  return '?';
}

uint16_t attrInfoList::clearValues() {
  errors_ = 0;
  attrInfoIterator walk(attributes_);
  while (attrInfoEntry* attribute = walk.Next()) attribute->clearValue(attrType_ == 'K');
  return errors_;
}

int attrInfoList::getAttrValues(char** buffer, int bufferLength, const char* sourceName) {
  errors_ = 0;
  RowBuilder row(attributes_, attrType_ == 'K');
  // The size comes first because the allocation, the fit check and the clearing below all depend
  // on it.
  int32_t size = row.size(sourceName);
  if (size < 0) {
    errors_ = 1;
    return -1;
  }
  if (*buffer == nullptr) {
    *buffer = static_cast<char*>(ZEV0_GetStorage(size));
    if (*buffer == nullptr) {
      TRC(TRC_ERROR, "Error: allocating %d bytes for buffer", size);
      errors_ = 1;
      return -1;
    }
    bufferLength = size;
  }
  // A buffer that is too small is left untouched: a row of 120 bytes for a 100-byte buffer returns
  // before anything is written.
  if (size > bufferLength) {
    TRC(TRC_ERROR, "Error: row of %d bytes for attrGroup<%s> does not fit the %d-byte buffer", size, group(),
        bufferLength);
    return -1;
  }
  std::memset(*buffer, 0, static_cast<size_t>(size));
  uint32_t total = row.write(*buffer, static_cast<size_t>(size), sourceName, cntlField_);
  // A block allocated above stays in *buffer on this failure as well, so the caller still has to
  // free it.
  if (total == 0) {
    errors_ = 1;
    return -1;
  }
  return static_cast<int>(total);
}

int attrInfoList::getAttributeHelp(char** text) const {
  std::string help;
  attrInfoIterator walk(attributes_);
  int number = 0;
  while (const attrInfoEntry* attribute = walk.Next()) {
    // The limit applies to each attribute's three texts without their separators, not to the whole
    // help text.
    size_t pieceLength =
        std::strlen(attribute->name()) + std::strlen(attribute->attrHelp()) + std::strlen(attribute->ENUM());
    if (pieceLength > kMaxHelpPiece) {
      TRC(TRC_ERROR, "Error: %d limit exceeded", static_cast<int>(kMaxHelpPiece));
      return 1;
    }
    help.append(attribute->name()).append(",").append(attribute->attrHelp()).append(",").append(attribute->ENUM());
    // The count reaches noOfElements() at the last attribute. Two attributes A and B with blank
    // enumerations give "A,helpA, ,B,helpB, :".
    help.append(++number >= noOfElements() ? ":" : ",");
  }
  auto size = static_cast<int32_t>(help.size() + 1);
  auto* block = static_cast<char*>(ZEV0_GetStorage(size));
  if (block == nullptr) {
    TRC(TRC_ERROR, "Error: allocating %d bytes for attribute help", size);
    return 1;
  }
  // The extra byte is the terminating null. *text is set only after this copy, so the failure
  // returns above leave it alone.
  std::memcpy(block, help.c_str(), help.size() + 1);
  *text = block;
  return 0;
}

void attrInfoList::printSelf() const {
  TRC1_Printf(&trcUnit_, __LINE__,
              "  attrInfoList @%p handle<%u> attrGroup<%s> sourceName<%s> attrType<%c> TTL<%d> cntlField<0x%02x> "
              "status<%c> connectedDP<%u> noOfElements<%d> errors<%d>",
              static_cast<const void*>(this), handle_, group(), sourceName(), attrType_, TTL_, cntlField_, status_,
              connectedDP_, noOfElements(), errors_);
  attrInfoIterator walk(attributes_);
  while (const attrInfoEntry* attribute = walk.Next()) attribute->printSelf();
}
