/*
 * Loads the monitored URLs from a text file into the URL list, and writes that list back to the
 * file. The load parses one line at a time and makes an add request for each owner the line gives.
 * The rewrite walks the list under URLListLock into a second file, which then replaces the first.
 * ConfigFileName, set by the load, switches both ways off when it is null. ConfigurationChanged is
 * guarded by its own ConfigurationLock.
 */
#include "url_config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "dp_anchor.h"
#include "http_trace.h"
#include "url_config_line.h"
#include "url_management.h"
#include "zev/prodspec_items.h"
#include "zev0/prodspec.h"
#include "zev0/storage.h"
#include "zev0/text.h"
#include "zev0/text_files.h"

TRC_UNIT();

namespace {

// A line holds at most this many characters before its line feed.
constexpr size_t kLineMax = 2047;

void AddRecord(URLmanagementBlock* block, const zevp::URLconfigRecord& record) {
  for (const std::string& owner : record.owners) {
    URLrequestEntry* entry =
        ZEVP_AllocateHTTPrequestBlock(block->Anchor, record.url.c_str(), record.hasAlias ? record.alias.c_str() : nullptr,
                                      record.interval, owner.c_str(), record.cachePercent, nullptr);
    // The call gives null for a URL that is refused or already monitored, and then there is no new
    // entry to mark.
    if (entry != nullptr) entry->FromConfigFile = 1;
  }
}

// Runs after the load, so a mark set while the lines were being added does not survive it.
void ClearConfigurationChanged(URLmanagementBlock* block) {
  BSV1_GetLock(&block->ConfigurationLock);
  block->ConfigurationChanged = 0;
  BSV1_ReleaseLock(&block->ConfigurationLock);
}


// Ends the new file: flushed to the disk, then put in place of the old one.
bool ReplaceFile(FILE* file, const std::string& newName, const char* name) {
  if (zev0::ReplaceWithNewFile(file, newName.c_str(), name)) return true;
  HTTP_TRC(TRC_ERROR, "***** URL configuration file %s not rewritten. ErrorText <%s>", name, std::strerror(errno));
  return false;
}

}  // namespace

namespace zevp {

void ReadURLconfigFile(URLmanagementBlock* block) {
  // The e in the mode sets close-on-exec, so a program started meanwhile does not inherit the
  // descriptor.
  FILE* file = std::fopen(block->ConfigFileName, "re");
  if (file == nullptr) {
    HTTP_TRC(TRC_ERROR, "URL configuration file %s open failed, ErrorText <%s>", block->ConfigFileName,
             std::strerror(errno));
    return;
  }
  ReadURLconfigLines(block, file);
  std::fclose(file);
}

void ReadURLconfigLines(URLmanagementBlock* block, FILE* file) {
  int records = 0;
  std::string line;
  bool tooLong = false;
  while (zev0::NextTextLine(file, &line, kLineMax, &tooLong)) {
    // Comments, blank lines and overlong lines count too, so the number in a trace is the line's
    // place among those read, not the number of URLs.
    ++records;
    if (tooLong) {
      HTTP_TRC(TRC_ERROR, "URL Config %d longer than %zu characters. Skipped", records, kLineMax);
      continue;
    }
    HTTP_TRC(TRC_DETAIL, "URL Config %d ->{%s}", records, line.c_str());
    URLconfigRecord record = ReadURLconfigLine(line, block->DefaultSampleInterval);
    // Every other kind (empty, comment, blank, URL too long) is dropped here; the parser has
    // traced all of them but the empty line.
    if (record.kind == URLconfigRecord::Kind::url) AddRecord(block, record);
  }
  HTTP_TRC(TRC_DETAIL, "%d URL configuration records processed", records);
}

int WriteURLconfigLines(URLmanagementBlock* block, FILE* file) {
  int written = 0;
  bool failed = false;
  // Held over the whole walk, file writes included, because the stop requests unlink owners and
  // entries under this same lock.
  BSV1_GetLock(&block->URLListLock);
  for (const URLrequestEntry* entry = block->URLs; entry != nullptr; entry = entry->next) {
    // An entry with owners A and B, interval 300 and cache 0 gives two lines that differ in USER=A
    // and USER=B, and in ALIAS= where the owners' aliases differ. An entry without owners gives
    // none.
    for (const URLownerEntry* owner = entry->Owners; owner != nullptr; owner = owner->next) {
      std::string line = zevp::URLconfigLine(entry->URL, entry->StatusInterval, entry->CachePercent, owner->User,
                                             owner->Alias);
      HTTP_TRC(TRC_DETAIL, "URL Config Rec %d {%s}", written + 1, line.c_str());
      // A short write does not end the walk, but the flag stays set and turns the result into -1.
      // Output is buffered, so a full disk may show only at the later flush.
      failed |= std::fwrite(line.data(), 1, line.size(), file) != line.size();
      ++written;
    }
  }
  BSV1_ReleaseLock(&block->URLListLock);
  return failed ? -1 : written;
}


}  // namespace zevp

