/*
 * Opens a metafile by name, hands out its records one by one and closes it, behind one handle that
 * holds either a stream or a request area. A name beginning with '&' becomes an in-memory area;
 * any other name is tried as a local file first and then, outside a validation run, asked of the
 * metafile client. A fetched metafile reads from the client's shared area, so its handle also
 * carries the area's lock. The local open and the line reader are exported on their own in zevp,
 * without the handle.
 */
#include "metafile_io.h"

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dp_anchor.h"
#include "metafile_hand_over.h"
#include "metafile_request_area.h"
#include "trc1.h"
#include "validation_messages.h"
#include "zev0/hostnames.h"
#include "zev0/storage.h"
#include "zev0/text.h"

TRC_UNIT();

namespace {

// What an open metafile reads from: a stream, or the records of an area.
struct MetafileHandle {
  std::FILE* stream;
  MFRA* area;
  bool ownArea;     // an in-memory metafile's: freed at close
  bool lockHeld;    // a fetched metafile's: the area's lock, released at the end
};

// The lock flag is simply the opposite of ownArea. It is therefore set for a stream as well, where
// it has no effect, because reading and closing a stream never reach releaseArea.
MetafileHandle* newHandle(std::FILE* stream, MFRA* area, bool ownArea) {
  auto* handle = static_cast<MetafileHandle*>(ZEV0_GetStorage(sizeof(MetafileHandle)));
  if (handle == nullptr) {
    TRC(TRC_ERROR, "*** unable to obtain storage for a metafile handle");
    return nullptr;
  }
  *handle = {stream, area, ownArea, !ownArea};
  return handle;
}

bool notThere(int error) { return error == ENOENT || error == ENOTDIR; }

// Null when the file cannot be opened; the error then goes into *openError, unless that
// already holds one that says more than "not there".
std::FILE* openTraced(const std::string& path, int* openError) {
  std::FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) {
    int error = errno;
    // A later "not there" must not hide a more telling error: if the plain name gives EACCES and
    // the name with ".mdl" gives ENOENT, EACCES stays.
    if (*openError == 0 || notThere(*openError)) *openError = error;
    // The errno was copied first because the trace call may change it.
    TRC(TRC_DETAIL, "*** Unable to open metafile %s - Errno %d, ErrorText <%s>", path.c_str(), error,
        std::strerror(error));
  }
  return file;
}

bool isBuiltInName(const char* name) { return std::strncmp(name, "ZEV", 3) == 0 || std::strncmp(name, "zev", 3) == 0; }

// The end of a fetched metafile lets the next fetch proceed.
void releaseArea(MetafileHandle* handle) {
  // Both the end of the records and the close come here; the flag sees to it that the lock is
  // released once.
  if (!handle->lockHeld) return;
  handle->lockHeld = false;
  BSV1_ReleaseLock(&handle->area->Lock);
}

char* readRecord(MetafileHandle* handle, char* buffer, int32_t size) {
  MetafileRecord* record = ZEVP_TakeMetafileRecord(&handle->area->Records);
  if (record == nullptr) {
    releaseArea(handle);
    return nullptr;
  }
  // One byte is kept for the NUL: with a size of 81, a record of 100 characters gives 80 and the
  // NUL goes to buffer[80]. The subtraction needs the size of at least 2 that ZEVP_ReadMetaFile
  // insists on.
  size_t length = std::min<size_t>(record->TextLength, static_cast<size_t>(size) - 1);
  std::memcpy(buffer, record->Text, length);
  buffer[length] = '\0';
  ZEV0_FreeStorage(&record);
  return buffer;
}

}  // namespace

