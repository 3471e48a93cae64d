/*
 * Builds the process's anchor from environment settings and resolves the data provider's address.
 * EnsureAnchor builds only while DPAA is null; a failed build puts it back to null, so the next
 * call tries again with the settings of that moment. The trace is opened first, so that later
 * steps can say why they failed. The address lookup is also an entry of its own, usable after the
 * build.
 */
#include "anchor.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api_trace.h"
#include "records.h"
#include "status_codes.h"
#include "zev/port_number.h"
#include "zev/setting_text.h"
#include "zev/setting_word.h"

// Null until a build starts, and set already while the build runs, so a non-null value during
// BuildAnchor does not yet mean a finished anchor.
APIanchor* DPAA = nullptr;
// Switched on by a setting that starts with Y; a build that fails afterwards does not switch it
// off again.
int BypassInputValidation = 0;
// The insert for a status message, such as the host that could not be resolved. It is emptied when
// a build starts.
char Common_SubText[80];
char NameString[256];

namespace {

constexpr int kDefaultWait = 30;
constexpr int kDefaultPort = 7600;

// A variable's decimal value when that is 1 to `highest`, else `fallback`.
int SettingOr(const char* variable, int fallback, int highest) {
  const char* value = zev::SettingText(variable);
  if (value == nullptr) return fallback;
  long number = std::strtol(value, nullptr, 10);
  return number >= 1 && number <= highest ? static_cast<int>(number) : fallback;
}

// Gives '\0' for an unset or empty variable. The cast to unsigned char is needed because toupper
// is undefined for negative char values.
char FirstLetterOf(const char* variable) {
  const char* value = zev::SettingText(variable);
  return value == nullptr ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
}

// ZEVP_API_VERBOSE: 'Y' or 'N' first switches the trace on or off; a file named after
// '>' (or '=') takes it, else standard output does.
void TakeVerboseSetting(APIanchor* anchor) {
  const char* value = zev::SettingText("ZEVP_API_VERBOSE");
  if (value == nullptr) return;
  char first = FirstLetterOf("ZEVP_API_VERBOSE");
  // Any other first letter leaves the flag at the 0 that calloc gave it.
  if (first == 'Y') anchor->verbose = 1;
  if (first == 'N') anchor->verbose = 0;
  // '>' is looked for first, so '=' marks the name only in a value without any '>'.
  const char* mark = std::strchr(value, '>');
  if (mark == nullptr) mark = std::strchr(value, '=');
  if (mark == nullptr) {
    anchor->trace = stdout;
  } else {
    const char* name = mark + 1;
    while (*name == ' ' || *name == '>' || *name == '=') ++name;
    // "Y > api.log" skips the blank and opens ./api.log; a name that holds a slash is used as it
    // stands.
    std::string path = std::strchr(name, '/') != nullptr ? std::string(name) : "./" + std::string(name);
    // An existing file is emptied. If the open fails, the stream stays null and the trace writes
    // nothing, but the build goes on.
    anchor->trace = std::fopen(path.c_str(), "we");
  }
  if (anchor->verbose != 0 && anchor->trace != nullptr)
    std::fprintf(anchor->trace, "\n%08X ***** ZEVP API Verbose Output *****\n",
                 static_cast<unsigned>(std::time(nullptr)));
}

void ReleaseAnchor(APIanchor* anchor) {
  // stdout belongs to the whole process, so only a file opened here is closed.
  if (anchor->trace != nullptr && anchor->trace != stdout) std::fclose(anchor->trace);
  std::free(anchor);
}

// The transport of ZEVP_API_TRANSPORT's word: 'I' (also unset) or 'R'; '\0' (traced) for
// a word that is neither, which taken for 'I' would hide a mistyped setting.
char TransportSetting() {
  const char* value = zev::SettingText("ZEVP_API_TRANSPORT");
  const char letter = zev::SettingWordLetter(value);
  if (letter == '\0') return 'I';
  if (letter == 'I' || letter == 'R') return letter;
  zevpapi::TraceStep("anchor", "%s",
                     zev::NoWordReason("ZEVP_API_TRANSPORT", value, "transport", "leave it unset, or set I (TCP/IP)")
                         .c_str());
  return '\0';
}

// The zeroed block gives every field a defined start. Transport 'I' needs an address to succeed,
// 'R' succeeds without one, and '\0' fails the build once the remaining settings are read.
int BuildAnchor() {
  Common_SubText[0] = '\0';
  auto* anchor = static_cast<APIanchor*>(std::calloc(1, sizeof(APIanchor)));
  if (anchor == nullptr) return zevpapi::kNoAnchorStorage;
  TakeVerboseSetting(anchor);
  // In place while it is built, so that the trace it opened says why it cannot be had.
  DPAA = anchor;
  if (FirstLetterOf("ZEVP_API_BYPASS_VAL") == 'Y') BypassInputValidation = 1;
  anchor->transport = TransportSetting();
  anchor->requestWait = SettingOr("ZEVP_API_REQUEST_WAIT", kDefaultWait, INT_MAX);
  anchor->commandWait = SettingOr("ZEVP_CONSOLE_COMMAND_WAIT", kDefaultWait, INT_MAX);
  int status = anchor->transport == '\0' ? zevpapi::kStartupConfigurationError : zevpapi::kSuccess;
  if (anchor->transport == 'I') {
    ZEVP_APIU_InitWinSock();
    status = ZEVP_GetAPIdpAddr(reinterpret_cast<sockaddr*>(&anchor->dpAddress));
  }
  if (status != zevpapi::kSuccess) {
    // Cleared before the release, so that no trace line can reach the freed anchor or its closed
    // stream.
    DPAA = nullptr;
    ReleaseAnchor(anchor);
    return status;
  }
  anchor->created = std::time(nullptr);
  return zevpapi::kSuccess;
}

}  // namespace

