/*
 * Turns a metafile into a readable text file beside it. The entry point starts a data provider for
 * its anchor, which supplies the metafile directory and is passed to the file routines, and takes
 * it down again afterwards. Records are read one by one: those before the //SNMP or //PLOVEN
 * marker are dropped, the marker opens the text file and is written in plain form, and each later
 * record is deciphered in place before it is written. The Unpack structure carries the names, the
 * open file and the marker state from record to record.
 */
#include "zevp/metafile_unpack.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dp_anchor.h"
#include "dp_shutdown.h"
#include "metafile_io.h"
#include "metafile_record_size.h"
#include "trc1.h"
#include "validation_messages.h"
#include "zev0/hostnames.h"
#include "zev0/scrambler.h"
#include "zev0/storage.h"
#include "zev0/text.h"

TRC_UNIT();

namespace {

// The text file beside the metafile: its extension becomes "txt", or "out" for a
// metafile that is a "txt" file already.
std::string textFileName(std::string name) {
  size_t slash = name.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = name.rfind('.');
  // A dot in a directory name or at the start of the file name is no extension: "/a.b/m" becomes
  // "/a.b/m.txt" and "/d/.m" becomes "/d/.m.txt", while "/d/m.mdl" becomes "/d/m.txt".
  if (dot == std::string::npos || dot <= base) return name + ".txt";
  std::string extension = name.substr(dot + 1);
  name.resize(dot + 1);
  return name + (extension == "txt" || extension == "TXT" ? "out" : "txt");
}

// A name the caller gave relative to the current directory ("./m.mdl") is taken
// from the metafile directory instead.
std::string outputBaseName(const std::string& given, const char* metaPath) {
  if (given.empty() || given[0] != '.') return given;
  // Skips everything up to the first letter or digit, so "./m.mdl" and "../m.mdl" both leave
  // "m.mdl". No separator is put between the two parts, so the directory must end with its own
  // slash.
  size_t start = 1;
  while (start < given.size() && !std::isalnum(static_cast<unsigned char>(given[start]))) ++start;
  return std::string(metaPath != nullptr ? metaPath : "") + given.substr(start);
}

struct Unpack {
  DPAB* anchor = nullptr;
  std::string metafileName;
  std::string outputName;
  std::FILE* output = nullptr;
  bool markerSeen = false;
};

// Writes one record; opens the text file at the first marker. False when the
// text file cannot be opened.
bool unpackRecord(Unpack& unpack, char* record, int32_t position) {
  if (unpack.markerSeen) {
    // The second argument is the record's length times its position, counted from 0 over all
    // records read, including the marker and those dropped before it. A record of 80 characters at
    // position 2 gives 160. The product is formed in 64 bits, so that it cannot overflow before it
    // is narrowed.
    ZEV0_DecipherMetaRecord(record, static_cast<int32_t>(static_cast<int64_t>(std::strlen(record)) * position));
  } else {
    std::string marked = record;
    if (marked.compare(0, 6, "//SNMP") == 0) {
      if (marked.find(" TEXT") == std::string::npos) {
        // The whole line is replaced, not extended: the new text takes 12 characters and its end
        // byte, which fits the 16 allowed, and whatever else stood on the marker line is gone.
        std::snprintf(record, 16, "%s%s\n", "//SNMP", " TEXT");
        TRC(TRC_DETAIL, "TEXT keyword inserted");
      }
    } else if (marked.compare(0, 8, "//PLOVEN") != 0) {
      return true;  // records before the marker are not written
    }
    unpack.markerSeen = true;
    // Up to here outputName is the metafile's own name; from here on it is the text file's, which
    // the later messages show.
    unpack.outputName = textFileName(unpack.outputName);
    TRC(TRC_DETAIL, "Unpack metafile file name %s", unpack.outputName.c_str());
    unpack.output = std::fopen(unpack.outputName.c_str(), "we");
    if (unpack.output == nullptr) {
      TRC(TRC_ERROR, "***** Text Metafile %s open failed. Errno %s", unpack.outputName.c_str(), std::strerror(errno));
      return false;
    }
  }
  std::fputs(record, unpack.output);
  return true;
}

int unpackFile(DPAB* anchor, const char* metafileName) {
  int32_t recordSize = ZEVP_MetaRecordSize();
  Unpack unpack;
  unpack.anchor = anchor;
  unpack.metafileName = metafileName;
  if (ZEV0_IsThisFullyQualifiedName(metafileName)) {
    unpack.outputName = outputBaseName(metafileName, anchor->metafileDirectory);
  } else {
    char* qualified = ZEV0_ConstructFullyQualifiedName(anchor->metafileDirectory, metafileName);
    // The qualified name is storage to be freed here; both strings take their copy before it goes.
    if (qualified == nullptr) return -1;
    unpack.metafileName = qualified;
    unpack.outputName = qualified;
    ZEV0_FreeStorage(&qualified);
  }
  void* metafile = ZEVP_OpenMetaFile(anchor, unpack.metafileName.c_str(), 0);
  if (metafile == nullptr) return -1;

  // Room for the marker's line with TEXT inserted, whatever the record size.
  std::vector<char> record(static_cast<size_t>(recordSize) + 16);
  int result = 0;
  for (int32_t position = 0; ZEVP_ReadMetaFile(anchor, metafile, record.data(), recordSize) != nullptr; ++position) {
    if (!unpackRecord(unpack, record.data(), position)) {
      result = -1;
      break;
    }
  }
  ZEVP_CloseMetaFile(anchor, metafile);
  // The output is null when no marker was met or the text file could not be opened; then there is
  // nothing to close and no success message.
  if (unpack.output != nullptr) {
    // Written records may still sit in the stream's buffer, so a full disk can show up only at the
    // close. Success is therefore reported after it.
    if (std::fclose(unpack.output) != 0) {
      TRC(TRC_ERROR, "***** Text Metafile %s not written. Errno %s", unpack.outputName.c_str(), std::strerror(errno));
      return -1;
    }
    ZEVP_DisplayValidationMessage(ZEVPV94I, unpack.outputName.c_str());
  }
  return result;
}

}  // namespace

int ZEVP_UnpackMetafileToText(const char* metafileName) {
  if (metafileName == nullptr || *metafileName == '\0') {
    ZEVP_DisplayValidationMessage(ZEVPV22E, nullptr);
    ZEVP_DisplayValidationMessage(ZEVPV95E, nullptr);
    return -1;
  }
  DPAB* anchor = ZEVP_StartupInitialization();
  if (anchor == nullptr) {
    ZEVP_DisplayValidationMessage(ZEVPV21E, nullptr);
    ZEVP_DisplayValidationMessage(ZEVPV95E, nullptr);
    return -1;
  }
  int result = unpackFile(anchor, metafileName);
  if (result != 0) ZEVP_DisplayValidationMessage(ZEVPV95E, nullptr);
  // The order matters: the clean-up tells the threads to end and waits for them, and the release
  // frees the anchor only when none is left running. The anchor must not be used after these two
  // calls.
  ZEVP_ShutdownCleanUp(anchor, 1);
  ZEVP_ReleaseGlobalResources(anchor);
  std::fflush(stdout);
  return result;
}