void ZEVP_ProcessURLconfigFile(URLmanagementBlock* block) {
  if (block == nullptr) return;
  const char* name = ZEV0_QueryProductSpec(ZEV2_ZEVPURLS_FILENAME);
  ZEV0_FreeStorage(&block->ConfigFileName);
  // A missing or empty item leaves the name null, which bypasses this load and also each later
  // rewrite.
  block->ConfigFileName = name != nullptr && *name != '\0' ? ZEV0_ConstructFullyQualifiedName(nullptr, name) : nullptr;
  if (block->ConfigFileName == nullptr) {
    HTTP_TRC(TRC_DETAIL, "Loading URL configuration file bypassed");
    return;
  }
  zevp::ReadURLconfigFile(block);
  // Reached even when the file could not be opened, since the read reports that only in the trace.
  ClearConfigurationChanged(block);
}

void ZEVP_UpdateURLconfigurationFile(DPAB* anchor) {
  URLmanagementBlock* block = anchor != nullptr ? anchor->urlManagement : nullptr;
  if (block == nullptr || block->ConfigFileName == nullptr) {
    HTTP_TRC(TRC_DETAIL, "Update URL configuration file bypassed. No file name defined");
    return;
  }
  // The suffix keeps the new file in the directory of the old one.
  const std::string newName = std::string(block->ConfigFileName) + ".new";
  FILE* file = std::fopen(newName.c_str(), "we");
  if (file == nullptr) {
    HTTP_TRC(TRC_ERROR, "***** URL configuration file %s open failed. ErrorText <%s>", newName.c_str(),
             std::strerror(errno));
    return;
  }
  int written = zevp::WriteURLconfigLines(block, file);
  if (written < 0) {
    // Traced before the close and the removal, as either may change errno. The old file has not
    // been touched at this point.
    HTTP_TRC(TRC_ERROR, "***** URL configuration file %s write failed. ErrorText <%s>", newName.c_str(),
             std::strerror(errno));
    std::fclose(file);
    std::remove(newName.c_str());
    return;
  }
  if (ReplaceFile(file, newName, block->ConfigFileName))
    HTTP_TRC(TRC_DETAIL, "%d records written to URL configuration file %s", written, block->ConfigFileName);
}

void ZEVP_SetURLconfigurationUpdate() {
  // Keeps the block from being released until this function returns, so the lock and the flag
  // below stay valid.
  zevp::URLmanagementRequest request;
  URLmanagementBlock* block = request.block();
  if (block == nullptr) {
    HTTP_TRC(TRC_ERROR, "URL configuration update not marked. URLmanagementBlock not available.");
    return;
  }
  BSV1_GetLock(&block->ConfigurationLock);
  block->ConfigurationChanged = 1;
  BSV1_ReleaseLock(&block->ConfigurationLock);
}
