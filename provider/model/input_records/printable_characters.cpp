/*
 * Scans the bytes once, blanking line breaks in place, and makes a hexadecimal copy only when some
 * byte cannot be shown.
 */
#include "printable_characters.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "zev0/storage.h"

char* ZEVP_ConvertToPrintableCharacters(char* bytes, int32_t* length) {
  if (bytes == nullptr || length == nullptr || *length < 0) return bytes;
  bool printable = true;
  for (int32_t i = 0; i < *length; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n' || c == '\r') bytes[i] = ' ', c = ' ';
    // The scan goes on after such a byte, so later line breaks are blanked too: 01 0A becomes
    // "0120", with *length going from 2 to 5.
    if (!std::isalnum(c) && !std::ispunct(c) && c != ' ') printable = false;
  }
  if (printable) return bytes;
  // Keeps 2 x length + 1 within 32 bits.
  if (*length > (INT32_MAX - 1) / 2) return nullptr;
  int32_t hexLength = 2 * *length + 1;
  auto* hex = static_cast<char*>(ZEV0_GetStorage(hexLength));
  if (hex == nullptr) return nullptr;
  for (int32_t i = 0; i < *length; ++i)
    std::snprintf(hex + 2 * i, 3, "%02X", static_cast<unsigned char>(bytes[i]));
  hex[hexLength - 1] = '\0';
  *length = hexLength;
  return hex;
}
