// A request's rows and the event batches it dispatches.
#include <algorithm>
#include <cstring>
#include <new>

#include "internal/failures.h"
#include "internal/pxraf_state.h"
#include "trc1.h"

TRC_UNIT();

namespace {

using Rows = std::vector<std::unique_ptr<char[]>>;

// Fits the bytes to the row size: 5 bytes in a row of 8 get 3 zeros, 10 bytes lose their last 2.
// Null when there is no storage, which callers test.
std::unique_ptr<char[]> copyOfRow(const char* bytes, size_t have, int rowSize) {
  std::unique_ptr<char[]> row(new (std::nothrow) char[rowSize]);
  if (row == nullptr) return row;
  size_t kept = std::min(have, static_cast<size_t>(rowSize));
  std::memcpy(row.get(), bytes, kept);
  std::memset(row.get() + kept, 0, rowSize - kept);
  return row;
}

// Each string is built with an explicit length, so zero bytes inside a row are kept. Callers hold
// the rows lock.
std::vector<std::string> bytesOf(const Rows& rows, int rowSize) {
  std::vector<std::string> copies;
  for (const auto& row : rows) copies.emplace_back(row.get(), rowSize);
  return copies;
}

// Rows are counted as reserved allocationDefault at a time. The table's own room grows by
// at least half again: grown to the count alone, a table of one-row steps would copy itself
// for every row inserted.
template <typename RequestState>
void reserveFor(RequestState& state, size_t rowCount) {
  // At least 1, or the loop below would not end. With a chunk of 10, the first row raises
  // rowsAllocated to 10 and the eleventh to 20.
  int chunk = state.allocationDefault > 0 ? state.allocationDefault : 1;
  while (static_cast<size_t>(state.rowsAllocated) < rowCount) state.rowsAllocated += chunk;
  size_t wanted = static_cast<size_t>(state.rowsAllocated);
  // With room for 100 and 101 wanted, 150 are reserved.
  if (state.rows.capacity() < wanted) state.rows.reserve(std::max(wanted, state.rows.capacity() * 3 / 2));
}

}  // namespace

int Pxraf::InsertRow(char* row) {
  if (raf::FailureDue(raf::Failure::InsertRow)) return 1;
  // The lock is not recursive: code below must read rowSize directly, as DataSize() would take the
  // lock again. Handle() takes none.
  std::lock_guard<std::mutex> guard(state_->rowsLock);
  if (row == nullptr || state_->rowSize <= 0) {
    TRC(TRC_ERROR, "Error: InsertRow without %s on request %u", row == nullptr ? "a row" : "a row size", Handle());
    return 1;
  }
  // Copied under the lock, so the size cannot change between the copy and its insertion. The
  // caller keeps its own buffer.
  std::unique_ptr<char[]> copy = copyOfRow(row, state_->rowSize, state_->rowSize);
  if (copy == nullptr) return 1;
  reserveFor(*state_, state_->rows.size() + 1);
  state_->rows.push_back(std::move(copy));
  return 0;
}

int Pxraf::Dispatch() {
  if (raf::FailureDue(raf::Failure::Dispatch)) return RAF_STATUS_FAILED;
  std::lock_guard<std::mutex> guard(state_->rowsLock);
  // The batch is a copy, so later clearing or resizing does not touch it. A second Dispatch
  // without ClearCount queues the same rows again.
  if (!state_->rows.empty()) state_->batches.push_back(bytesOf(state_->rows, state_->rowSize));
  return 0;
}

void Pxraf::ClearCount() {
  std::lock_guard<std::mutex> guard(state_->rowsLock);
  // rowsAllocated keeps its value, and the table keeps its room for the next rows.
  state_->rows.clear();
}

void Pxraf::SetRowSize(int bytes) {
  std::lock_guard<std::mutex> guard(state_->rowsLock);
  int size = bytes > 0 ? bytes : 0;
  // An unchanged size leaves the rows in place, so pointers from Data stay valid.
  if (size == state_->rowSize) return;
  Rows resized;
  for (const auto& row : state_->rows) {
    // Reads the old row at its old size, which is why rowSize changes only after the loop. A new
    // size of 0 drops the rows held.
    std::unique_ptr<char[]> copy = size > 0 ? copyOfRow(row.get(), state_->rowSize, size) : nullptr;
    if (copy != nullptr) resized.push_back(std::move(copy));
  }
  state_->rows.swap(resized);
  state_->rowSize = size;
}

int Pxraf::DataSize() {
  std::lock_guard<std::mutex> guard(state_->rowsLock);
  return state_->rowSize;
}

void Pxraf::SetAllocationDefault(int rows) {
  std::lock_guard<std::mutex> guard(state_->rowsLock);
  state_->allocationDefault = rows > 0 ? rows : 1;
}

int Pxraf::AllocationDefault() {
  std::lock_guard<std::mutex> guard(state_->rowsLock);
  return state_->allocationDefault;
}

int Pxraf::RowsAllocated() {
  std::lock_guard<std::mutex> guard(state_->rowsLock);
  return state_->rowsAllocated;
}

int Pxraf::NumDataItems() {
  std::lock_guard<std::mutex> guard(state_->rowsLock);
  return static_cast<int>(state_->rows.size());
}

char* Pxraf::Data(int i) {
  std::lock_guard<std::mutex> guard(state_->rowsLock);
  if (i < 0 || static_cast<size_t>(i) >= state_->rows.size()) return nullptr;
  // The pointer is used after the lock is released. Each row has its own storage, so InsertRow
  // growing the table does not move it, but ClearCount and a new row size free it.
  return state_->rows[i].get();
}

std::vector<std::string> PxrafInternals::rows(Pxraf* request) {
  Pxraf::State& state = *request->state_;
  std::lock_guard<std::mutex> guard(state.rowsLock);
  return bytesOf(state.rows, state.rowSize);
}

std::vector<std::string> PxrafInternals::takeRows(Pxraf* request) {
  Pxraf::State& state = *request->state_;
  std::lock_guard<std::mutex> guard(state.rowsLock);
  // Copied and cleared under one lock, so a row inserted by another thread is either in this
  // answer or kept for the next.
  std::vector<std::string> taken = bytesOf(state.rows, state.rowSize);
  state.rows.clear();
  return taken;
}

void PxrafInternals::replaceRows(Pxraf* request, const std::vector<std::string>& rows) {
  Pxraf::State& state = *request->state_;
  std::lock_guard<std::mutex> guard(state.rowsLock);
  // The old rows go first, so they are dropped even when there is no row size to hold new ones.
  state.rows.clear();
  if (state.rowSize <= 0) return;
  for (const std::string& bytes : rows) {
    std::unique_ptr<char[]> copy = copyOfRow(bytes.data(), bytes.size(), state.rowSize);
    if (copy == nullptr) return;
    reserveFor(state, state.rows.size() + 1);
    state.rows.push_back(std::move(copy));
  }
}

std::vector<std::vector<std::string>> PxrafInternals::takeBatches(Pxraf* request) {
  Pxraf::State& state = *request->state_;
  std::lock_guard<std::mutex> guard(state.rowsLock);
  std::vector<std::vector<std::string>> taken;
  // Swapping hands the batches over without copying them and leaves the request with none.
  taken.swap(state.batches);
  return taken;
}
