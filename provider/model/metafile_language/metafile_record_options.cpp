/*
 * Searches the raw record for option keywords and stores what it finds in state.options, blanking
 * or shortening the caller's record on the way. ScanRecordOptions clears the options, then looks
 * for the module name, the attribute options or the source options, the filter and last the help
 * text. That order matters: an enumeration cuts the record before the filter is looked for, and
 * the place of the help cut depends on whether a filter was found. Keywords match just in the
 * spellings listed, so Dlm= is not seen.
 */
#include "metafile_record_options.h"

#include <initializer_list>

#include "metafile_numbers.h"
#include "metafile_text.h"
#include "validation_messages.h"

namespace {

constexpr size_t npos = std::string::npos;

// The first place where one of the spellings stands, and the length of that one.
size_t findAny(const std::string& record, std::initializer_list<const char*> spellings, size_t* length) {
  // npos is the largest size_t, so a spelling that is missing from the record never passes the
  // comparison below. When none is found, *length keeps the caller's value.
  size_t found = npos;
  for (const char* spelling : spellings) {
    size_t at = record.find(spelling);
    if (at < found) {
      found = at;
      *length = std::char_traits<char>::length(spelling);
    }
  }
  return found;
}

// The text after the option's "=", leading blanks skipped, up to the next blank.
bool wordAfter(const std::string& record, std::initializer_list<const char*> spellings, std::string* word) {
  size_t length = 0;
  size_t at = findAny(record, spellings, &length);
  if (at == npos) return false;
  size_t start = record.find_first_not_of(' ', at + length);
  // A keyword with nothing but blanks after it counts as present with an empty word; the return
  // value tells this apart from an absent one.
  if (start == npos) {
    word->clear();
    return true;
  }
  size_t end = record.find(' ', start);
  *word = record.substr(start, end == npos ? npos : end - start);
  return true;
}

// SKEY= and SEQ=: a number, or a word beginning SUM.
bool numberAfter(const std::string& record, std::initializer_list<const char*> spellings, int32_t sumValue,
                 int32_t* value) {
  std::string word;
  if (!wordAfter(record, spellings, &word)) return false;
  *value = (word.compare(0, 3, "SUM") == 0 || word.compare(0, 3, "sum") == 0) ? sumValue
                                                                               : zevp::DecimalValue(word.c_str());
  return true;
}

void scanDelimiterOverride(const std::string& record, MetafileRecordOptions& options) {
  size_t length = 0;
  size_t at = findAny(record, {"DLM=", "dlm="}, &length);
  if (at == npos) return;
  size_t start = at + length;
  if (start < record.size() && zevp::IsQuote(record[start])) ++start;
  // The text ends at the last quote of the record, of either kind, so a quote can itself be the
  // delimiter: DLM=''' gives '. When no quote follows the start, it runs to the end of the record.
  size_t lastQuote = record.find_last_of("'\"");
  size_t end = lastQuote != npos && lastQuote >= start ? lastQuote : record.size();
  std::string text = record.substr(start, end - start);
  // One or two characters are accepted. Otherwise delimiterOverride stays as the reset left it and
  // the scan of the record goes on.
  if (text.empty() || text.size() > 2) {
    ZEVP_DisplayValidationMessage(ZEVPV82E, text.c_str());
    return;
  }
  options.delimiterOverride = text;
}

void scanAttributeOptions(std::string& record, MetafileRecordOptions& options) {
  if (record.find('(') != npos) {
    size_t length = 0;
    size_t at = findAny(record, {"REAL", "real"}, &length);
    if (at != npos) {
      options.real = true;
      // Blanks of the same length replace the word, so the later split into words does not see it
      // and the rest of the record keeps its positions.
      record.replace(at, length, length, ' ');
    }
  }
  scanDelimiterOverride(record, options);
  // SKEY=SUM gives -1 and SEQ=SUM gives 0, while SKEY=3 gives 3. The has flags are needed because
  // 0 may also be a value that was given.
  options.hasSortKey = numberAfter(record, {"SKEY=", "skey="}, -1, &options.sortKey);
  options.hasOrderSequence = numberAfter(record, {"SEQ=", "seq="}, 0, &options.orderSequence);
  size_t length = 0;
  size_t at = findAny(record, {"ENUM{", "enum{"}, &length);
  size_t close = at != npos ? record.find('}', at) : npos;
  // The enumeration ends the record: a help text goes before it.
  if (close != npos) {
    options.enumeration = record.substr(at, close - at + 1);
    record.resize(at);
  }
}

void scanFilter(const std::string& record, MetafileRecordOptions& options) {
  size_t at = record.find("FILTER={");
  if (at == npos) return;
  // The sign must touch the keyword. Testing for position 0 first keeps record[at - 1] inside the
  // string.
  if (at == 0 || (record[at - 1] != '+' && record[at - 1] != '-')) {
    ZEVP_DisplayValidationMessage(ZEVPV66E, nullptr);
    return;
  }
  options.hasFilter = true;
  // The copy starts at the sign and runs to the end of the record, so a help text behind the
  // filter is still in it; cutHelp shortens the record, not this copy.
  options.filter = record.substr(at - 1);
}

// With a filter the help begins at the first '@' after the filter's '}',
// without one at the last '@' of the record.
void cutHelp(std::string& record, MetafileRecordOptions& options) {
  size_t at = npos;
  if (options.hasFilter) {
    size_t close = record.find('}', record.find("FILTER={"));
    if (close != npos) at = record.find('@', close);
  } else {
    at = record.rfind('@');
  }
  if (at == npos) return;
  size_t start = record.find_first_not_of(' ', at + 1);
  // An '@' followed by nothing but blanks sets no help, yet the record is still cut there.
  if (start != npos) {
    options.hasHelp = true;
    options.help = record.substr(start);
  }
  record.resize(at);
}

}  // namespace

namespace zevp {

void ScanRecordOptions(MetafileParseState& state, std::string& record) {
  MetafileRecordOptions& options = state.options;
  // Starts from empty options, so nothing set by the previous record carries over.
  options = MetafileRecordOptions();
  wordAfter(record, {"MODULE=", "module="}, &options.moduleName);
  if (state.attributeSectionOpen) {
    scanAttributeOptions(record, options);
  } else {
    wordAfter(record, {"ManagedSystemName=", "MANAGEDSYSTEMNAME=", "managedsystemname="},
              &options.managedSystemName);
    size_t length = 0;
    size_t at = findAny(record, {"DSN=", "dsn="}, &length);
    if (at != npos) {
      size_t end = record.find(' ', at);
      // Unlike the other options, the stored text keeps its keyword: DSN=abc is stored as DSN=abc,
      // not abc.
      options.dsn = record.substr(at, end == npos ? npos : end - at);
    }
  }
  scanFilter(record, options);
  std::vector<std::string> words = Words(record);
  bool attributesStatement = !words.empty() && UpperCased(words[0]) == "//ATTRIBUTES";
  if (!attributesStatement) cutHelp(record, options);
}

}  // namespace zevp
