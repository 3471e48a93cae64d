/*
 * Splits, unquotes, upper-cases and copies text. The helpers share no state, and NewStorageText
 * alone returns storage that the caller must free.
 */
#include "metafile_text.h"

#include <cctype>
#include <cstring>

#include "zev0/storage.h"

namespace zevp {

std::string QuotedText(const std::string& text, size_t open) {
  // Searching for text[open] lets the other kind of quote stand inside: "it's" gives it's. open
  // must be the index of an existing character.
  size_t close = text.find(text[open], open + 1);
  return text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

std::string UpperCased(std::string text) {
  // toupper is undefined for negative values, which a plain char above 127 may have, hence the
  // cast.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t position = 0;
  while (true) {
    position = text.find_first_not_of(' ', position);
    if (position == std::string::npos) break;
    size_t end = text.find(' ', position);
    words.push_back(text.substr(position, end == std::string::npos ? std::string::npos : end - position));
    // After the last word this is npos, from which the next search finds nothing, so the loop
    // ends.
    position = end;
  }
  return words;
}

bool BeginsWithUpper(const std::string& text, const char* prefix) {
  size_t length = std::strlen(prefix);
  // Just the text is upper-cased, so a prefix with lower-case letters never matches.
  return text.size() >= length && UpperCased(text.substr(0, length)) == prefix;
}

char* NewStorageText(const std::string& text) {
  auto* copy = static_cast<char*>(ZEV0_GetStorage(static_cast<int32_t>(text.size()) + 1));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace zevp