namespace zevp {

std::string MetafilePath(const DPAB* anchor, const char* metafileName) {
  const char* directory = anchor != nullptr ? anchor->metafileDirectory : nullptr;
  const char* name = metafileName;
  if (ZEV0_IsThisFullyQualifiedName(name)) {
    // A qualified name without a leading dot is used as it stands. One with a leading dot loses
    // everything up to its first letter or digit, so "../sub/a.mdl" becomes "sub/a.mdl" and is
    // then looked for under the metafile directory.
    if (name[0] != '.') return name;
    ++name;
    while (*name != '\0' && !std::isalnum(static_cast<unsigned char>(*name))) ++name;
  }
  char* qualified = ZEV0_ConstructFullyQualifiedName(directory, name);
  // Without a constructed name the directory and the name are joined as they are, with no
  // separator put between them.
  std::string path = qualified != nullptr ? qualified : std::string(directory != nullptr ? directory : "") + name;
  ZEV0_FreeStorage(&qualified);
  return path;
}

std::FILE* OpenLocalMetafile(DPAB* anchor, const char* metafileName, int validate, int* openError) {
  int error = 0;
  std::string path = MetafilePath(anchor, metafileName);
  std::FILE* file = openTraced(path, &error);
  // Both extensions are added to the unchanged path, so "a" is tried as "a", "a.mdl" and "a.MDL".
  // The check at the top of the loop ends it at the first file that opened.
  for (const char* extension : {".mdl", ".MDL"}) {
    if (file != nullptr) break;
    file = openTraced(path + extension, &error);
    if (file != nullptr) {
      path += extension;
      if (validate) ZEVP_DisplayValidationMessage(ZEVPV24I, path.c_str());
    }
  }
  if (file != nullptr && validate) ZEVP_DisplayValidationMessage(ZEVPV25I, path.c_str());
  if (openError != nullptr) *openError = file != nullptr ? 0 : error;
  return file;
}

char* ReadMetafileLine(std::FILE* file, char* buffer, int32_t size) {
  if (std::fgets(buffer, size, file) == nullptr) return nullptr;
  size_t length = std::strlen(buffer);
  // The line came whole if the buffer was not filled or ends in a line feed. With a size of 10,
  // nine characters without a line feed mean that more of the line may follow.
  if (length + 1 < static_cast<size_t>(size) || buffer[length - 1] == '\n') return buffer;
  // The rest of a line longer than the buffer would come back as a record of its
  // own, and shift the positions that unscramble the records after it.
  int c;
  // The line feed itself is not counted, so a line that just fitted without its line feed loses
  // nothing and is not traced.
  size_t dropped = 0;
  while ((c = std::fgetc(file)) != EOF && c != '\n') ++dropped;
  if (dropped > 0) TRC(TRC_ERROR, "*** Metafile record longer than %d bytes, %zu bytes dropped", size - 1, dropped);
  return buffer;
}

void ReportMetafileNotFound(const char* metafileName) {
  if (!isBuiltInName(metafileName)) ZEVP_DisplayValidationMessage(ZEVPV01E, metafileName);
}

}  // namespace zevp

void* ZEVP_OpenMetaFile(DPAB* anchor, const char* metafileName, int validate) {
  if (metafileName == nullptr || *metafileName == '\0') return nullptr;
  if (metafileName[0] == '&') {
    MFRA* area = ZEVP_ConstructMemoryMetafile(anchor, metafileName);
    MetafileHandle* handle = area != nullptr ? newHandle(nullptr, area, true) : nullptr;
    // Reached with an area when only the handle failed, and with null when the area failed; the
    // release accepts both.
    if (handle == nullptr) ZEVP_FreeRequestArea(area);
    return handle;
  }
  if (std::FILE* file = zevp::OpenLocalMetafile(anchor, metafileName, validate)) {
    MetafileHandle* handle = newHandle(file, nullptr, false);
    if (handle == nullptr) std::fclose(file);
    return handle;
  }
  // The exchange is looked at only after the local open failed, so a local file wins over one of
  // the same name on the metafile server.
  MFRA* exchange = anchor != nullptr ? anchor->metafileExchange.load() : nullptr;
  if (exchange != nullptr && !validate && zevp::FetchMetafile(anchor, exchange, metafileName)) {
    MetafileHandle* handle = newHandle(nullptr, exchange, false);
    // FetchMetafile left the area's lock held, and without a handle no close will follow. The
    // records are dropped and the lock released here, or the next fetch would wait for good.
    if (handle == nullptr) {
      ZEVP_FreeMetafileRecords(&exchange->Records);
      BSV1_ReleaseLock(&exchange->Lock);
    }
    return handle;
  }
  zevp::ReportMetafileNotFound(metafileName);
  return nullptr;
}

char* ZEVP_ReadMetaFile(DPAB* /*anchor*/, void* handle, char* buffer, int32_t size) {
  if (handle == nullptr || buffer == nullptr || size < 2) return nullptr;
  auto* metafile = static_cast<MetafileHandle*>(handle);
  if (metafile->stream != nullptr) return zevp::ReadMetafileLine(metafile->stream, buffer, size);
  return readRecord(metafile, buffer, size);
}

int ZEVP_CloseMetaFile(DPAB* /*anchor*/, void* handle) {
  if (handle == nullptr) return 0;
  auto* metafile = static_cast<MetafileHandle*>(handle);
  int result = 0;
  if (metafile->stream != nullptr) {
    result = std::fclose(metafile->stream);
  } else {
    ZEVP_FreeMetafileRecords(&metafile->area->Records);
    releaseArea(metafile);
    if (metafile->ownArea) ZEVP_FreeRequestArea(metafile->area);
  }
  ZEV0_FreeStorage(&metafile);
  return result;
}
