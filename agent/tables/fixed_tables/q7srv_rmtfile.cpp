/*
 * Serves a definition file as table rows. The constructor turns the request's predicates into an
 * application key and a file path; TakeSample then finds the application's definition by that key,
 * locks it, and has emitFile gather lines into row-sized texts that handOver passes to AddData. A
 * fault sets errors_, which is not reset, so later samples of the same request return at once. The
 * init function must have made the manager before EventArrived can push anything.
 */
#include "q7srv_rmtfile.h"

#include <cstring>
#include <new>
#include <string_view>

#include "application_probe_list.h"
#include "definition_file.h"
#include "dch/channel_functions.h"
#include "fixed_table_inputs.h"
#include "fixed_tables.h"
#include "trc1.h"
#include "user_data_list.h"
#include "zev0/text.h"

TRC_UNIT();

namespace {

// Offsets and lengths must mirror q7srv_rmtfile_data_t, because fields are read from the raw row
// by them: 512 + 32 = 544, and 544 + 32 = 576, the row size.
constexpr fixedColumn kColumns[] = {
    {"FILEROW", 7, "filerow", RAF_COLUMN_TEXT, 512, 0},
    {"ORIGINNODE", 10, "originnode", RAF_COLUMN_TEXT, 32, 512},
    {"RMTFILE", 7, "rmtfile", RAF_COLUMN_TEXT, 32, 544},
};
constexpr int kColumnCount = sizeof kColumns / sizeof kColumns[0];
constexpr int kAllocationDefault = 30;
// FILEROW's text, its NUL after it.
constexpr size_t kMostRowText = sizeof(q7srv_rmtfile_data_t::filerow) - 1;

// The table's one manager, for the agent's life.
q7srv_rmtfile_manager* staticManager = nullptr;

// The kinds of file a request may ask for, by the start of its RMTFILE value.
struct FileKind {
  const char* prefix;
  const char* kind;
};
// The prefix is matched against the request's value; the kind becomes part of the file's name, so
// "*ATTR" leads to "ATR".
constexpr FileKind kKinds[] = {{"*CAT", "CAT"}, {"*ATTR", "ATR"}, {"*ODI", "ODI"}};

}  // namespace

q7srv_rmtfile_base::q7srv_rmtfile_base(RequestDetail* detail, ContextInfo* context, TableManager* manager)
    : fixedTableBase(detail, context, manager, kColumns, kColumnCount, sizeof(q7srv_rmtfile_data_t),
                     kAllocationDefault) {}

q7srv_rmtfile_agent::q7srv_rmtfile_agent(RequestDetail* detail, ContextInfo* context, TableManager* manager)
    : q7srv_rmtfile_base(detail, context, manager) {
  std::memset(&row_, 0, sizeof row_);
  if (!setUp()) errors_ = 1;
}

q7srv_rmtfile_agent::~q7srv_rmtfile_agent() {
  TRC(TRC_DETAIL, "q7srv_rmtfile_agent @%p ends", static_cast<void*>(this));
}

bool q7srv_rmtfile_agent::setUp() {
  std::string originNode, fileAsked;
  FLT1_FILTERINFO filter;
  // The predicates are read to the end whatever their order; if a column comes twice, the later
  // value replaces the earlier one.
  while (GetFilterInfo(&filter) != FLT1_NO_MORE_FILTERS) {
    if (std::strncmp(filter.columnName, "ORIGINNODE", 10) == 0)
      originNode = PredicateValue(filter, sizeof row_.originnode);
    else if (std::strncmp(filter.columnName, "RMTFILE", 7) == 0)
      fileAsked = PredicateValue(filter, sizeof row_.rmtfile);
  }
  bool good = true;
  if (originNode.empty()) {
    TRC(TRC_ERROR, "Error: ORIGINNODE was NULL.");
    good = false;
  }
  if (fileAsked.empty()) {
    TRC(TRC_ERROR, "Error: RMTFILE was NULL.");
    good = false;
  }
  // Filled before the checks return, since these two columns are the same in every row of the
  // answer and handOver only rewrites FILEROW.
  BlankPadded(row_.originnode, originNode);
  BlankPadded(row_.rmtfile, fileAsked);
  if (!good) return false;
  const char* kind = nullptr;
  for (const FileKind& known : kKinds)
    if (fileAsked.compare(0, std::strlen(known.prefix), known.prefix) == 0) kind = known.kind;
  if (kind == nullptr) {
    TRC(TRC_ERROR, "Error: RMTFILE <%s> not recognized.", fileAsked.c_str());
    return false;
  }
  remoteFileNode node;
  if (!SplitRemoteFileNode(originNode, &node)) return false;
  key_ = node.key;
  // The name takes the key's first three characters, the kind and the suffix: key "ABCDEFG", kind
  // "CAT" and suffix "00" give "ABCCAT00". The whole key stays in key_ for finding the definition.
  // An empty path makes the request one that cannot be served.
  fileName_ = DefinitionFilePath(key_.substr(0, 3) + kind + node.suffix);
  return !fileName_.empty();
}

