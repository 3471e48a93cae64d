// The statements inside an attribute group: //SOURCE, //ATTRIBUTES, //RECORDSET,
// //CONFIRM, //INTERNAL, //SUMMARY and //ODBC.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "dp_anchor.h"
#include "internal_routing_block.h"
#include "io_entry.h"
#include "metafile_numbers.h"
#include "model_lists.h"
#include "odbc_block.h"
#include "metafile_parser.h"
#include "metafile_statements.h"
#include "metafile_text.h"
#include "source_entry.h"
#include "summary_block.h"
#include "summary_definition.h"
#include "table_entry.h"
#include "trc1.h"
#include "validation_messages.h"
#include "zev/shown_text.h"
#include "zev0/codepage.h"
#include "zev0/storage.h"

// The handlers here fill the open group's TableEntry and the sources that hang on it. The parse
// state carries the current table and source from one record to the next. Operands that may be
// quoted are cut from the record's text, because they can hold blanks, while plain ones come from
// its words. A //SOURCE makes its source current and closes the attribute section; //ATTRIBUTES
// opens the section and makes a default source if there is none; //SUMMARY has to come before it.
// Internal routing blocks join several groups, so linking a group to one is done under locks.
TRC_UNIT();

namespace zevp {

namespace {

// Shared by the string searches below, where npos means that nothing was found.
constexpr size_t npos = std::string::npos;
constexpr int32_t kLongestSummaryInterval = 86400;

// The text of the record after its first `count` words.
std::string afterWords(const std::string& record, size_t count) {
  // With "//CONFIRM  X15" and a count of 1, position stops at the blank at 9 and the text returned
  // starts at 11: "X15". A record with too few words gives an empty string. Trailing blanks stay
  // in the result, so a caller that minds them trims it.
  size_t position = 0;
  for (size_t i = 0; i < count; ++i) {
    position = record.find_first_not_of(' ', position);
    if (position == npos) return std::string();
    position = record.find(' ', position);
    if (position == npos) return std::string();
  }
  size_t start = record.find_first_not_of(' ', position);
  return start == npos ? std::string() : record.substr(start);
}

std::string trimmedRight(std::string text) {
  size_t end = text.find_last_not_of(' ');
  text.resize(end == npos ? 0 : end + 1);
  return text;
}

struct SourceWords {
  std::string name;
  Words_t rest;  // the words after the name: the option first
};

// The name of a //SOURCE statement and the words after it. A quoted name may hold
// blanks; a port in brackets after the host joins the name.
SourceWords sourceWords(const std::string& record, const Words_t& words) {
  SourceWords result;
  size_t quote = record.find_first_of("'\"");
  if (quote != npos) {
    // The closing quote must be the same character as the opening one, so an apostrophe inside
    // double quotes stays part of the name. Leading blanks of the name are dropped and trailing
    // ones kept; whatever follows the closing quote is split into words again.
    size_t close = record.find(record[quote], quote + 1);
    if (close != npos) {
      std::string name = record.substr(quote + 1, close - quote - 1);
      size_t start = name.find_first_not_of(' ');
      result.name = start == npos ? std::string() : name.substr(start);
      result.rest = Words(record.substr(close + 1));
    } else {
      // One quote only: the option is what follows the last blank.
      std::string text = trimmedRight(record.substr(quote + 1));
      // A tail of "/tmp/a b COPY" gives the name "/tmp/a b" and the option COPY. A tail without a
      // blank is all name, and rest stays empty.
      size_t lastBlank = text.rfind(' ');
      result.name = lastBlank == npos ? text : trimmedRight(text.substr(0, lastBlank));
      if (lastBlank != npos) result.rest.push_back(text.substr(lastBlank + 1));
      size_t start = result.name.find_first_not_of(' ');
      result.name = start == npos ? std::string() : result.name.substr(start);
    }
  } else {
    if (words.size() > 2) result.name = words[2];
    // The start is clamped to the number of words: with fewer than three, begin() + 3 would lie
    // past the end.
    result.rest.assign(words.begin() + std::min<size_t>(words.size(), 3), words.end());
  }
  // HOST followed by [1234] becomes HOST[1234], and the bracketed word leaves rest so that the
  // option is first again, as setFileMode and setCodeType expect.
  if (!result.rest.empty() && result.rest[0][0] == '[') {
    result.name += result.rest[0];
    result.rest.erase(result.rest.begin());
  }
  return result;
}

// Reads the options of a file source. A first word that begins with C, in either case, asks for
// copy mode, and a second word that begins with C also sets CopyClear. TAILBYRECORD must be
// written in full; other words are passed over without a message.
void setFileMode(MetafileParseState& state, IOEntry* io, const Words_t& rest) {
  if (rest.empty()) return;
  std::string option = UpperCased(rest[0]);
  if (option[0] == 'C') {
    // A group whose DataType begins with E cannot use copy mode: it gets a warning, and Mode and
    // CopyClear keep the values they had.
    if (state.table->DataType[0] == 'E') {
      ZEVP_DisplayValidationMessage(ZEVPV47W, nullptr);
      return;
    }
    io->Mode = 'C';
    if (rest.size() > 1 && std::toupper(static_cast<unsigned char>(rest[1][0])) == 'C') io->CopyClear = 1;
  } else if (option == "TAILBYRECORD") {
    io->TailByRecord = 1;
  }
}

// Sets the code type of a socket source, 'A' unless the option begins with E. A first word holding
// MANAGEDSYSTEMNAME= is not a code type and leaves the default without a warning; any other
// letter, such as the X of "XYZ", gives the warning and falls back to 'A'. CodeConversion is
// worked out from the final code, so it has to be set last.
void setCodeType(SourceEntry* source, const Words_t& rest) {
  char code = 'A';
  if (!rest.empty()) {
    const std::string& option = rest[0];
    bool managedSystemOnly = option.size() > 1 && UpperCased(option).find("MANAGEDSYSTEMNAME=") != npos;
    if (!managedSystemOnly) {
      code = static_cast<char>(std::toupper(static_cast<unsigned char>(option[0])));
      if (code != 'A' && code != 'E') {
        ZEVP_DisplayValidationMessage(ZEVPV49W, nullptr);
        code = 'A';
      }
    }
  }
  source->CodeType = code;
  source->CodeConversion = static_cast<uint8_t>(ZEV0_CheckCodeConversion(code));
}

void countSource(TableEntry* table) {
  BSV1_GetLock(&table->CounterLock);
  ++table->SourceCount;
  BSV1_ReleaseLock(&table->CounterLock);
}

bool isInputOf(const InternalRoutingBlock* block, const TableEntry* table) {
  for (const TableEntry* input = block->FirstInput; input != nullptr; input = input->NextInputTable)
    if (input == table) return true;
  return false;
}

// Walks the anchor's list of blocks under the list lock and stops at the first block that has the
// table among its inputs. It takes internalRoutingLock itself, so a caller must not hold that lock
// already.
bool isInputOfAnyBlock(DPAB* anchor, const TableEntry* table) {
  bool found = false;
  BSV1_GetLock(&anchor->internalRoutingLock);
  for (InternalRoutingBlock* block = anchor->internalRoutingBlocks; block != nullptr && !found; block = block->next)
    found = isInputOf(block, table);
  BSV1_ReleaseLock(&anchor->internalRoutingLock);
  return found;
}

// A group is the output of one block at most and an input of one block at most,
// and never both of the same block: an input chain shared by two blocks would run
// into the other's, and a group fed by itself would route its rows for ever.
void linkToBlock(MetafileParseState& state, InternalRoutingBlock* block, const std::string& type,
                 const std::string& name) {
  TableEntry* table = state.table;
  // Looked up before the block's lock: the anchor's list lock comes first.
  bool alreadyInput = isInputOfAnyBlock(state.anchor, table);
  BSV1_GetLock(&block->Lock);
  if (type == "OUTPUT") {
    if (block->Output != nullptr || table->RoutingBlock != nullptr || isInputOf(block, table)) {
      TRC(TRC_ERROR, "*****Error: duplicate INTERNAL OUTPUT statement for same target <%s>",
          zev::ShownText(name).c_str());
      ZEVP_DisplayValidationMessage(ZEVPV83E, name.c_str());
    } else {
      // Both directions are set together under the block's lock: the block knows its output group,
      // and the group's RoutingBlock is what refuses a second OUTPUT statement for another block.
      block->Output = table;
      table->RoutingBlock = block;
    }
  } else if (type == "INPUT") {
    if (alreadyInput || block->Output == table) {
      TRC(TRC_ERROR, "*****Error: duplicate INTERNAL INPUT statement for same target <%s>",
          zev::ShownText(name).c_str());
      ZEVP_DisplayValidationMessage(ZEVPV83E, name.c_str());
    } else {
      // The chain runs through the table's own NextInputTable field, which is why one table can
      // stand in one chain only. InputCount moves with the chain and must stay equal to its
      // length.
      AppendToList(&block->FirstInput, table, &TableEntry::NextInputTable);
      ++block->InputCount;
    }
  } else {
    TRC(TRC_ERROR, "*****Error: INTERNAL statement syntax error <%s> <%s>", zev::ShownText(type).c_str(),
        zev::ShownText(name).c_str());
    ZEVP_DisplayValidationMessage(ZEVPV84E, type.c_str());
  }
  BSV1_ReleaseLock(&block->Lock);
}

// The summary attributes come first: the split reads no field for them.
void insertSummaryHead(MetafileParseState& state) {
  // The attributes are inserted in the order of ZEVP_SUMMARY_HEAD. _Occurrences gets a help text
  // of its own and the other names share the interval help.
  for (const char* name : ZEVP_SUMMARY_HEAD)
    InsertAttribute(state, name, "C", ZEVP_SUMMARY_HEAD_MAXIMUM,
                    std::strcmp(name, "_Occurrences") == 0 ? ZEVP_SUMMARY_OCCURRENCES_HELP : ZEVP_SUMMARY_INTERVAL_HELP);
}

}  // namespace

void SourceStatement(MetafileParseState& state, const std::string& record, const Words_t& words) {
  SourceWords parts = sourceWords(record, words);
  const char* managedSystem =
      state.options.managedSystemName.empty() ? nullptr : state.options.managedSystemName.c_str();
  // The flag crosses the call as an int32_t and is copied back afterwards, so what one source of
  // the group sets is known when the next is initialized.
  int32_t fileSourceFlag = state.groupHasFileSource ? 1 : 0;
  SourceEntry* source =
      ZEVP_InitializeSourceEntry(state.anchor, state.table, words.size() > 1 ? words[1].c_str() : nullptr,
                                 parts.name.empty() ? nullptr : parts.name.c_str(), managedSystem, &fileSourceFlag);
  // On failure nothing in the state has changed: the source before it stays current, and an open
  // attribute section stays open.
  if (source == nullptr) return;
  state.groupHasFileSource = fileSourceFlag != 0;
  if (source->SourceType == ZEVP_SOURCE_FILE) setFileMode(state, source->IO, parts.rest);
  if (source->SourceType == ZEVP_SOURCE_SOCK) setCodeType(source, parts.rest);
  state.sourceSeen = true;
  // Definitions after this record need an //ATTRIBUTES of their own, which then binds them to the
  // new source.
  state.attributeSectionOpen = false;
  countSource(state.table);
  state.source = source;
}

void AttributesStatement(MetafileParseState& state, const std::string& record, const Words_t& words) {
  // A group may have attributes without a //SOURCE. It then gets an SNMP or BASE source with no
  // name, which is counted like any other, but sourceSeen stays false because no statement named
  // it.
  if (state.source == nullptr) {
    int32_t fileSourceFlag = state.groupHasFileSource ? 1 : 0;
    SourceEntry* source = ZEVP_InitializeSourceEntry(state.anchor, state.table, state.snmpSeen ? "SNMP" : "BASE",
                                                     nullptr, nullptr, &fileSourceFlag);
    if (source == nullptr) return;
    countSource(state.table);
    state.source = source;
  }
  state.attributeSectionOpen = true;
  state.groupHadAttributes = true;
  // Later definitions go to attributeSource, so it is fixed here, when the section opens.
  state.attributeSource = state.source;

  size_t quote = record.find_first_of("'\"");
  // Everything from the first quote to the end of the record is passed on, so blanks inside a
  // quoted delimiter survive; without a quote the second word is enough.
  std::string delimiterWord = quote != npos ? record.substr(quote) : (words.size() > 1 ? words[1] : std::string());
  // Whatever delimiter the source already holds is released before the pointer is overwritten,
  // otherwise its storage would be lost.
  ZEV0_FreeStorage(&state.source->AttrDelimiter);
  state.source->AttrDelimiter = ZEVP_CheckAttributeDelimiter(delimiterWord.empty() ? nullptr : delimiterWord.c_str());
  // The section has just opened and no definition of it has been read, so the summary attributes
  // get their place ahead of the defined ones.
  if (state.table->Summary != nullptr) insertSummaryHead(state);
}

// Handles two forms: a quoted delimiter, or a count with an optional rule. Each form sets only its
// own fields, so a group can give one of each, and a repeated form replaces the earlier value.
void RecordSetStatement(MetafileParseState& state, const std::string& record, const Words_t& words) {
  TableEntry* table = state.table;
  if (words.size() < 2) {
    TRC(TRC_ERROR, "*****Invalid RECORDSET statement <%s> ignored", zev::ShownText(record).c_str());
    return;
  }
  if (IsQuote(words[1][0])) {
    size_t open = record.find(words[1][0]);
    size_t close = record.find_last_of(words[1][0]);
    // Without a closing quote both searches find the same position, and the text then runs to the
    // end of the record.
    std::string text = close > open ? record.substr(open + 1, close - open - 1) : record.substr(open + 1);
    ZEV0_FreeStorage(&table->RecordSetDelimiter);
    table->RecordSetDelimiter = NewStorageText(text);
    // The length is kept beside the text so that it need not be found by scanning for a null.
    table->RecordSetDelimiterLength = static_cast<int32_t>(text.size());
    return;
  }
  int32_t count = DecimalValue(words[1].c_str());
  // A record set needs at least two records; 0, 1, a negative number and a word without digits,
  // which reads as 0, are all refused here.
  if (count < 2) {
    TRC(TRC_ERROR, "*****Invalid RECORDSET count <%s>, statement ignored", zev::ShownText(words[1]).c_str());
    return;
  }
  table->RecordSetCount = count;
  std::string rule = afterWords(record, 2);
  // The rule stops before its first closing parenthesis, and anything after that is dropped. An
  // empty rule leaves RecordSetText released and not set again.
  size_t close = rule.find(')');
  if (close != npos) rule.resize(close);
  ZEV0_FreeStorage(&table->RecordSetText);
  if (!rule.empty()) table->RecordSetText = NewStorageText(rule);
}

void ConfirmStatement(MetafileParseState& state, const std::string& record) {
  TableEntry* table = state.table;
  std::string value = trimmedRight(afterWords(record, 1));
  if (value.empty()) return;
  size_t quote = value.find_first_of("'\"");
  std::string upper = UpperCased(value);
  // Quotes are tested first, so 'SIZE' in quotes is a message text and not the keyword.
  if (quote != npos) {
    size_t last = value.find_last_of("'\"");
    std::string text = last > quote ? value.substr(quote + 1, last - quote - 1) : value.substr(quote + 1);
    ZEV0_FreeStorage(&table->ConfirmText);
    table->ConfirmText = NewStorageText(text);
    table->ConfirmType = ZEVP_CONFIRM_MESSAGE;
  } else if (upper[0] == 'X' && value.size() >= 2 && value.size() <= 3 &&
             value.find_first_not_of("0123456789abcdefABCDEF", 1) == npos) {
    // One or two hexadecimal digits may follow the X: X15 gives 21 and X5 gives 5. A bare X or
    // three digits, as in X1FF, fail the length test and end in the error message.
    table->ConfirmCharacter = static_cast<char>(std::strtol(value.c_str() + 1, nullptr, 16));
    table->ConfirmType = ZEVP_CONFIRM_CHARACTER;
  } else if (upper == "SIZE") {
    table->ConfirmType = ZEVP_CONFIRM_SIZE;
  } else if (upper == "SEQ") {
    table->ConfirmType = ZEVP_CONFIRM_SEQUENCE;
  } else {
    ZEVP_DisplayValidationMessage(ZEVPV64E, value.c_str());
  }
}

void InternalStatement(MetafileParseState& state, const Words_t& words) {
  if (words.size() < 3) {
    ZEVP_DisplayValidationMessage(ZEVPV85E, nullptr);
    return;
  }
  // Type and name are upper-cased, so statements that write a block's name in different case ask
  // for the same block.
  std::string type = UpperCased(words[1]);
  std::string name = UpperCased(words[2]);
  InternalRoutingBlock* block = ZEVP_CreateInternalRoutingBlock(state.anchor, name.c_str());
  if (block == nullptr) return;
  linkToBlock(state, block, type, name);
}

void SummaryStatement(MetafileParseState& state, const Words_t& words) {
  int32_t interval = words.size() > 1 ? DecimalValue(words[1].c_str()) : 0;
  // 100000 gets the warning and becomes 86400. A number too large for 32 bits was already held to
  // 2147483647 by DecimalValue and ends here as well.
  if (interval > kLongestSummaryInterval) {
    ZEVP_DisplayValidationMessage(ZEVPV93W, words[1].c_str());
    interval = kLongestSummaryInterval;
  }
  if (interval < 0) interval = 0;  // the default interval applies
  bool batch = words.size() > 2 && UpperCased(words[2]) == "BATCH";
  TableEntry* table = state.table;
  // The summary attributes lead the attribute list: once it has begun they can no
  // longer take their place, and the split would read fields as summary values.
  if (state.groupHadAttributes) {
    TRC(TRC_ERROR, "*****Error: SUMMARY statement after the ATTRIBUTES of group <%s> ignored", table->TableName);
    return;
  }
  SummaryManagementBlock* block = ZEVP_CreateSummaryManagementBlock(interval, batch ? 1 : 0);
  // The new block is made before the old one is released, so a failure leaves the group with the
  // summary it had.
  if (block == nullptr) return;
  ZEVP_ReleaseSummaryManagementBlock(table->Summary);  // a later statement of the group replaces it
  table->Summary = block;
}

void OdbcStatement(MetafileParseState& state, const Words_t& words) {
  // //ODBC DSN=name names no type: its operand is the second word.
  bool typed = words.size() > 1 && !BeginsWithUpper(words[1], "DSN=");
  OMB* block = ZEVP_InitializeOMB(state.anchor, typed ? words[1].c_str() : nullptr,
                                  state.options.dsn.empty() ? nullptr : state.options.dsn.c_str());
  // As with //SUMMARY, the earlier block is given up only once its replacement exists.
  if (block == nullptr) return;
  ZEVP_ReleaseOMB(state.anchor, state.table->Odbc);  // a later statement of the group replaces it
  state.table->Odbc = block;
}

}  // namespace zevp
