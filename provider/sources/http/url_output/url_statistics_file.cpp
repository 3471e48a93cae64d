// The statistics file: a header line and one CSV line per monitored URL, written
// anew after each walk over the URLs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "http_trace.h"
#include "url_output.h"
#include "url_row_values.h"
#include "zev0/timestamp.h"

// Rewrites the whole statistics file from the list of monitored URLs. ZEVP_OutputURLstat walks the
// list under its lock, has Line format each entry under that entry's lock, and writes the text
// after letting the entry lock go. The first owner's alias stands for the URL.
TRC_UNIT();

namespace {

constexpr size_t kStatisticsTitleMax = 64;

const char kHeaderLine[] =
    "URL,URL_Alias,Page_Title,Page_Size,Page_Objects,Total_Object_Size,Total_Samples_Taken,Status_Interval,"
    "Current_Response_Time (ms),Average_Response_Time (ms),Maximum_Response_Time (ms),HTTP_Version,Server_Type,"
    "Status,Status_Timestamp\n";

// The title as the file shows it, which the entry keeps: at most 64 characters, a
// comma a blank.
void FitTitle(URLrequestEntry* entry) {
  // The title array has 256 bytes, so index 64 is within it; a shorter title ends earlier and is
  // not affected.
  entry->PageTitle[kStatisticsTitleMax] = '\0';
  for (char* c = entry->PageTitle; *c != '\0'; ++c)
    if (*c == ',') *c = ' ';
}

std::string TimeText(int64_t seconds) {
  time_t time = static_cast<time_t>(seconds);
  char stamp[ZEV0_PLOVEN_TIME_BLOCK_SIZE] = {};
  char text[32] = {};
  ZEV0_ConvertTimeToPlovenTime(&time, stamp);
  ZEV0_PlovenTimeToString(stamp, text);
  return text;
}

// Not a pure read: FitTitle changes the entry's title, so the caller must hold the entry lock.
std::string Line(URLrequestEntry* entry) {
  FitTitle(entry);
  const int32_t* ring = entry->CurrentRespTimeArray;
  int32_t size = entry->SampleSetSize;
  // The newest sample is read from the place before the current index, wrapping around: index 0 in
  // a ring of 30 reads place 29. Without a ring, or with size 0, the column shows 0 and the
  // division by zero is avoided.
  int32_t current = ring != nullptr && size > 0 ? ring[(entry->CurrentSampleIndex + size - 1) % size] : 0;
  char numbers[160];
  // Eight 32-bit numbers of at most 11 characters with their commas, the version and the
  // terminator need at most 101 of the 160 bytes.
  std::snprintf(numbers, sizeof numbers, "%d,%d,%d,%d,%d,%d,%d,%d,%s,", entry->PageLength, entry->PageObjectCount,
                entry->TotalObjectSize, entry->SamplesTaken, entry->StatusInterval, current, entry->AvgRespTime,
                entry->MaxRespTime, entry->HTTP11 != 0 ? "1.1" : "1.0");
  std::string line = std::string(entry->URL) + "," + (entry->Owners != nullptr ? entry->Owners->Alias : "") + "," +
                     entry->PageTitle + "," + numbers;
  // An unknown server type is written as one blank, so the column is still there.
  line += entry->ServerType[0] == '\0' ? std::string(" ,") : std::string(entry->ServerType) + ",";
  line += entry->RequestStatus == 0 ? std::string("OK")
                                    : zevp::URLstatusText(entry->RequestStatus, entry->RequestDescription);
  line += ",";
  return line + TimeText(entry->LastCheckTime) + "\n";
}

}  // namespace

void ZEVP_OutputURLstat(URLmanagementBlock* block) {
  if (block == nullptr || block->OutputStat == 0) return;
  if (block->StatisticsFileName == nullptr) {
    HTTP_TRC(TRC_ERROR, "*****Unable to write URL statistics. URL statistics file not specified.");
    return;
  }
  // Opening empties the old file, so a reader may meet a partly written one until the close below.
  FILE* file = std::fopen(block->StatisticsFileName, "we");
  if (file == nullptr) {
    HTTP_TRC(TRC_ERROR, "*****URL statistics file %s open failed. ErrorText <%s>", block->StatisticsFileName,
             std::strerror(errno));
    return;
  }
  std::fputs(kHeaderLine, file);
  int lines = 0;
  // Held over the whole walk, so no entry can be added or freed under it. The entry locks are
  // taken inside it; a thread that waits for the list lock while holding an entry lock could
  // deadlock with this loop.
  BSV1_GetLock(&block->URLListLock);
  for (URLrequestEntry* entry = block->URLs; entry != nullptr; entry = entry->next) {
    // The title changes here while rows read it under the entry lock.
    BSV1_GetLock(&entry->EntryLock);
    std::string line = Line(entry);
    BSV1_ReleaseLock(&entry->EntryLock);
    std::fputs(line.c_str(), file);
    ++lines;
  }
  BSV1_ReleaseLock(&block->URLListLock);
  std::fclose(file);
  HTTP_TRC(TRC_DETAIL, "%d URL statistic records written to file %s", lines, block->StatisticsFileName);
}