namespace zevpapi {

int EnsureAnchor() { return DPAA != nullptr ? kSuccess : BuildAnchor(); }

}  // namespace zevpapi

// The return value runs opposite to the status: 1 for success and 0 for failure, with the status
// itself stored only if a place is given.
extern "C" int ZEVP_InitializeAPIanchor(int* status) {
  int result = zevpapi::EnsureAnchor();
  if (status != nullptr) *status = result;
  return result == zevpapi::kSuccess ? 1 : 0;
}

// Sockets need no start-up call on this platform, so this does nothing.
extern "C" int ZEVP_APIU_InitWinSock(void) { return 0; }

// Writes a whole sockaddr_in, so the caller's area must hold one, and writes it only on success.
// Failures are traced if an anchor is in place.
extern "C" int ZEVP_GetAPIdpAddr(sockaddr* out) {
  if (out == nullptr) return zevpapi::kMissingParameter;
  // Another port than the one named would reach another program, or none.
  const char* portText = zev::SettingText("ZEVP_API_DPAPI_PORT");
  const int port = zev::PortSettingFrom(portText, kDefaultPort);
  // A port of 0 marks a setting that cannot be used; it is refused rather than replaced by the
  // default.
  if (port == 0) {
    zevpapi::TraceStep("anchor", "%s", zev::NoPortReason("ZEVP_API_DPAPI_PORT", portText).c_str());
    return zevpapi::kStartupConfigurationError;
  }
  const char* host = zev::SettingText("ZEVP_API_DPAPI_HOST");
  // Without a host setting the data provider is looked for on this machine, under its own name.
  if (host == nullptr || host[0] == '\0') {
    if (gethostname(NameString, sizeof NameString) != 0) NameString[0] = '\0';
    // gethostname need not terminate a name that it had to cut.
    NameString[sizeof NameString - 1] = '\0';
    host = NameString;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // The socket type only keeps the lookup from listing an address once per type. Just the first
  // address is taken from the result, so it serves TCP sessions as well.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
    // The message's insert holds a name cut to 79 characters.
    size_t length = strnlen(host, sizeof Common_SubText - 1);
    std::memcpy(Common_SubText, host, length);
    Common_SubText[length] = '\0';
    zevpapi::TraceStep("anchor", "host %s cannot be resolved", host);
    return zevpapi::kHostNotResolvable;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  std::memcpy(out, &address, sizeof address);
  return zevpapi::kSuccess;
}
