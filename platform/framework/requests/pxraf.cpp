// A request's identity, subnodes, predicates, columns and the framework's own virtual
// operations.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "internal/pxraf_state.h"
#include "internal/request_detail.h"
#include "trc1.h"

TRC_UNIT();

namespace {

std::string cut(const std::string& text, size_t length) { return text.substr(0, length); }

}  // namespace

// The specification is copied, so detail need not outlive the constructor. A null detail leaves
// the default specification and handle 0.
Pxraf::Pxraf(RequestDetail* detail, ContextInfo* context, TableManager* manager) : state_(new State) {
  if (detail != nullptr) {
    state_->spec = detail->spec;
    state_->handle = detail->handle;
  }
  state_->automation = context != nullptr && context->automation;
  state_->manager = manager;
}

Pxraf::~Pxraf() = default;

const char* Pxraf::ApplicationName() { return state_->spec.application.c_str(); }

const char* Pxraf::TableName() { return state_->spec.table.c_str(); }

const char* Pxraf::SituationName() { return state_->spec.situation.c_str(); }

int Pxraf::Interval() { return state_->spec.interval; }

int Pxraf::_get_sampletype() { return state_->spec.sampleType; }

const char* Pxraf::_get_instructions() { return state_->spec.instructions.c_str(); }

uint32_t Pxraf::Handle() { return state_->handle; }

int Pxraf::IsAutomationRequest() { return state_->automation ? 1 : 0; }

void Pxraf::ResetGetSubnode() { state_->nextSubnode = 0; }

// Running out does not rewind: further calls keep giving "" until ResetGetSubnode. The buffer
// belongs to the request, so two walks at once would disturb each other.
const char* Pxraf::GetSubnode() {
  State& state = *state_;
  state.subnode[0] = '\0';
  if (state.nextSubnode < state.spec.subnodes.size()) {
    // Cuts to the buffer: a name of 40 characters comes out as its first 32 and a NUL.
    std::snprintf(state.subnode, sizeof state.subnode, "%s", state.spec.subnodes[state.nextSubnode].c_str());
    ++state.nextSubnode;
  }
  return state.subnode;
}

int Pxraf::GetFilterInfo(FLT1_FILTERINFO* info) {
  State& state = *state_;
  // The end answer also rewinds the walk: with two predicates, successive calls return 0, 0,
  // FLT1_NO_MORE_FILTERS, 0. A caller that stops early leaves the next walk to start in the
  // middle.
  if (state.nextFilter >= state.spec.predicates.size()) {
    state.nextFilter = 0;
    return FLT1_NO_MORE_FILTERS;
  }
  const raf::Predicate& predicate = state.spec.predicates[state.nextFilter++];
  // A null info still uses up a predicate, since nextFilter has already moved on.
  if (info == nullptr) return 0;
  std::memset(info, 0, sizeof *info);
  info->logicalOperator = static_cast<int16_t>(predicate.logical);
  info->comparisonOperator = static_cast<int16_t>(predicate.comparison);
  info->functionType = predicate.function;
  std::snprintf(info->columnName, sizeof info->columnName, "%s", predicate.column.c_str());
  // Held to INT16_MAX so that the length fits its field; value still points to the whole text.
  info->valueLength = static_cast<int16_t>(std::min<size_t>(predicate.value.size(), INT16_MAX));
  info->value = predicate.value.c_str();
  return 0;
}

const char* Pxraf::GetFirstThreshold(const char* column) {
  if (column == nullptr) return nullptr;
  for (const raf::Predicate& predicate : state_->spec.predicates)
    if (strcasecmp(predicate.column.c_str(), column) == 0) return predicate.value.c_str();
  return nullptr;
}

// Searches in the same order as GetFirstThreshold, so both describe the same predicate: with DV3
// GE 10 before DV3 LE 20 they give GE and "10".
_IntfOper Pxraf::GetFirstOperator(const char* column) {
  if (column == nullptr) return IntfOper_None;
  for (const raf::Predicate& predicate : state_->spec.predicates)
    if (strcasecmp(predicate.column.c_str(), column) == 0) return static_cast<_IntfOper>(predicate.comparison);
  return IntfOper_None;
}

