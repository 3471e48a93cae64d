/*
 * Turns an attribute's filter text into the terms, the logic operator and the accept flag of its
 * AttributeEntry. ParseAttributeFilter cuts out the text between the braces and walks it term by
 * term; parseTerm checks each term against the attribute's type and sizes, which must therefore be
 * set beforehand. A term is built in a local variable and stored only once it is complete, so a
 * fault leaves the earlier terms in place. One operator serves the whole filter.
 */
#include "attribute_filter.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "attribute_entry.h"
#include "metafile_numbers.h"
#include "metafile_text.h"
#include "validation_messages.h"
#include "zev0/storage.h"

namespace {

struct TermType {
  const char* word;
  char kind;
};

// Compared with the whole text before the '(', so the order of the entries does not matter, and a
// blank before the '(' makes the type unknown.
constexpr TermType kTermTypes[] = {
    {"SCAN", ZEVP_FILTER_SCAN},         {"MATCH", ZEVP_FILTER_MATCH},
    {"NUMBER=", ZEVP_FILTER_EQUAL},     {"NUMBER>", ZEVP_FILTER_GREATER},
    {"NUMBER<", ZEVP_FILTER_LESS},      {"NUMBER>=", ZEVP_FILTER_GREATER_EQUAL},
    {"NUMBER<=", ZEVP_FILTER_LESS_EQUAL},
};

char termKind(const std::string& type) {
  for (const TermType& known : kTermTypes)
    if (type == known.word) return known.kind;
  return '\0';
}

bool isNumericAttribute(char type) { return std::strchr("GCAIL?%#", type) != nullptr; }
bool isTextTerm(char kind) { return kind == ZEVP_FILTER_SCAN || kind == ZEVP_FILTER_MATCH; }

void skipBlanks(const std::string& text, size_t* position) {
  while (*position < text.size() && text[*position] == ' ') ++*position;
}

void showWithNumbers(int message, const char* format, long first, long second) {
  char insert[96];
  std::snprintf(insert, sizeof insert, format, first, second);
  ZEVP_DisplayValidationMessage(message, insert);
}

// Fills one term from TYPE(offset,value) between start and the ')' at close;
// false after the message of its fault.
bool parseTerm(AttributeEntry* attribute, const std::string& text, size_t start, size_t close,
               AttributeFilterTerm* term) {
  // A '(' beyond close belongs to a later term, so this one has none of its own.
  size_t open = text.find('(', start);
  if (open == std::string::npos || open > close) {
    ZEVP_DisplayValidationMessage(ZEVPV68E, text.substr(start, close - start + 1).c_str());
    return false;
  }
  std::string type = text.substr(start, open - start);
  char kind = termKind(zevp::UpperCased(type));
  if (kind == '\0') {
    ZEVP_DisplayValidationMessage(ZEVPV69E, type.c_str());
    return false;
  }
  size_t inner = open + 1;
  skipBlanks(text, &inner);
  size_t comma = text.find(',', inner);
  if (comma == std::string::npos || comma > close) {
    ZEVP_DisplayValidationMessage(ZEVPV70E, text.substr(open + 1).c_str());
    return false;
  }
  // In "SCAN(2,ERR)" with start 0, open is 4, the comma 6 and close 10: the offset is 2 and the
  // value "ERR". Blanks before the value are skipped, those after it are kept.
  std::string offsetText = text.substr(inner, comma - inner);
  int32_t offset = zevp::DecimalValue(offsetText.c_str());
  size_t valueStart = comma + 1;
  skipBlanks(text, &valueStart);
  std::string value = valueStart < close ? text.substr(valueStart, close - valueStart) : std::string();

  if (isNumericAttribute(attribute->AttrType)) {
    if (isTextTerm(kind)) {
      ZEVP_DisplayValidationMessage(ZEVPV76E, nullptr);
      return false;
    }
    // A number is compared as a whole, so the written offset is dropped: NUMBER>(5,100) keeps
    // offset 0 and number 100.
    offset = 0;
  } else {
    if (!isTextTerm(kind)) {
      ZEVP_DisplayValidationMessage(ZEVPV77E, nullptr);
      return false;
    }
    // A negative offset would test bytes before the value.
    if (offset < 0) {
      ZEVP_DisplayValidationMessage(ZEVPV70E, offsetText.c_str());
      return false;
    }
    if (offset > attribute->MaxValSize) {
      showWithNumbers(ZEVPV71E, "offset %ld defined attribute value size %ld", offset, attribute->MaxValSize);
      return false;
    }
  }

  if (isTextTerm(kind)) {
    if (value.size() > attribute->MaxValSize) {
      showWithNumbers(ZEVPV72E, "string size %ld defined attribute value size %ld", static_cast<long>(value.size()),
                      attribute->MaxValSize);
      return false;
    }
    // Allocated after the last check, so no later return can lose it. The caller copies the term
    // with this pointer into the attribute, where the storage stays in use.
    auto* compare = static_cast<char*>(ZEV0_GetStorage(static_cast<int32_t>(value.size()) + 1));
    if (compare == nullptr) return false;
    std::memcpy(compare, value.c_str(), value.size() + 1);
    term->CompareString = compare;
  } else {
    int32_t number = zevp::DecimalValue(value.c_str());
    if (number > attribute->MaxSize) {
      showWithNumbers(ZEVPV72E, "filter value %ld defined attribute max value %ld", number, attribute->MaxSize);
      return false;
    }
    term->CompareNumber = number;
  }
  term->Kind = kind;
  term->Offset = offset;
  return true;
}

// The operator of a logic word between two terms.
char logicOperator(const std::string& word) {
  if (word == "AND" || word == "&") return '&';
  if (word == "OR" || word == "|") return '|';
  // An unknown word is shown in a warning and then counts as OR; the parse goes on.
  ZEVP_DisplayValidationMessage(ZEVPV74W, word.c_str());
  return '|';
}

}  // namespace

