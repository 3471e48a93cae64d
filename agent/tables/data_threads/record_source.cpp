/*
 * Shortens a record's source name to a fixed, zero-filled field, cutting the domain first and then
 * any excess length.
 */
#include "record_source.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "trc1.h"

TRC_UNIT();

namespace {

constexpr size_t kMaxSourceName = kRecordSourceNameSize - 1;

bool isDottedAddress(const std::string& name) {
  in_addr address;
  return inet_pton(AF_INET, name.c_str(), &address) == 1;
}

}  // namespace

void recordSourceName(const char* name, size_t length, char (&sourceName)[kRecordSourceNameSize]) {
  std::string source(name, strnlen(name, length));
  // Without a dot, find gives npos, which min turns into the size, so nothing is erased.
  if (!isDottedAddress(source)) source.erase(std::min(source.find('.'), source.size()));
  if (source.size() > kMaxSourceName) {
    TRC(TRC_ERROR, "Warning: SourceName <%s> length=%d > max length=%d -> truncating", source.c_str(),
        static_cast<int>(source.size()), static_cast<int>(kMaxSourceName));
    // A name of 40 characters loses its first 8.
    source.erase(0, source.size() - kMaxSourceName);
    TRC(TRC_ERROR, "Warning: SourceName now equals <%s>", source.c_str());
  }
  // At most 32 of the 33 bytes are copied over, so the zero fill also ends the name.
  std::memset(sourceName, 0, sizeof sourceName);
  std::memcpy(sourceName, source.data(), source.size());
}
