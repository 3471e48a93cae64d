// A text from outside the process as a trace, a log row or a line on standard error may
// show it: each control byte (below 0x20, or 0x7F) as \xNN, so that no text moves the
// cursor or rewrites a terminal. Header only, like start_refusal.h: the daemons and the
// client library that link nothing but the system's libraries share it.
#pragma once

#include <cstdio>
#include <string>

namespace zev {

inline bool IsControlByte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

inline std::string ShownText(const std::string& text) {
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsControlByte(byte)) {
      shown += c;
      continue;
    }
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
  }
  return shown;
}

// A setting's value in a line that refuses it: cut, as it may be anything, and shown.
inline std::string ShownSetting(const char* text) {
  constexpr size_t kShownLength = 40;
  std::string value = text != nullptr ? text : "";
  if (value.size() > kShownLength) value = value.substr(0, kShownLength) + "...";
  return ShownText(value);
}

}  // namespace zev
