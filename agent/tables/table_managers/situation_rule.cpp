/*
 * Turns filter records into the parameter text of a rule start. rulePredicateOf copies each
 * record, formatRuleAttributes appends the usable predicates to a list, and
 * formatRuleStartParameters puts interval, application and group before that list. The list
 * travels between the last two as plain text ending in a blank.
 */
#include "situation_rule.h"

#include <cstdlib>
#include <cstring>

#include "attribute_column.h"
#include "trc1.h"

TRC_UNIT();

namespace {

constexpr char kColumnPrefix[] = "DV";

const char* operatorText(int comparison) {
  static const char* const kTexts[] = {"EQ", "NE", "GE", "LE", "LT", "GT"};
  // Codes start at 1 and the array at 0, so 3 gives GE. Null makes formatRuleAttributes fail.
  return comparison >= 1 && comparison <= 6 ? kTexts[comparison - 1] : nullptr;
}

// The attribute column a column name such as "DV3" names, or 0.
int attributeColumnOf(const std::string& columnName, int lastColumn) {
  size_t prefix = std::strlen(kColumnPrefix);
  if (columnName.compare(0, prefix, kColumnPrefix) != 0) return 0;
  std::string digits = columnName.substr(prefix);
  // At most five digits keeps the number within int for atoi; DV alone or DV3x gives 0.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  int column = std::atoi(digits.c_str());
  return column >= 1 && column <= lastColumn ? column : 0;
}

}  // namespace

rulePredicate rulePredicateOf(const FLT1_FILTERINFO& filter) {
  rulePredicate predicate;
  // The bound matters when a name fills the whole field and leaves no room for a NUL.
  predicate.columnName.assign(filter.columnName, strnlen(filter.columnName, sizeof filter.columnName));
  predicate.comparison = filter.comparisonOperator;
  predicate.functionType = filter.functionType;
  // A negative length becomes 0 here, before it is cast to size_t as a bound.
  predicate.valueLength = filter.valueLength > 0 ? filter.valueLength : 0;
  if (filter.value != nullptr)
    predicate.value.assign(filter.value, strnlen(filter.value, static_cast<size_t>(predicate.valueLength)));
  return predicate;
}

int formatRuleAttributes(const userTableColumns& table, const std::vector<rulePredicate>& predicates,
                         std::string* attributes) {
  for (const rulePredicate& predicate : predicates) {
    // Tested before the operator, so an unknown operator on a column without the prefix does not
    // fail the rule.
    if (predicate.columnName.compare(0, std::strlen(kColumnPrefix), kColumnPrefix) != 0) continue;
    if (predicate.functionType != 0) {
      TRC(TRC_DETAIL, "functionType<%d> ignored.", predicate.functionType);
      continue;
    }
    const char* oper = operatorText(predicate.comparison);
    if (oper == nullptr) {
      TRC(TRC_ERROR, "Error: Unrecognized triplet operator<%d>", predicate.comparison);
      return 1;
    }
    int columnNumber = attributeColumnOf(predicate.columnName, table.numColumns());
    if (columnNumber == 0) {
      TRC(TRC_ERROR, "Error: column <%s> is not an attribute of table <%s>: triplet ignored.",
          predicate.columnName.c_str(), table.tableName().c_str());
      continue;
    }
    const userTableColumn& column = *table.column(columnNumber);
    std::string value = predicate.value;
    if (column.type == kIntegerColumn) {
      // Normalises the number: 007 becomes 7, and text that starts with no number becomes 0.
      value = std::to_string(std::atoi(value.c_str()));
    } else if (value.size() < static_cast<size_t>(predicate.valueLength)) {
      // A value shorter than its record length is padded: AB with length 4 gets two blanks.
      value.resize(static_cast<size_t>(predicate.valueLength), ' ');
    }
    *attributes += "(" + column.attrName + " " + oper + " " + value + ") ";
  }
  return 0;
}

bool formatRuleStartParameters(int interval, const userTableColumns& table, const std::string& attributes,
                               size_t maxAttributesLength, size_t maxLength, std::string* parameters) {
  std::string list = attributes;
  // Dropped before measuring, so the separator after the last predicate does not count against the
  // limit.
  if (!list.empty() && list.back() == ' ') list.pop_back();
  if (list.size() > maxAttributesLength) {
    TRC(TRC_ERROR, "Error: attribute list of %zu characters > %zu for table <%s>", list.size(), maxAttributesLength,
        table.tableName().c_str());
    return false;
  }
  std::string text = "INTERVAL=" + std::to_string(interval) + " APPLNAME=" + table.applName() +
                     " ATTRGROUP=" + table.attrGroup() + " ATTRIBUTES=" + list;
  // The output string is assigned only after both limits hold; on false the caller's text is
  // unchanged.
  if (text.size() > maxLength) {
    TRC(TRC_ERROR, "Error: RULESTART parameters of %zu characters > %zu for table <%s>", text.size(), maxLength,
        table.tableName().c_str());
    return false;
  }
  *parameters = std::move(text);
  return true;
}
