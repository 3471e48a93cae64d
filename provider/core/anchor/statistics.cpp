/*
 * Counts I/O work into one process-wide block and turns the counts into a line of per-minute
 * rates. The counting calls go through Update, which finds the block by an atomic load and changes
 * it under its lock. A summary takes the same lock, closes the period with StartNewPeriod and
 * prints from the fresh rates, so no count falls between two periods.
 * ZEVP_InitializeStatisticBlock has to run first, since counts made before it are dropped.
 */
#include "statistics.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "dp_anchor.h"
#include "trc1.h"
#include "zev/dp_types.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

// Null until the block is fully set up; once stored it is never replaced, so a loaded pointer
// stays usable without a lock.
std::atomic<StatisticBlock*> SBptr{nullptr};
// Serialises the makers only; counting calls never take it.
std::mutex creationMutex;

// The period, under the block's lock.
double BeginPeriodTime = 0;  // seconds on the basic services' clock
double TotalCPU = 0;         // process CPU seconds at its start

double Now() {
  BSV1_Time now;
  BSV1_GetTime(&now);
  return static_cast<double>(now.seconds) + now.nanoseconds / 1e9;
}

double CPUseconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Runs the change under the block's lock; nothing while there is no block.
template <typename Change>
void Update(Change change) {
  // Acquire pairs with the release store at creation, so a thread that sees the pointer also sees
  // the zeroed counts and the initialised lock.
  StatisticBlock* block = SBptr.load(std::memory_order_acquire);
  if (block == nullptr) return;
  BSV1_GetLock(&block->lock);
  change(*block);
  BSV1_ReleaseLock(&block->lock);
}

// The new rate, averaged with the previous one when there was one.
double NextRate(double previous, uint32_t count, double minutes) {
  // With 30 events in half a minute the rate is 60; after a previous 40 the result is 50, after a
  // previous 0 it is 60. An idle period therefore halves the old rate rather than clearing it.
  double rate = count / minutes;
  return previous > 0 ? (rate + previous) / 2 : rate;
}

// The caller holds the block's lock and has made sure that the period is at least a second long,
// as every rate is divided by its minutes.
void StartNewPeriod(StatisticBlock& block, double now, double cpu) {
  double minutes = (now - BeginPeriodTime) / 60;
  block.cpuSeconds = cpu - TotalCPU;
  block.fileIOrate = NextRate(block.fileIOrate, block.fileIOs, minutes);
  block.socketIOrate = NextRate(block.socketIOrate, block.socketIOs, minutes);
  block.apiCallRate = NextRate(block.apiCallRate, block.apiCalls, minutes);
  block.appcIOrate = NextRate(block.appcIOrate, block.appcIOs, minutes);
  block.postRate = NextRate(block.postRate, block.postMessages, minutes);
  block.dchRate = NextRate(block.dchRate, block.dchMessages, minutes);
  // Cleared only after all the rates are taken from them. The opened totals and trapsReceived are
  // left alone because they run on across periods.
  block.fileIOs = block.socketIOs = block.apiCalls = block.appcIOs = block.postMessages = block.dchMessages = 0;
  BeginPeriodTime = now;
  TotalCPU = cpu;
}

// Appends to the text within its block; a text that would not fit is cut.
class Summary {
 public:
  explicit Summary(char* text) : text_(text) {}
  template <typename... Values>
  void add(const char* format, Values... values) {
    // One byte stays kept for the terminator, so a full text ends at 511 characters and later
    // pieces are dropped.
    if (used_ >= ZEVP_STAT_LOG_TEXT_SIZE - 1) return;
    int written = std::snprintf(text_ + used_, static_cast<size_t>(ZEVP_STAT_LOG_TEXT_SIZE - used_), format, values...);
    // snprintf returns the length it wanted, not what it wrote: at 500 used, a piece of 40 gives
    // 540, which is held to 511 so that the next offset stays inside the block.
    if (written > 0) used_ = std::min(used_ + written, ZEVP_STAT_LOG_TEXT_SIZE - 1);
  }

 private:
  char* text_;
  int used_ = 0;
};

