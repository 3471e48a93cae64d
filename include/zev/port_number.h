// The port that a setting's text names, read the same way by every program that takes
// one: decimal digits only, 1 to 65535. Header only: the daemons that link nothing but
// the system's libraries share it.
#pragma once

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

}  // namespace zev
