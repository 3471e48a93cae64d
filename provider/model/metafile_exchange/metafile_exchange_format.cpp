/*
 * Builds and reads the text of metafile requests and replies, and takes the exchange's port and
 * transport from their settings. A reply arrives in pieces of any size: add collects them,
 * nextLine cuts off finished lines, and parse reads these as status, record count and records. The
 * reader leaves Incomplete once and never returns to it, so each reply needs a reader of its own.
 */
#include "metafile_exchange_format.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "trc1.h"
#include "zev/setting_word.h"
#include "zev/shown_text.h"
#include "zev0/env.h"
#include "zev0/port_settings.h"
#include "zev0/text.h"

TRC_UNIT();

namespace {

constexpr char kRequestWord[] = "GETMETA";
// Far above any metafile: a reply that grows past it is not one.
constexpr size_t kReplyMax = 16 * 1024 * 1024;

// A whole decimal number between blanks; false for anything else.
bool decimalLine(const std::string& line, int32_t* value) {
  const char* text = line.c_str();
  char* end = nullptr;
  errno = 0;
  long number = std::strtol(text, &end, 10);
  // No digits, as in a blank line, leave end at text; errno catches what overflows a long. "12 "
  // gives 12, "12 x" is refused below.
  if (end == text || errno != 0 || number < INT32_MIN || number > INT32_MAX) return false;
  while (*end == ' ') ++end;
  if (*end != '\0') return false;
  *value = static_cast<int32_t>(number);
  return true;
}

}  // namespace

namespace zevp {

zev0::PortSetting MetafilePortSetting() {
  return zev0::ReadOffsetPortSetting("ZEVP_META_SERVER_PORT", kDefaultMetafilePort);
}

uint16_t MetafilePort() {
  zev0::PortSetting setting = MetafilePortSetting();
  if (setting.port != 0) return setting.port;
  // Refused at the start (ZEVP_StartRefusal); read all the same, the standard port.
  TRC(TRC_ERROR, "*****Warning: %s, %d taken", setting.refusal.c_str(), kDefaultMetafilePort);
  return kDefaultMetafilePort;
}

char MetafileTransportLetter() {
  return zev::SettingWordLetter(ZEV0_GetEnv("ZEVP_META_TRANSPORT", nullptr)) == 'R' ? 'R' : 'I';
}

std::string MetafileTransportRefusal() {
  const char* value = ZEV0_GetEnv("ZEVP_META_TRANSPORT", nullptr);
  const char letter = zev::SettingWordLetter(value);
  if (letter == '\0' || letter == 'I' || letter == 'R') return std::string();
  return zev::NoWordReason("ZEVP_META_TRANSPORT", value, "metafile transport", "leave it unset, or set I (TCP/IP)");
}

std::string MetafileRequest(const char* metafileName) {
  std::string request = std::string(kRequestWord) + " " + metafileName;
  // The word and its blank take 8 bytes, which leaves 247 for the name.
  if (request.size() > kMetafileRequestMax) {
    TRC(TRC_ERROR, "*** metafile name %s too long for a metafile request, not sent", metafileName);
    return std::string();
  }
  return request;
}

bool ParseMetafileRequest(const std::string& request, std::string* metafileName) {
  size_t first = request.find_first_not_of(' ');
  // Without a blank after the word firstEnd is npos, and substr then takes the rest of the
  // request.
  size_t firstEnd = request.find(' ', first);
  std::string word = first == std::string::npos ? std::string() : request.substr(first, firstEnd - first);
  if (word != kRequestWord) {
    TRC(TRC_ERROR, "*** Invalid metafile request received. Discarded. %s", zev::ShownText(request).c_str());
    return false;
  }
  // Only the first word after GETMETA counts: "GETMETA  ABC X" asks for ABC.
  size_t name = request.find_first_not_of(' ', firstEnd);
  if (firstEnd == std::string::npos || name == std::string::npos) {
    TRC(TRC_ERROR, "*** No metafile name found in GETMETA request. Discarded");
    return false;
  }
  *metafileName = request.substr(name, request.find(' ', name) - name);
  return true;
}

MetafileReplyReader::State MetafileReplyReader::add(const char* bytes, size_t length) {
  if (state_ != State::Incomplete) return state_;
  // Counts the bytes of the whole reply, since pending_ shrinks as lines are taken.
  received_ += length;
  if (received_ > kReplyMax) {
    TRC(TRC_ERROR, "*** metafile reply longer than %zu bytes, refused", kReplyMax);
    state_ = State::Invalid;
    return state_;
  }
  pending_.append(bytes, length);
  parse();
  return state_;
}

// The next non-empty line; false while none has ended yet.
bool MetafileReplyReader::nextLine(std::string* line) {
  for (;;) {
    size_t end = pending_.find('\n');
    if (end == std::string::npos) return false;
    *line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    // Empty lines are skipped everywhere, so an empty record would not count towards expected_.
    if (!line->empty()) return true;
  }
}

void MetafileReplyReader::parse() {
  std::string line;
  while (state_ == State::Incomplete && nextLine(&line)) {
    ++lines_;
    if (lines_ == 1) {
      // A status other than 0 ends the reply at its first line: "1 \n" is Complete with no
      // records.
      if (!decimalLine(line, &status_)) state_ = State::Invalid;
      else if (status_ != 0) state_ = State::Complete;
    } else if (lines_ == 2) {
      bool counted = decimalLine(line, &expected_);
      if (!counted || expected_ <= 0) {
        TRC(TRC_ERROR, "*** Invalid record count received. Assume file not found");
        state_ = State::Invalid;
        // A readable count of 0 or less ends the reply, so the connection can serve on. After an
        // unreadable one over_ stays false, and the client drops the connection.
        over_ = counted;
      }
    } else {
      records_.push_back(line);
      // expected_ is above 0 here, so the cast is exact. "0 \n2 \nA\nB\n" completes at B; later
      // bytes stay in pending_ unread.
      if (records_.size() == static_cast<size_t>(expected_)) state_ = State::Complete;
    }
  }
  if (state_ == State::Complete) over_ = true;
}

}  // namespace zevp