namespace zevp {

void ParseAttributeFilter(AttributeEntry* attribute, const char* filterText) {
  std::string text = filterText;
  // Only a leading '-' makes the filter reject; another first character, or none, means accept.
  attribute->FilterAccept = text.empty() || text[0] != '-' ? 1 : 0;
  attribute->FilterLogic = ' ';
  attribute->FilterTermCount = 0;
  // The first '}' ends the filter, even inside a value. Without one the text runs to the end of
  // the record.
  size_t end = text.find('}');
  if (end != std::string::npos) text.resize(end);
  size_t brace = text.find('{');
  if (brace == std::string::npos) {
    ZEVP_DisplayValidationMessage(ZEVPV67E, text.c_str());
    return;
  }
  size_t position = brace + 1;
  while (attribute->FilterTermCount < ZEVP_FILTER_TERMS_MAX) {
    skipBlanks(text, &position);
    // Reached without a message for "{}", which leaves a filter of no terms, and for blanks after
    // a logic word.
    if (position >= text.size()) return;
    size_t close = text.find(')', position);
    if (close == std::string::npos) {
      ZEVP_DisplayValidationMessage(ZEVPV68E, text.substr(position).c_str());
      return;
    }
    AttributeFilterTerm term{};
    if (!parseTerm(attribute, text, position, close, &term)) return;
    attribute->FilterTerms[attribute->FilterTermCount++] = term;
    // What follows the last term that fits is not read, and no message is shown.
    if (attribute->FilterTermCount == ZEVP_FILTER_TERMS_MAX) return;

    position = close + 1;
    skipBlanks(text, &position);
    // In "SCAN(0,A) AND MATCH(1,B)", counted from the 'S', close is 8, position becomes 10 and
    // blank 13: the word is "AND" and the next term starts at 14.
    size_t blank = text.find(' ', position);
    // A logic word with nothing after it joins nothing.
    if (position >= text.size() || blank == std::string::npos) return;
    char logic = logicOperator(zevp::UpperCased(text.substr(position, blank - position)));
    // A blank means that no operator has been read yet. The entry holds just one, so AND mixed
    // with OR turns the whole filter into OR: "a AND b OR c" is kept as a OR b OR c.
    if (attribute->FilterLogic == ' ') {
      attribute->FilterLogic = logic;
    } else if (attribute->FilterLogic != logic) {
      ZEVP_DisplayValidationMessage(ZEVPV75W, nullptr);
      attribute->FilterLogic = '|';
    }
    position = blank + 1;
  }
}

}  // namespace zevp
