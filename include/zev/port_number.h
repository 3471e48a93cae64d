// The port that a setting's text names, read the same way by every program that takes
// one: decimal digits only, 1 to 65535. A setting that is unset or empty is as though
// it were not there: the program's standard port. Header only: the daemons and the
// client library that link nothing but the system's libraries share it.
#pragma once

#include <string>

#include "zev/setting_text.h"
#include "zev/shown_text.h"

namespace zev {

// The port; 0 for any other text (empty, a sign, a blank, a letter, out of range).
inline int PortNumberFrom(const char* text) {
  long port = 0;
  for (const char* digit = text; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return 0;
    port = port * 10 + (*digit - '0');
    if (port > 65535) return 0;
  }
  return static_cast<int>(port);
}

// The port of a setting: `standard` when it is not given, else the port its text
// names, 0 when it names none.
inline int PortSettingFrom(const char* text, int standard) {
  return SettingGiven(text) ? PortNumberFrom(text) : standard;
}

// Why a setting that names no port cannot be used, naming it and its value (cut, and
// with its control bytes shown, as it may be anything).
inline std::string NoPortReason(const std::string& setting, const char* text) {
  return setting + " <" + ShownSetting(text) + "> names no port (1 to 65535)";
}

}  // namespace zev