void q7srv_rmtfile_agent::TakeSample() {
  if (errors_ != 0) return;
  applicationProbeList* probes = startedProbes();
  // Held while the file is read: its probe does not delete the definition meanwhile.
  userDataListHold definition = probes != nullptr ? probes->holdUDL(key_.c_str()) : userDataListHold();
  if (definition.get() == nullptr) {
    TRC(TRC_ERROR, "Error: could not resolve dataList pointer using:");
    TRC(TRC_ERROR, "     _applKey_tableName   <%s>", key_.c_str());
    errors_ = 1;
    return;
  }
  ClearCount();
  // Only a demand sample reads the file. The other types return without setting errors_, so a
  // later demand sample of this request can still be answered.
  switch (_get_sampletype()) {
    case IntfSampleType_demand:
      break;
    case IntfSampleType_undefined:
      TRC(TRC_ERROR, "Error: IntfSampleType_undefined not supported");
      return;
    case IntfSampleType_exception:
      TRC(TRC_ERROR, "Error: IntfSampleType_exception ignored");
      return;
    case IntfSampleType_interval:
      TRC(TRC_ERROR, "Error: IntfSampleType_interval ignored");
      return;
    default:
      TRC(TRC_ERROR, "Error: %d is an unknown IntfSampleType.", _get_sampletype());
      return;
  }
  // The definition files are not rewritten while they are read.
  pthread_mutex_t* lock = definition.get()->lock();
  // From here to the release there must be no early return: a failed open or read only sets
  // errors_ and falls through, or the definition would stay locked.
  if (ZEVA_GetLock(lock, this) != 0) {
    errors_ = 1;
    return;
  }
  int rows = 0;
  if (std::FILE* file = std::fopen(fileName_.c_str(), "re")) {
    if (!emitFile(file, &rows)) errors_ = 1;
    std::fclose(file);
  } else {
    TRC(TRC_ERROR, "Error: Unable to open %s file.", fileName_.c_str());
    errors_ = 1;
  }
  if (ZEVA_ReleaseLock(lock, this) != 0) errors_ = 1;
  TRC(TRC_DETAIL, "<@%p> emitted %d records", static_cast<void*>(this), rows);
}

// Gathers lines while they fit in 511 characters, the row's text without its NUL. Lines of 300 and
// 200 characters share a row; with 300 and 300 the sum of 600 is too long, so the first is handed
// over and the second starts the next row. A line longer than 511 characters arrives in pieces,
// and its first piece has no line feed to cut at, so the read ends as a fault.
bool q7srv_rmtfile_agent::emitFile(std::FILE* file, int* rows) {
  char piece[kMostRowText + 1];
  std::string gathered;
  bool read = false;
  while (std::fgets(piece, sizeof piece, file) != nullptr) {
    read = true;
    size_t length = std::strlen(piece);
    if (gathered.size() + length <= kMostRowText) {
      gathered.append(piece, length);
      continue;
    }
    if (!handOver(gathered, false)) return false;
    ++*rows;
    gathered.assign(piece, length);
  }
  // A file that opens but yields nothing counts as a fault, not as an empty answer.
  if (!read) {
    TRC(TRC_ERROR, "Error: No file records were read for <%s>", fileName_.c_str());
    return false;
  }
  // handOver looks at the last character of the text, so it must not be given an empty one.
  if (gathered.empty()) return true;
  if (!handOver(gathered, true)) return false;
  ++*rows;
  return true;
}

bool q7srv_rmtfile_agent::handOver(const std::string& text, bool lastRow) {
  // The last line feed itself is left out: "a\nb\n" becomes "a\nb". At the end of the file "a\nb"
  // goes out whole, where cutting at the line feed would lose "b".
  size_t lineEnd = text.rfind('\n');
  size_t length = lineEnd;
  // A last line without a line feed is a line all the same.
  if (lastRow && text.back() != '\n') length = text.size();
  if (length == std::string::npos) {
    TRC(TRC_ERROR, "Error: could not find LF");
    ZEV0_PrintDump(text.data(), 0, static_cast<int>(text.size()));
    return false;
  }
  // The one row buffer is reused, so clearing it removes the rest of a longer earlier text and
  // supplies the NUL behind at most 511 characters.
  std::memset(row_.filerow, 0, sizeof row_.filerow);
  std::memcpy(row_.filerow, text.data(), length);
  AddData(&row_, 1);
  return true;
}

q7srv_rmtfile_manager::q7srv_rmtfile_manager() : fixedTableManager("Q7SRV", "RMTFILE") {}

Pxraf* q7srv_rmtfile_manager::CreatePxraf(RequestDetail* detail, ContextInfo* context) {
  // Without storage this returns null instead of throwing.
  return new (std::nothrow) q7srv_rmtfile_agent(detail, context, this);
}

int q7srv_rmtfile_manager::EventArrived(q7srv_rmtfile_data_t* rows, int count) {
  return staticManager != nullptr ? staticManager->AddDataToEvent(rows, count) : 0;
}

int q7srv_rmtfile_init() {
  // StartFixedTable deletes an earlier manager before making the new one in the same pointer; if
  // that fails the pointer is null and EventArrived returns 0.
  int status = StartFixedTable(&staticManager);
  TRC(TRC_DETAIL, "Table %s registered: status=%d", "Q7SRV.RMTFILE", status);
  return status;
}