void Pxraf::DumpThresholds() {
  for (const raf::Predicate& predicate : state_->spec.predicates)
    TRC(TRC_DETAIL, "    threshold <%s> operator %d value <%s> function %d logical %d", predicate.column.c_str(),
        predicate.comparison, predicate.value.c_str(), predicate.function, predicate.logical);
}

void Pxraf::PrintSelf() {
  TRC(TRC_DETAIL, "Pxraf @%p handle %u application <%s> table <%s> situation <%s> interval %d sampletype %d",
      static_cast<void*>(this), Handle(), ApplicationName(), TableName(), SituationName(), Interval(),
      _get_sampletype());
  DumpThresholds();
  // Each of these calls takes the rows lock for itself, so the three numbers may come from
  // different moments while another thread inserts.
  TRC(TRC_DETAIL, "    rows %d of %d bytes, %d allocated", NumDataItems(), DataSize(), RowsAllocated());
}

int Pxraf::NumColumns() { return 0; }

int Pxraf::GetColumnInfo(ColumnInfo*, int) { return RAF_STATUS_BAD_COLUMN; }

int Pxraf::GetColumnInfoByName(ColumnInfo* info, const char* name) {
  if (info == nullptr || name == nullptr) return RAF_STATUS_BAD_COLUMN;
  int last = NumColumns();
  // The upper bound is included: with NumColumns() of 3, columns 0, 1, 2 and 3 are tried. A column
  // that GetColumnInfo refuses is skipped, so a table that is not ready also ends in
  // RAF_STATUS_BAD_COLUMN.
  for (int column = 0; column <= last; ++column) {
    ColumnInfo candidate{};
    if (GetColumnInfo(&candidate, column) != 0) continue;
    // GetColumnInfo may be an agent's override that fills the whole array; the forced terminators
    // keep strcasecmp inside it.
    candidate.name[sizeof candidate.name - 1] = '\0';
    candidate.attributeName[sizeof candidate.attributeName - 1] = '\0';
    if (strcasecmp(candidate.name, name) == 0) {
      *info = candidate;
      return 0;
    }
  }
  return RAF_STATUS_BAD_COLUMN;
}

int Pxraf::CheckForException(char* row) {
  if (row == nullptr) return 0;
  for (const raf::Predicate& predicate : state_->spec.predicates) {
    // A predicate with a function is passed over, so it counts as met here.
    if (predicate.function != 0) continue;
    // ColumnIsException takes writable text, hence the copies. The column is cut to 32 characters,
    // the longest name ColumnInfo can hold.
    std::string column = cut(predicate.column, RAF_COLUMN_NAME_SIZE - 1);
    std::string value = predicate.value;
    // Predicates are a conjunction, so the first one that fails decides. An unknown column fails
    // too and rejects the row.
    if (!ColumnIsException(row, column.data(), static_cast<_IntfOper>(predicate.comparison), value.data())) return 0;
  }
  return 1;
}

int Pxraf::ColumnIsException(char* row, char* column, _IntfOper oper, char* value) {
  ColumnInfo info{};
  if (row == nullptr || GetColumnInfoByName(&info, column) != 0) return 0;
  // The column must lie inside the row. Subtracting avoids an overflow of offset + length: offset
  // 8 and length 4 pass with a row of 12 bytes (4 > 4 is false) but not with 10 (4 > 2).
  if (info.offset < 0 || info.length <= 0 || info.length > DataSize() - info.offset) return 0;
  const char* field = row + info.offset;
  if (info.type == RAF_COLUMN_INTEGER_4 && info.length >= 4) return IsException(oper, field, IntfInteger_4, value);
  if (info.type == RAF_COLUMN_INTEGER_2 && info.length >= 2) return IsException(oper, field, IntfInteger_2, value);
  // Reached by text columns, and also by integer columns shorter than their type's width, which
  // are compared as text.
  return IsException(oper, field, value, info.length);
}

int Pxraf::AddData(void* data, int count) {
  if (data == nullptr) return 1;
  int size = DataSize();
  char* row = static_cast<char*>(data);
  // Rejected rows are skipped without a status. When an insertion fails, the rows inserted before
  // it stay. A count of 0 or less inserts nothing and returns 0.
  for (int i = 0; i < count; ++i, row += size) {
    if (!CheckForException(row)) continue;
    int status = InsertRow(row);
    if (status != 0) return status;
  }
  return 0;
}
