/*
 * Converts the input of a derived function to its result text, without touching attribute entries:
 * the caller reads the operand and stores the result. The text conversions give a string for
 * whatever they receive, with missing parts as 0 or an empty result, while UTCTimeStamp reports
 * failure by returning false. The functions share no state of their own.
 */
#include "derived_function_values.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "trc1.h"
#include "zev0/storage.h"
#include "zev0/timestamp.h"

TRC_UNIT();

namespace zevp {

namespace {

// The hexadecimal number of `digits` characters at offset, or -1 when the text
// does not hold them all.
int hexAt(const std::string& text, size_t offset, size_t digits) {
  if (text.size() < offset + digits) return -1;
  std::string part = text.substr(offset, digits);
  // strtol stops at the first character that is no hexadecimal digit, so "1G" gives 1 and "GG"
  // gives 0.
  return static_cast<int>(std::strtol(part.c_str(), nullptr, 16));
}

int orZero(int value) { return value < 0 ? 0 : value; }

}  // namespace

std::string PlovenTimeStampOf(const std::string& text) {
  char* stamp = ZEV0_StringToPlovenTime(text.c_str());
  std::string result = stamp != nullptr ? stamp : "";
  // The result already holds its own copy of the characters, so the storage can go back before the
  // return.
  ZEV0_FreeStorage(&stamp);
  return result;
}

std::string NetWareTimeText(const std::string& hex) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hourDifference = 0;
  char zone = ' ';
  // Each part is read only when the text reaches it: 8 characters for the date, 14 for the time of
  // day. "07E8030F0A1E00" gives 2024, 3, 15 and 10, 30, 0, shown as "2024/03/15 10:30:00".
  if (hex.size() > 7) {
    year = orZero(hexAt(hex, 0, 4));
    month = orZero(hexAt(hex, 4, 2));
    day = orZero(hexAt(hex, 6, 2));
  }
  if (hex.size() > 13) {
    hour = orZero(hexAt(hex, 8, 2));
    minute = orZero(hexAt(hex, 10, 2));
    second = orZero(hexAt(hex, 12, 2));
  }
  if (hex.size() > 16) {
    // Characters 14 and 15 are passed over. With a text of 17 characters only half of this pair is
    // there, hexAt gives -1 and the zone stays blank.
    int indicator = hexAt(hex, 16, 2);
    // A byte that is no printable character (a pair missing, or 00) is no zone.
    if (indicator > 0 && std::isprint(indicator)) zone = static_cast<char>(indicator);
    hourDifference = orZero(hexAt(hex, 18, 2));
  }
  char text[96];
  // A zone forces the time of day into the text even at midnight; the pairs 2B and 05 end it with
  // " +5".
  if (zone != ' ')
    std::snprintf(text, sizeof text, "%4.4d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d %c%d", year, month, day, hour, minute,
                  second, zone, hourDifference);
  else if (hour != 0 || minute != 0 || second != 0)
    std::snprintf(text, sizeof text, "%4.4d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d", year, month, day, hour, minute, second);
  else
    std::snprintf(text, sizeof text, "%4.4d/%2.2d/%2.2d", year, month, day);
  TRC(TRC_DETAIL, "Output NetWare Time %s Length %zu", text, std::strlen(text));
  return text;
}

bool UTCTimeStamp(const char* bytes, size_t size, bool localTime, std::string* stamp) {
  if (size != sizeof(int32_t)) {
    TRC(TRC_ERROR, "Input time integer size %zu invalid. Time integer size should be %zu", size, sizeof(int32_t));
    return false;
  }
  int32_t seconds;
  // Copied rather than read through a cast pointer, because the bytes need not be aligned for an
  // int32_t.
  std::memcpy(&seconds, bytes, sizeof seconds);
  time_t time = seconds;
  tm broken{};
  // The re-entrant forms: every source thread may convert at once.
  if ((localTime ? localtime_r(&time, &broken) : gmtime_r(&time, &broken)) == nullptr) {
    TRC(TRC_ERROR, "*****Error: time %d cannot be broken down", seconds);
    return false;
  }
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, hence three digits for the year and the + 1:
  // second 0 in GMT gives "0700101000000000", and the year 2024 starts with "124".
  std::snprintf(text, sizeof text, "%03d%02d%02d%02d%02d%02d000", broken.tm_year, broken.tm_mon + 1,
                broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec);
  *stamp = text;
  return true;
}

}  // namespace zevp
