// Taking rows into a summary source's array, and when its interval has ended.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "attribute_entry.h"
#include "bsv1.h"
#include "dp_log_numbers.h"
#include "engine_routines.h"
#include "source_entry.h"
#include "summary_array.h"
#include "summary_block.h"
#include "summary_data.h"
#include "summary_definition.h"
#include "summary_stamp.h"
#include "table_entry.h"
#include "trc1.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

constexpr int64_t kPageSize = 4096;

// The row's time: its time stamp attribute's value, or now when that holds no
// valid stamp.
void rowTime(const SourceEntry* source, char* stamp, zevp::SummaryStampParts* parts) {
  const AttributeEntry* attribute = ZEVP_SummaryTimeStampAttribute(source);
  if (attribute != nullptr && zevp::ReadSummaryStamp(attribute->Value(), attribute->ActualValSize, parts)) {
    // The length is fixed and the terminator is added here, so the attribute's value need not end
    // in a NUL.
    std::memcpy(stamp, attribute->Value(), ZEV0_PLOVEN_TIME_LENGTH);
    stamp[ZEV0_PLOVEN_TIME_LENGTH] = '\0';
    return;
  }
  TRC(TRC_DETAIL, "No value provided in LocalTimeStamp attribute. Obtaining current time");
  ZEV0_GetPlovenTime(stamp);
  // The current time is parsed like a row's own stamp, so stamp and parts describe the same moment
  // on either path.
  zevp::ReadSummaryStamp(stamp, ZEV0_PLOVEN_TIME_LENGTH, parts);
}

// The interval in hand begins with this row.
void beginInterval(SummaryManagementBlock* block, const char* stamp, const zevp::SummaryStampParts& row) {
  std::memcpy(block->IntervalStartStamp, stamp, sizeof block->IntervalStartStamp);
  block->StartYear = row.year;
  block->StartMonth = row.month;
  block->StartDay = row.day;
  block->StartHour = row.hour;
  // The previous end is passed in because an interval longer than an hour, other than a day, keeps
  // it unchanged.
  block->IntervalEndTime = zevp::SummaryIntervalEnd(block, row.hour, row.SecondsOfDay(), block->IntervalEndTime);
  // Two clocks are in use: IntervalEndTime is a second of the day in the row's own time, while
  // this start comes from the machine's clock and serves ZEVP_SummaryIntervalEnded.
  block->IntervalStartTime = zevp::SummaryClockSeconds();
  TRC(TRC_DETAIL, "Begin interval timestamp <%s> SummaryInterval %d IntervalEndTime %d", block->IntervalStartStamp,
      block->SummaryInterval, block->IntervalEndTime);
}

// Room for one more entry: the capacity grows by the allocation unit, and by one
// more entry when the rest of the last page holds it. False without storage.
bool makeRoom(SummaryManagementBlock* block, const SourceEntry* source) {
  if (block->UsedEntries < block->Capacity) return true;
  int64_t width = block->SummaryArrayWidth;
  int64_t capacity = static_cast<int64_t>(block->Capacity) + block->AllocationUnit;
  int64_t bytes = capacity * width;
  // With a width of 100 and a unit of 10, an empty array needs 1000 bytes. The page has 3096 left,
  // so one entry is added: capacity 11, 1100 bytes. The outer remainder turns a full page, where
  // 4096 bytes would seem left, into 0.
  if ((kPageSize - bytes % kPageSize) % kPageSize >= width) {
    ++capacity;
    bytes += width;
  }
  // The size is computed in 64 bits so that one beyond the int32_t argument is caught here and
  // treated like a lack of storage. The old array then stays as it was, and only the new row is
  // lost.
  char* storage = bytes <= INT32_MAX ? static_cast<char*>(ZEV0_GetStorage(static_cast<int32_t>(bytes))) : nullptr;
  if (storage == nullptr) {
    TRC(TRC_ERROR, "*****Error: Unable to expand summary storage array. Summarization process stopped");
    zevp::Routines().sendDPlogMessage(nullptr, ZEVP_DPLOG_SUMMARY_CANNOT_GROW, source->Table->TableName, nullptr, nullptr,
                                      nullptr, nullptr);
    return false;
  }
  TRC(TRC_DETAIL, "Increasing summary array from %d to %d. Total storage %d", block->Capacity,
      static_cast<int>(capacity), static_cast<int>(bytes));
  if (block->Array != nullptr) std::memcpy(storage, block->Array, static_cast<size_t>(block->UsedEntries * width));
  // New storage is zeroed: every new entry's key area ends in its NUL already.
  ZEV0_FreeStorage(&block->Array);
  block->Array = storage;
  block->Capacity = static_cast<int32_t>(capacity);
  return true;
}

