/*
 * Cuts the register text into descriptions at each ';' and reads the fields of each in a fixed
 * order. next moves its cursor past a description before checking it, and the field reader sees
 * only that piece, so a missing field cannot be filled from the following description. The take
 * functions each check and convert one field. The first failure gives -1 and may leave the
 * caller's structure partly filled.
 */
#include "attribute_register.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "dch/channel_functions.h"
#include "trc1.h"
#include "zev0/text.h"

TRC_UNIT();

namespace {

constexpr char kNoHelp[] = "No attribute Help Defined";

// One description's fields, read as the tokenizer would: runs of commas are
// skipped, so an empty field is never read as empty.
class FieldReader {
 public:
  FieldReader(const char* begin, const char* end) : at_(begin), end_(end) {}

  // After a field, at_ rests on the comma that ended it, and the next call skips it. In "CPU,,4"
  // the second call returns "4".
  bool next(std::string_view* field) {
    while (at_ < end_ && *at_ == ',') ++at_;
    if (at_ == end_) return false;
    const char* start = at_;
    while (at_ < end_ && *at_ != ',') ++at_;
    *field = std::string_view(start, static_cast<size_t>(at_ - start));
    return true;
  }

  // Everything after the comma that ended the last field.
  bool rest(std::string_view* field) {
    // Skips exactly one comma, so a help text that itself begins with a comma keeps it.
    if (at_ == end_ || at_ + 1 == end_) return false;
    *field = std::string_view(at_ + 1, static_cast<size_t>(end_ - at_ - 1));
    return true;
  }

 private:
  const char* at_;
  const char* end_;
};

bool takeName(std::string_view field, AttributeDescription* description) {
  // Tested before the single "@", which would also match and leave the '$' in the name. With "$@X"
  // only the '$' is a prefix and the name is "@X".
  if (field.substr(0, 2) == "@$") {
    description->keyed = description->atomic = true;
    field.remove_prefix(2);
  } else if (field.substr(0, 1) == "@") {
    description->keyed = true;
    field.remove_prefix(1);
  } else if (field.substr(0, 1) == "$") {
    description->atomic = true;
    field.remove_prefix(1);
  }
  if (field.empty()) {
    TRC(TRC_ERROR, "Error: name was NULL.");
    return false;
  }
  // Stored before the length check so that the trace can print it; 201 characters pass and 202
  // fail.
  description->name.assign(field);
  if (field.size() > AttributeDescription::kMaxName) {
    TRC(TRC_ERROR, "Error: attribute <%s> length > %d", description->name.c_str(),
        static_cast<int>(AttributeDescription::kMaxName));
    return false;
  }
  ZEV0_SubValidNameCharacter(&description->name[0]);
  return true;
}

bool takeLength(std::string_view field, AttributeDescription* description) {
  std::string text(field);
  // strtol sets errno on overflow but does not reset it, so an old value would look like a
  // failure. The range check then keeps the cast to 16 bits lossless.
  errno = 0;
  long length = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || length < 0 || length > AttributeDescription::kMaxLength) {
    TRC(TRC_ERROR, "Error: attribute <%s> length <%s> out of range", description->name.c_str(), text.c_str());
    return false;
  }
  description->length = static_cast<int16_t>(length);
  return true;
}

void takeHelp(std::string_view field, AttributeDescription* description) {
  if (field == " ") field = kNoHelp;
  description->help.assign(field.substr(0, AttributeDescription::kMaxHelp));
  ZEVA_validateHelpText(&description->help[0]);
}

}  // namespace

AttributeRegisterParser::AttributeRegisterParser(const char* registerText)
    : cursor_(registerText != nullptr ? registerText : "") {}

int AttributeRegisterParser::next(AttributeDescription* description) {
  while (*cursor_ == ';') ++cursor_;
  // Runs of ';' are skipped first, so a trailing ';' ends the parse with 0 instead of counting as
  // a malformed description.
  if (*cursor_ == '\0') return 0;
  const char* begin = cursor_;
  const char* end = std::strchr(begin, ';');
  // The last description may lack its ';' and then runs to the end of the text.
  if (end == nullptr) end = begin + std::strlen(begin);
  cursor_ = *end == ';' ? end + 1 : end;

  *description = AttributeDescription();
  FieldReader fields(begin, end);
  std::string_view name, type, length, enumerations, help;
  if (!fields.next(&name)) {
    TRC(TRC_ERROR, "Error: name was NULL.");
    return -1;
  }
  if (!takeName(name, description)) return -1;
  if (!fields.next(&type)) {
    TRC(TRC_ERROR, "Error: typeStr was NULL.");
    return -1;
  }
  // The reader never returns an empty field, so there is a first character to take.
  description->type = type.front();
  if (!fields.next(&length)) {
    TRC(TRC_ERROR, "Error: lenStr was NULL.");
    return -1;
  }
  if (!takeLength(length, description)) return -1;
  if (!fields.next(&enumerations)) {
    TRC(TRC_ERROR, "Error: ENUM was NULL.");
    return -1;
  }
  description->enumerations.assign(enumerations.size() <= 1 ? std::string_view(" ") : enumerations);
  if (!fields.rest(&help)) {
    TRC(TRC_ERROR, "Error: helpText was NULL.");
    return -1;
  }
  takeHelp(help, description);
  return 1;
}
