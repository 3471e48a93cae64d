// How every program of the system reads a setting from its environment: one that is
// set but empty is as though it were unset, so that the program takes its default,
// as it does for the ports. A few settings whose empty value says something of its own
// (no domain, an empty password) read it through the one that keeps it. Header only,
// like port_number.h: the daemons and the client library that link nothing but the
// system's libraries share it.
#pragma once

#include <cstdlib>

namespace zev {

// Whether a setting holds a text at all.
inline bool SettingGiven(const char* text) { return text != nullptr && text[0] != '\0'; }

// The setting's text, or null when it is unset or empty.
inline const char* SettingText(const char* name) {
  const char* text = name != nullptr ? std::getenv(name) : nullptr;
  return SettingGiven(text) ? text : nullptr;
}

// The setting's text as it stands, empty too; null when it is unset.
inline const char* SettingTextKeepingEmpty(const char* name) { return name != nullptr ? std::getenv(name) : nullptr; }

}  // namespace zev