void WriteSummary(const StatisticBlock& block, int32_t dpType, double minutes, char* text) {
  Summary summary(text);
  summary.add("Interval %.1f min, ", minutes);
  switch (dpType) {
    case ZEV_DP_APIS:
      summary.add("API call rate %.1f/min, ", block.apiCallRate);
      break;
    case ZEV_DP_FILE:
      summary.add("Total opened files %d, File I/O rate %.1f/min, ", block.totalOpenedFiles, block.fileIOrate);
      break;
    case ZEV_DP_SOCK:
      summary.add("Total opened sockets %d, Socket I/O rate %.1f/min, ", block.totalOpenedSockets,
                  block.socketIOrate);
      break;
    case ZEV_DP_ASFS:
      summary.add("Total opened files %d, File I/O rate %.1f/min, Socket I/O rate %.1f/min, API call rate %.1f/min, ",
                  block.totalOpenedFiles, block.fileIOrate, block.socketIOrate, block.apiCallRate);
      break;
    case ZEV_DP_POST:
      summary.add("Message post rate %.1f/min, ", block.postRate);
      break;
    case ZEV_DP_SNMP:
      summary.add("Traps received %d, ", static_cast<int>(block.trapsReceived));
      break;
    case ZEV_DP_APPC:
      summary.add("Total conversations %d, APPC I/O rate %.1f/min, ", block.totalAPPCconversations, block.appcIOrate);
      break;
    default:
      return;  // the interval alone
  }
  summary.add("Output to agent message rate %.1f/min", block.dchRate);
}

}  // namespace

StatisticBlock* ZEVP_InitializeStatisticBlock() {
  std::lock_guard<std::mutex> creation(creationMutex);
  // A second start-up finds the first one's block here and leaves its counts and period untouched.
  if (StatisticBlock* block = SBptr.load()) return block;
  auto* block = static_cast<StatisticBlock*>(ZEV0_GetStorage(sizeof(StatisticBlock)));
  if (block == nullptr) {
    TRC(TRC_ERROR, "***** Unable to get storage for Statistic Block");
    return nullptr;
  }
  std::memset(static_cast<void*>(block), 0, sizeof *block);
  BSV1_InitializeLock(&block->lock);
  // The period's start can be set without the block's lock, because no other thread reaches the
  // block before the store below.
  BeginPeriodTime = Now();
  TotalCPU = CPUseconds();
  SBptr.store(block, std::memory_order_release);
  return block;
}

void ZEVP_UpdateStatLogFileIO(int32_t files, int32_t ios) {
  // A negative number of files lowers the opened total, while the I/O count only grows within its
  // period.
  Update([=](StatisticBlock& block) {
    block.totalOpenedFiles += files;
    block.fileIOs += static_cast<uint32_t>(ios);
  });
}

void ZEVP_UpdateStatLogSockIO(int32_t sockets, int32_t ios) {
  Update([=](StatisticBlock& block) {
    block.totalOpenedSockets += sockets;
    block.socketIOs += static_cast<uint32_t>(ios);
  });
}

void ZEVP_UpdateStatLogAPIcalls(int32_t calls) {
  Update([=](StatisticBlock& block) { block.apiCalls += static_cast<uint32_t>(calls); });
}

void ZEVP_UpdateStatLogPost(int32_t messages) {
  Update([=](StatisticBlock& block) { block.postMessages += static_cast<uint32_t>(messages); });
}

void ZEVP_UpdateStatLogDCHio(int32_t messages) {
  Update([=](StatisticBlock& block) { block.dchMessages += static_cast<uint32_t>(messages); });
}

void ZEVP_UpdateStatLogTrap(int32_t traps) {
  Update([=](StatisticBlock& block) { block.trapsReceived += static_cast<uint32_t>(traps); });
}

void ZEVP_UpdateStatLogAPPCio(int32_t conversations, int32_t ios) {
  Update([=](StatisticBlock& block) {
    block.totalAPPCconversations += conversations;
    block.appcIOs += static_cast<uint32_t>(ios);
  });
}

char* ZEVP_FormatStatLog(const DPAB* anchor) {
  auto* text = static_cast<char*>(ZEV0_GetStorage(ZEVP_STAT_LOG_TEXT_SIZE));
  if (text == nullptr) return nullptr;
  std::memset(text, 0, ZEVP_STAT_LOG_TEXT_SIZE);
  StatisticBlock* block = SBptr.load(std::memory_order_acquire);
  if (block == nullptr) return text;
  double cpu = CPUseconds();
  BSV1_GetLock(&block->lock);
  // Read under the lock, so that a caller that waited for another summary measures from the period
  // start which that summary has just set.
  double now = Now();
  // Taken before StartNewPeriod moves the start, so the text shows the length of the period that
  // ended, or the time so far when the period goes on.
  double minutes = (now - BeginPeriodTime) / 60;
  // A shorter period would divide by (almost) nothing: its counts wait for the next.
  if (now - BeginPeriodTime >= 1) StartNewPeriod(*block, now, cpu);
  WriteSummary(*block, anchor != nullptr ? anchor->dpType : -1, minutes, text);
  BSV1_ReleaseLock(&block->lock);
  return text;
}