// Only values of 4 and 2 bytes are added up, the shorter keeping its sign; any other size counts
// as 0. The copy avoids a misaligned read from the attribute's buffer.
int32_t totalValue(const AttributeEntry* attribute) {
  if (attribute->ActualValSize == 4) {
    int32_t value;
    std::memcpy(&value, attribute->Value(), sizeof value);
    return value;
  }
  if (attribute->ActualValSize == 2) {
    int16_t value;
    std::memcpy(&value, attribute->Value(), sizeof value);
    return value;
  }
  return 0;
}

void fillEntry(SummaryManagementBlock* block, const SourceEntry* source, char* entry) {
  // An entry is a blank-padded key area closed by a NUL, then the totals of 4 bytes each. With
  // SummaryKeyDataWidth 21 the keys fill bytes 0 to 19, the NUL is byte 20, and totals start at 21
  // and 25. The width must be at least 1, which ZEVP_UpdateSummaryDataArray checks.
  const int32_t keyWidth = block->SummaryKeyDataWidth - 1;
  std::memset(entry, ' ', static_cast<size_t>(keyWidth));
  entry[keyWidth] = '\0';
  int32_t offset = 0;
  int32_t total = 0;
  bool keyed = false;
  for (const AttributeEntry* attribute = zevp::FirstInSummaryOrder(source); attribute != nullptr;
       attribute = zevp::NextInSummaryOrder(source, attribute)) {
    if (attribute->AttrSortKey > 0) {
      keyed = true;
      int32_t room = std::max(keyWidth - offset, 0);
      // The copy is limited by the value, by the attribute's declared size and by the space left,
      // so an oversized value cannot run into the next key or the totals.
      int32_t length = std::min<int32_t>({attribute->ActualValSize, attribute->MaxValSize, room});
      std::memcpy(entry + offset, attribute->Value(), static_cast<size_t>(length));
      // The step is the declared size, not the actual one, which keeps each key in a fixed column:
      // with sizes 8 and 12, the second key starts at byte 8 even if the first is "ABC".
      offset += std::min<int32_t>(attribute->MaxValSize, room);
    } else if (attribute->AttrSortKey < 0 && total < block->TotalCount) {
      int32_t value = totalValue(attribute);
      // A total's place may be unaligned, as it follows a key area of arbitrary width, so it is
      // copied bytewise.
      std::memcpy(entry + block->SummaryKeyDataWidth + 4 * total++, &value, sizeof value);
    }
  }
  // Without key attributes every row gets the same key text, cut to the key area if that is
  // narrower.
  if (!keyed) std::memcpy(entry, ZEVP_SUMMARY_NO_KEY, std::min<size_t>(ZEVP_SUMMARY_NO_KEY_WIDTH, keyWidth));
}

// A row with an empty key is left out of the summary. A source without keys passes, since 0 keys
// and 0 values are equal.
bool everyKeyHasAValue(const SourceEntry* source) {
  int keys = 0;
  int valid = 0;
  for (const AttributeEntry* attribute = source->FirstAttribute; attribute != nullptr; attribute = attribute->next) {
    if (attribute->AttrSortKey <= 0) continue;
    ++keys;
    if (attribute->ActualValSize > 0) ++valid;
  }
  if (keys <= valid) return true;
  TRC(TRC_DETAIL, "KeyCount %d > ValidKeyValueCount %d, Record bypassed for summarization", keys, valid);
  return false;
}

}  // namespace

namespace zevp {

int64_t SummaryClockSeconds() {
  BSV1_Time now;
  BSV1_GetTime(&now);
  return now.seconds;
}

// The end is the last second that still belongs to the interval, and a short interval never
// crosses its hour. If ZEVP_SUMMARY_HOUR is 3600, a row at 10:50:00 (second 39000) with an
// interval of 900 would end at 39900, but the hour caps it at 39599.
int32_t SummaryIntervalEnd(const SummaryManagementBlock* block, int32_t hour, int32_t seconds, int32_t previous) {
  int32_t interval = block->SummaryInterval;
  if (interval == ZEVP_SUMMARY_DAY) return ZEVP_SUMMARY_DAY - 1;
  if (interval <= ZEVP_SUMMARY_HOUR) return std::min(seconds + interval, hour * ZEVP_SUMMARY_HOUR + 3599);
  return previous;
}

// The caller holds the block's lock. The date is compared as well because seconds of the day
// restart at midnight, and a row early on the next day would otherwise seem to fall before the
// end.
bool SummaryIntervalOpen(const SummaryManagementBlock* block, const SourceEntry* source) {
  return block->CurrentYear == block->StartYear && block->CurrentMonth == block->StartMonth &&
         block->CurrentDay == block->StartDay && block->CurrentSeconds <= block->IntervalEndTime &&
         source->EndBatchSummary == 0;
}

AttributeEntry* FirstInSummaryOrder(const SourceEntry* source) {
  // Both walking functions choose their chain by FirstInSequence, so a walk stays on one chain;
  // the source's lists must not change during it.
  return source->FirstInSequence != nullptr ? source->FirstInSequence : source->FirstAttribute;
}

AttributeEntry* NextInSummaryOrder(const SourceEntry* source, const AttributeEntry* attribute) {
  return source->FirstInSequence != nullptr ? attribute->NextInSequence : attribute->next;
}

}  // namespace zevp

