// Upper-casing and the characters allowed in names.
#include <cctype>
#include <cstring>
#include <string>

#include "trc1.h"
#include "zev/shown_text.h"
#include "zev0/storage.h"
#include "zev0/text.h"

TRC_UNIT();

namespace {

// toupper is undefined for negative values other than EOF, so each char passes through unsigned
// char first.
void upperCase(char* text) {
  for (; *text != '\0'; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

bool isNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '*' || c == '-';
}

}  // namespace

// With copyFlag 0 the caller's own text is changed and returned. Otherwise the text stays as it is
// and the result is a new block, which the caller releases with ZEV0_FreeStorage.
char* ZEV0_ConvertStringToUpper(char* string, int copyFlag) {
  if (string == nullptr) {
    TRC(TRC_ERROR, "***** Input is NULL string");
    return nullptr;
  }
  if (copyFlag == 0) {
    upperCase(string);
    return string;
  }
  // The added 1 counts the NUL, so memcpy carries the terminator along.
  size_t size = std::strlen(string) + 1;
  auto* copy = static_cast<char*>(ZEV0_GetStorage(static_cast<int32_t>(size)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, string, size);
  upperCase(copy);
  return copy;
}

// Works in place and keeps the length: "a.b c" becomes "a_b_c".
void ZEV0_SubValidNameCharacter(char* name) {
  if (name == nullptr) return;
  for (; *name != '\0'; ++name) {
    if (isNameCharacter(*name)) continue;
    TRC(TRC_UNIT_DETAIL, "Invalid name character %c replaced by _", *name);
    *name = '_';
  }
}

namespace zev0 {

bool HoldsControlBytes(const std::string& text) {
  for (char c : text)
    if (zev::IsControlByte(static_cast<unsigned char>(c))) return true;
  return false;
}

}  // namespace zev0
