/*
 * Reads the console's settings and finds the data providers of one host over UDP.
 * ReadConsoleSettings has to run before the search if the environment is to count, as it fixes the
 * base port and the highest index. InitializeConsoleTransportInterface then opens the socket,
 * sends GETPORT to each console port and collects replies until the waiting budget is spent. Each
 * accepted reply becomes an entry of the found table, whose address later commands are sent to.
 * The socket stays open in the transport until its destructor closes it.
 */
#include "console_transport.h"

#include <arpa/inet.h>
#include <sys/select.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "reply_text.h"
#include "trc1.h"
#include "zev0/env.h"
#include "zev0/hostnames.h"
#include "zev0/port_settings.h"
#include "zev0/sockets.h"
#include "zev0/storage.h"
#include "zevp/console.h"
#include "zevp/network_code.h"
#include "zevp/transport_type.h"

TRC_UNIT();

namespace zevpcon {

namespace {

constexpr int kDefaultBasePort = 7700;
constexpr int kNoIPC = 4;
constexpr int kNotProcessed = 8;
constexpr int kReplyTooLong = 64;

// A number of the environment within [low, high], else the fallback.
long Setting(const char* name, long low, long high, long fallback) {
  const char* text = ZEV0_GetEnv(name, nullptr);
  if (text == nullptr) return fallback;
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  // Text after the digits is tolerated, so "12x" counts as 12, while a value without digits or
  // outside the range gives the fallback.
  return end != text && value >= low && value <= high ? value : fallback;
}

// A blank-separated token as a number; false when it is none.
bool Number(const std::string& token, long* value) {
  if (token.empty()) return false;
  char* end = nullptr;
  // strtol sets errno only when the number overflows, so an older error has to be cleared first.
  // Unlike Setting, this refuses "12x".
  errno = 0;
  *value = std::strtol(token.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

std::string HostNameOf(const sockaddr_in& address) {
  char* name = nullptr;
  std::string host;
  // The converter hands over storage for the name, which is copied and then freed; without a name
  // the dotted address serves instead.
  if (ZEV0_ConvertAddrToName(&address, &name, 0) && name != nullptr) {
    host = name;
    ZEV0_FreeStorage(&name);
  } else {
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
    host = dotted;
  }
  if (host.size() > kHostNameMax) host.resize(kHostNameMax);
  return host;
}

// GETPORT to every console port of the host, from the highest down.
void AskEveryPort(const ConsoleTransport& transport, const sockaddr_in& host) {
  // With the default settings this asks ports 7708 down to 7700. The sum stays within 65535
  // because ReadConsoleSettings limits the index.
  for (int index = transport.maxIndex; index >= 0; --index) {
    sockaddr_in port = host;
    port.sin_port = htons(static_cast<uint16_t>(transport.basePort + index));
    // The text is built anew for each port because the conversion changes it in place.
    char command[] = "GETPORT";
    ZEVP_ConvertBufferToNetwork(command, static_cast<int>(std::strlen(command)));
    ssize_t sent = sendto(transport.socket, command, std::strlen(command), 0, reinterpret_cast<sockaddr*>(&port),
                          sizeof port);
    // A failed send is reported, but the remaining ports are still asked.
    if (sent != static_cast<ssize_t>(std::strlen(command))) {
      TRC(TRC_ERROR, "*** GETPORT to port %d failed, errno %d", transport.basePort + index, errno);
      ZEVP_ShowConsoleMessage(kNotProcessed, nullptr);
    }
  }
}

void TakeReply(ConsoleTransport* transport, const char* text, const sockaddr_in& sender) {
  DiscoveryReply reply = ParseDiscoveryReply(text);
  // A reply without a readable return code keeps the default -1 and is dropped here too.
  if (reply.returnCode != 0) return;
  if (transport->found.size() >= kMaxDataProviders) {
    TRC(TRC_ERROR, "*** Data provider table full, reply {%s} ignored", text);
    return;
  }
  FoundDataProvider found;
  found.type = reply.type;
  found.address = sender;
  // The data provider may answer from another port than the one it takes commands on, so a port
  // named in the reply replaces the sender's.
  if (reply.port != 0) found.address.sin_port = htons(reply.port);
  found.host = HostNameOf(sender);
  TRC(TRC_DETAIL, "DP type %d found on %s port %d", found.type, found.host.c_str(), ntohs(found.address.sin_port));
  transport->found.push_back(found);
}

// Reads replies while they come; each wait without one spends its length of the budget.
void CollectReplies(ConsoleTransport* transport) {
  int budgetMs = transport->discoveryBudgetMs;
  while (budgetMs > 0) {
    // select overwrites both the set and, on Linux, the timeout, so they are made anew for each
    // wait.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(transport->socket, &readable);
    timeval wait{transport->discoverySliceMs / 1000, (transport->discoverySliceMs % 1000) * 1000};
    int ready = select(transport->socket + 1, &readable, nullptr, nullptr, &wait);
    if (ready < 0) {
      TRC(TRC_ERROR, "*** select for discovery replies failed, errno %d", errno);
      return;
    }
    if (ready == 0) {
      // With the defaults, 15000 / 3000 allows five silent waits. A wait that brings a reply costs
      // nothing, so the search goes on after the first answer to find further data providers.
      budgetMs -= transport->discoverySliceMs;
      continue;
    }
    char buffer[kDiscoveryBufferSize];
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    // One byte is kept for the terminator; MSG_TRUNC tells the datagram's whole length.
    ssize_t length = recvfrom(transport->socket, buffer, sizeof buffer - 1, MSG_TRUNC,
                              reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (length < 0) continue;
    // This test must come before the conversion and the terminator below, since the length told
    // may be greater than the buffer.
    if (static_cast<size_t>(length) > sizeof buffer - 1) {
      TRC(TRC_ERROR, "*** Discovery reply of %zd bytes discarded", length);
      ZEVP_ShowConsoleMessage(kReplyTooLong, nullptr);
      continue;
    }
    ZEVP_ConvertBufferToLocal(buffer, static_cast<int>(length), 0);
    buffer[length] = '\0';
    TakeReply(transport, buffer, sender);
  }
}

}  // namespace

ConsoleTransport::~ConsoleTransport() {
  // A negative socket was never opened. The transport cannot be copied, so no second object closes
  // the same descriptor.
  if (socket >= 0) ZEV0_CloseTheSocket(socket);
}

std::string ReadConsoleSettings(ConsoleTransport* transport) {
  std::string transportRefusal = zevp::TransportSettingRefusal();
  if (!transportRefusal.empty()) return transportRefusal;
  transport->transportLetter = ZEVP_ValidateTransportType(ZEV0_GetEnv("ZEVP_DP_TRANSPORT", nullptr));
  // The setting is in seconds; its largest value, 86400, gives 86400000 milliseconds and still
  // fits an int.
  transport->commandWaitMs = static_cast<int>(Setting("ZEVP_CONSOLE_COMMAND_WAIT", 1, 86400, 0)) * 1000;
  // Another base than the data providers' would find none of them, or others.
  zev0::PortSetting base = zev0::ReadOffsetPortSetting("ZEVP_DPCONSOLE_PORT", kDefaultBasePort);
  if (base.port == 0) return base.refusal;
  transport->basePort = base.port;
  // The ports asked stay within the port numbers.
  transport->maxIndex = static_cast<int>(Setting("ZEVP_MAX_DP", 0, 65535 - transport->basePort, 8));
  // Setting does not check its fallback against the range: with base 65530 the fallback 8 would
  // reach 65538, so the index is cut to 5.
  if (transport->basePort + transport->maxIndex > 65535) transport->maxIndex = 65535 - transport->basePort;
  return std::string();
}

std::string TargetHostName(const ConsoleTransport& transport) {
  return transport.targetHost.empty() ? std::string(ZEV0_LocalHostNameString()) : transport.targetHost;
}

DiscoveryReply ParseDiscoveryReply(const std::string& text) {
  const std::vector<std::string> tokens = ReplyTokens(text);
  DiscoveryReply reply;
  long value = 0;
  // Each field is taken on its own and keeps its default when its token is bad: "0 3 7702" fills
  // all three, while "0 3 99999" leaves the port 0.
  if (tokens.size() > 0 && Number(tokens[0], &value)) reply.returnCode = value;
  if (tokens.size() > 1 && Number(tokens[1], &value) && value >= INT32_MIN && value <= INT32_MAX)
    reply.type = static_cast<int32_t>(value);
  // A port outside the port numbers leaves the sender's.
  if (tokens.size() > 2 && Number(tokens[2], &value) && value >= 1 && value <= 65535)
    reply.port = static_cast<uint16_t>(value);
  return reply;
}

int InitializeConsoleTransportInterface(ConsoleTransport* transport) {
  transport->found.clear();
  if (transport->transportLetter != 'I') {
    TRC(TRC_ERROR, "*** DP console transport %c looks for no data provider", transport->transportLetter);
    return 0;
  }
  sockaddr_in local{};
  transport->socket = ZEV0_OpenLocalSocket(SOCK_DGRAM, 0, &local, 0);
  if (transport->socket < 0) {
    // Saved at once, because the trace and message calls that follow may change errno.
    const int error = errno;
    TRC(TRC_ERROR, "*** unable to open console socket. DP communication impossible");
    ZEVP_ShowConsoleMessage(kNoIPC, nullptr);
    const std::string cause = zev0::LocalAddressCause(error);
    transport->failure = std::string("the console's socket cannot be had (") + std::strerror(error) + ")" +
                         (cause.empty() ? std::string() : ": " + cause);
    return 0;
  }
  std::string hostName = TargetHostName(*transport);
  sockaddr_in host{};
  if (!ZEV0_ConvertNameToAddr(hostName.c_str(), 0, &host)) {
    TRC(TRC_ERROR, "*** Host %s not resolved", hostName.c_str());
    // Only an unusable local name is this host's fault; for a named target the failure stays empty
    // and the caller treats it as not active.
    if (transport->targetHost.empty()) transport->failure = zev0::LocalNameWithoutAddress();
    return 0;
  }
  AskEveryPort(*transport, host);
  CollectReplies(transport);
  if (transport->found.empty()) return 0;
  // Data providers are numbered from 1, so this is found[0]; 0 would mean all of them.
  transport->selected = 1;
  return 1;
}

}  // namespace zevpcon