void ZEVP_UpdateSummaryDataArray(SourceEntry* source) {
  if (source == nullptr || source->Summary == nullptr) return;
  // DataLock is taken before the block's lock and held to the end, so the values checked for keys
  // are the ones copied. Code that needs both locks must take them in this order.
  BSV1_GetLock(&source->DataLock);
  SummaryManagementBlock* block = source->Summary;
  if (!everyKeyHasAValue(source)) {
    BSV1_ReleaseLock(&source->DataLock);
    return;
  }
  BSV1_GetLock(&block->Lock);
  if (block->SummaryArrayWidth <= 0 || block->SummaryKeyDataWidth <= 0) {
    TRC(TRC_ERROR, "*****Error: summary of source @%p has no array layout, row not summarised",
        static_cast<void*>(source));
  } else {
    char stamp[ZEV0_PLOVEN_TIME_BLOCK_SIZE] = {};
    zevp::SummaryStampParts row{};
    rowTime(source, stamp, &row);
    // A capacity of 0 marks the first row of an interval and must be read before makeRoom raises
    // it. If room is refused it stays 0, so the next row tries again to begin the interval.
    bool starts = block->Capacity == 0;
    if (makeRoom(block, source)) {
      if (starts) beginInterval(block, stamp, row);
      std::memcpy(block->CurrentStamp, stamp, sizeof block->CurrentStamp);
      // The current fields describe the newest row taken, and SummaryIntervalOpen compares them
      // with the interval's start. Without new rows they stand still.
      block->CurrentYear = row.year;
      block->CurrentMonth = row.month;
      block->CurrentDay = row.day;
      block->CurrentHour = row.hour;
      block->CurrentSeconds = row.SecondsOfDay();
      // The index is widened before multiplying, since the offset of a late entry is computed from
      // two 32-bit numbers.
      fillEntry(block, source, block->Array + static_cast<int64_t>(block->UsedEntries) * block->SummaryArrayWidth);
      block->LastUpdateTime = zevp::SummaryClockSeconds();
      ++block->UsedEntries;
    }
  }
  BSV1_ReleaseLock(&block->Lock);
  BSV1_ReleaseLock(&source->DataLock);
}

int ZEVP_CheckDataSummaryReady(SourceEntry* source) {
  // Without a summary there is no interval to wait for, so the answer is ready.
  if (source == nullptr || source->Summary == nullptr) return 1;
  SummaryManagementBlock* block = source->Summary;
  BSV1_GetLock(&block->Lock);
  bool open = zevp::SummaryIntervalOpen(block, source);
  if (open)
    TRC(TRC_DETAIL, "Summary Data NOT Ready, CurrTime: %d IntervalEndTime: %d EndBatchSummary: %d",
        block->CurrentSeconds, block->IntervalEndTime, source->EndBatchSummary);
  else
    TRC(TRC_DETAIL, "Summary Data Ready, CurrTime: %d IntervalEndTime: %d EndBatchSummary: %d",
        block->CurrentSeconds, block->IntervalEndTime, source->EndBatchSummary);
  BSV1_ReleaseLock(&block->Lock);
  return open ? 0 : 1;
}

// Ends an interval by the machine's clock, for a source whose rows have stopped. With a start at
// 1000 and an interval of 300, time 1300 is still inside and 1301 ends it; in batch mode with an
// age limit of 60, it ends at 1060. An empty array or a start of 0 never ends.
int ZEVP_SummaryIntervalEnded(SourceEntry* source, int64_t now, int64_t ageLimit) {
  if (source == nullptr || source->Summary == nullptr) return 0;
  SummaryManagementBlock* block = source->Summary;
  BSV1_GetLock(&block->Lock);
  int64_t age = now - block->IntervalStartTime;
  bool ended = block->UsedEntries > 0 && source->EndBatchSummary == 0 && block->IntervalStartTime > 0 &&
               (age > block->SummaryInterval || (block->SummaryBatchMode != 0 && age >= ageLimit));
  // The flag makes SummaryIntervalOpen report the interval as closed, and it keeps the next call
  // from returning 1 again while it stays set.
  if (ended) source->EndBatchSummary = 1;
  BSV1_ReleaseLock(&block->Lock);
  return ended ? 1 : 0;
}
