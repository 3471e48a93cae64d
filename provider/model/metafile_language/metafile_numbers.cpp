/*
 * Turns metafile text into 32-bit integers, working in a wider type first so that the range can be
 * checked before the value is narrowed.
 */
#include "metafile_numbers.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zevp {

int32_t DecimalValue(const char* text, bool* hasDigits) {
  if (hasDigits != nullptr) *hasDigits = false;
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  // Gathered as a negative number, whose range is one larger.
  int64_t value = 0;
  constexpr int64_t kBeyond = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    if (hasDigits != nullptr) *hasDigits = true;
    // Digits stop counting once the value reaches the limit, so the 64-bit value cannot overflow
    // however long the number is. 99999999999 stops at -9999999999, is held to -2147483648 and,
    // negated, gives 2147483647.
    if (value > -kBeyond) value = value * 10 - (*text - '0');
  }
  if (value < -kBeyond) value = -kBeyond;
  if (!negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

int32_t RealValue(const char* text) {
  if (text == nullptr) return 0;
  double value = std::strtod(text, nullptr);
  if (std::isnan(value)) return 0;
  // The range is checked before the cast because converting a double that does not fit is
  // undefined. 12.9 gives 12 and -3.7 gives -3.
  if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

}  // namespace zevp
