/*
 * Writes and reads back what the next comparison needs: a line per attribute group with version,
 * name, checksum and text, then one help line. Reading splits lines at blanks and stops with 1 at
 * the first damaged line; groups read before it stay in the result. The help line must come last,
 * because reading ends there.
 */
#include "definition_work_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "field_walk.h"
#include "trc1.h"
#include "zev0/text.h"

TRC_UNIT();

namespace {

constexpr std::string_view kHelpMark = "@HELP";

// A decimal checksum of at most 16 bits.
bool takeChecksum(std::string_view token, uint16_t* checksum) {
  // Five digits keep the value below 100000, so strtoul() cannot overflow; 65535 passes and 65536
  // is refused.
  if (token.empty() || token.size() > 5 || token.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  unsigned long value = std::strtoul(std::string(token).c_str(), nullptr, 10);
  if (value > UINT16_MAX) return false;
  *checksum = static_cast<uint16_t>(value);
  return true;
}

// The text between "<" and ">", each taken off when it is there.
std::string_view recordedText(std::string_view token) {
  if (!token.empty() && token.front() == '<') token.remove_prefix(1);
  if (!token.empty() && token.back() == '>') token.remove_suffix(1);
  return token;
}

int readHelpLine(std::string_view mark, std::string_view rest, const char* fileName, recordedDefinition* recorded) {
  if (mark != kHelpMark) {
    TRC(TRC_ERROR, "Error: @HELP token missing from workfile <%s>", fileName);
    return 1;
  }
  std::string_view checksum;
  if (!nextBlankToken(&rest, &checksum) || !takeChecksum(checksum, &recorded->helpChecksum)) {
    TRC(TRC_ERROR, "Error: Help checksum token missing from workfile <%s>", fileName);
    return 1;
  }
  // Set only after the checksum was read; the help text behind it is not looked at, since the
  // checksum stands for it.
  recorded->helpLine = true;
  return 0;
}

int readGroupLine(std::string_view version, std::string_view rest, const char* fileName, int maxGroups,
                  recordedDefinition* recorded) {
  if (version.size() > recordedDefinition::kMaxVersion) {
    TRC(TRC_ERROR, "Error: version token missing from workfile <%s>", fileName);
    return 1;
  }
  checksumInfo record;
  std::string_view group, checksum, text;
  if (!nextBlankToken(&rest, &group) || !setChecksumGroup(&record, group)) {
    TRC(TRC_ERROR, "Error: attrGroup token missing from workfile <%s>", fileName);
    return 1;
  }
  if (!nextBlankToken(&rest, &checksum) || !takeChecksum(checksum, &record.checksum)) {
    TRC(TRC_ERROR, "Error: checksum token missing from workfile <%s>", fileName);
    return 1;
  }
  if (!nextBlankToken(&rest, &text)) {
    TRC(TRC_ERROR, "Error: registration string token missing from workfile <%s>", fileName);
    return 1;
  }
  // Copied only when the line has all its tokens. Each good group line writes it again, so the
  // last one's version stands, and a line beyond maxGroups sets it too.
  std::memcpy(recorded->version, version.data(), version.size());
  recorded->version[version.size()] = '\0';
  if (static_cast<int>(recorded->groups.size()) >= maxGroups) {
    ++recorded->groupsBeyond;
    return 0;
  }
  takeRecordedText(&record, recordedText(text));
  recorded->groups.push_back(std::move(record));
  return 0;
}

// One line of the file, as "Writing <%s>" traces it.
bool writeLine(std::FILE* file, const std::string& line) {
  TRC(TRC_DETAIL, "Writing <%s>", line.c_str());
  int wrote = std::fputs(line.c_str(), file);
  if (wrote >= 0) return true;
  TRC(TRC_ERROR, "Error: errno=%d wrote=%d writing <%s>", errno, wrote, line.c_str());
  return false;
}

// The text keeps its "$" marks, so that reading can count their positions again, while the
// checksum beside it was made without them.
std::string groupLine(const char* version, const checksumInfo& group) {
  return std::string(version) + " " + group.attrGroup + " " + std::to_string(group.checksum) + " <" + group.attrInfo +
         ">\n";
}

// compareWithWorkFile() computes the new help checksum over the whole help text in the same way; a
// change to one needs the other.
std::string helpLine(const std::string& helpInfo) {
  uint16_t checksum = ZEV0_ComputeCheckSum(helpInfo.data(), static_cast<int32_t>(helpInfo.size()));
  return std::string(kHelpMark) + " " + std::to_string(checksum) + " <" + helpInfo + ">\n";
}

}  // namespace

int readDefinitionWorkFile(std::FILE* file, const char* fileName, int maxGroups, recordedDefinition* recorded) {
  char* buffer = nullptr;
  size_t capacity = 0;
  int result = 0;
  ssize_t read;
  // getline() reuses and may move the buffer, so the views into it hold for one round only; what
  // is kept is copied into the record.
  while (result == 0 && (read = getline(&buffer, &capacity, file)) >= 0) {
    std::string_view line(buffer, static_cast<size_t>(read));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    std::string_view first;
    // A blank line (a hand-written file) holds nothing to compare.
    if (!nextBlankToken(&line, &first)) continue;
    // A line that holds the mark anywhere is taken for the help line; one that does not
    // begin with it is a damaged file.
    if (std::string_view(buffer, static_cast<size_t>(read)).find(kHelpMark) != std::string_view::npos) {
      TRC(TRC_DETAIL, "HelpText record<%.*s>", static_cast<int>(read), buffer);
      result = readHelpLine(first, line, fileName, recorded);
      // Leaving here also keeps further lines of a help text with line breaks from being read as
      // group lines.
      break;
    }
    result = readGroupLine(first, line, fileName, maxGroups, recorded);
  }
  std::free(buffer);
  return result;
}

int writeDefinitionWorkFile(const char* fileName, const char* version, const checksumInfo* groups, int groupCount,
                            const std::string& helpInfo) {
  TRC(TRC_DETAIL, "Saving into file <%s> version <%s>", fileName, version);
  // Opening empties the old file, so the recorded version must have been read before.
  std::FILE* file = std::fopen(fileName, "we");
  if (file == nullptr) {
    TRC(TRC_ERROR, "Error: Unable to open %s file.", fileName);
    return 1;
  }
  bool written = true;
  for (int i = 0; i < groupCount && written; ++i) written = writeLine(file, groupLine(version, groups[i]));
  if (written) written = writeLine(file, helpLine(helpInfo));
  // fclose() writes out what is still buffered, so a full disk may show only here. It stands first
  // in the test so that the file is closed after a failed write too.
  if (std::fclose(file) != 0 && written) {
    TRC(TRC_ERROR, "Error: errno=%d closing %s file.", errno, fileName);
    written = false;
  }
  return written ? 0 : 1;
}
