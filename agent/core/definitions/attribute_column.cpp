/*
 * Makes a table column out of one attribute record. The marks come off the name, then name, length
 * and type are checked in that order, and the first fault is traced and ends the work with false.
 * The column is filled along the way, so a refused record can leave it partly filled. Marks are
 * set but not reset here, hence the need for a cleared column.
 */
#include "attribute_column.h"

#include <cstdio>
#include <cstring>

#include "field_walk.h"
#include "fixed_text.h"
#include "trc1.h"

TRC_UNIT();

namespace {

// A length is a decimal number that a row offset can hold.
bool takeLength(std::string_view text, int16_t* length) {
  // Five digits at most keep the sum within 99999, so the int cannot overflow; the range test
  // below then passes 32767 and refuses 32768.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  int value = 0;
  for (char digit : text) value = value * 10 + (digit - '0');
  if (value > INT16_MAX) return false;
  *length = static_cast<int16_t>(value);
  return true;
}

// The key and atomic marks in front of a name, taken off.
void takeMarks(std::string_view* name, attrInfo_t* column) {
  // The double mark has to be tested first: "@$CPU" would otherwise match "@" alone and keep
  // "$CPU" as its name.
  if (name->substr(0, 2) == "@$") {
    column->keyed = column->atomic = 1;
    name->remove_prefix(2);
    TRC(TRC_DETAIL, "Found both the Key and Atomic specifications for attribute <%.*s>",
        static_cast<int>(name->size()), name->data());
  } else if (name->substr(0, 1) == "@") {
    column->keyed = 1;
    name->remove_prefix(1);
    TRC(TRC_DETAIL, "Found the Key specification for attribute <%.*s>", static_cast<int>(name->size()), name->data());
  } else if (name->substr(0, 1) == "$") {
    column->atomic = 1;
    name->remove_prefix(1);
    TRC(TRC_DETAIL, "Found the Atomic specification for attribute <%.*s>", static_cast<int>(name->size()),
        name->data());
  }
}

// The column's type from its type letter; false for a letter no column has.
bool takeType(char letter, attrInfo_t* column) {
  switch (letter) {
    case 'A':
    case 'C':
    case 'G':
    case 'S':
      column->colType = kIntegerColumn;
      if (column->length == 2) {
        setTypeImage(column, "I2");
        column->mini = INT16_MIN;
        column->maxi = INT16_MAX;
      } else {
        setTypeImage(column, "I4");
        column->mini = INT32_MIN;
        column->maxi = INT32_MAX;
      }
      return true;
    case 'D': {
      char image[16];
      std::snprintf(image, sizeof image, "S%d", column->length);
      column->colType = kStringColumn;
      setTypeImage(column, image);
      return true;
    }
    case 'T':
      column->colType = kStringColumn;
      setTypeImage(column, "T16");
      return true;
    case 'O':
      setTypeImage(column, "???");
      break;
    default:
      break;
  }
  TRC(TRC_ERROR, "Error: attribute type of [%c] not recognized.", letter);
  return false;
}

}  // namespace

void setTypeImage(attrInfo_t* column, const char* image) {
  // The blanks go in first, since snprintf writes no further than its NUL: "I2" ends up as two
  // characters, a NUL and 61 blanks.
  std::memset(column->typeImage, ' ', sizeof column->typeImage);
  std::snprintf(column->typeImage, sizeof column->typeImage, "%s", image);
}

bool takeAttributeRecord(std::string_view record, attrInfo_t* column, std::string_view* name) {
  FieldWalk fields(record);
  std::string_view type;
  fields.next(',', name);
  // A missing type is only remembered here, so that a missing name or a bad length is reported
  // ahead of it; the flag also guards type.front() at the end, which needs a non-empty view.
  bool typeGiven = fields.next(',', &type) && !type.empty();
  std::string_view lengthText = fields.rest();
  takeMarks(name, column);
  if (name->empty()) {
    TRC(TRC_ERROR, "Error: name was NULL.");
    return false;
  }
  if (name->size() > attrInfo_t::kMaxAttrName)
    TRC(TRC_ERROR, "Warning: attribute name <%.*s> cut to %d characters", static_cast<int>(name->size()),
        name->data(), static_cast<int>(attrInfo_t::kMaxAttrName));
  copyIfFits(column->attrName, name->substr(0, attrInfo_t::kMaxAttrName));
  if (lengthText.empty()) {
    TRC(TRC_ERROR, "Error: lenStr was NULL.");
    return false;
  }
  if (!takeLength(lengthText, &column->length)) {
    TRC(TRC_ERROR, "Error: length <%.*s> of attribute <%s> not valid", static_cast<int>(lengthText.size()),
        lengthText.data(), column->attrName);
    return false;
  }
  setTypeImage(column, "");
  if (!typeGiven) {
    TRC(TRC_ERROR, "Error: typeStr was NULL.");
    return false;
  }
  // Comes last because the image depends on the length: D with length 8 gives "S8", C with length
  // 2 gives "I2".
  return takeType(type.front(), column);
}
