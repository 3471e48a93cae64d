/*
 * Sends console commands as UDP datagrams and hands back the text of the answer. send converts a
 * copy of the command and passes it to sendRaw, which also notes the port the answer must come
 * from. receive drops datagrams from other ports, and exchange calls it until something other than
 * the interim reply arrives. A command has to go out before a receive, since the expected port
 * starts at 0.
 */
#include "console_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "eventually.h"
#include "raw_dch_peer.h"
#include "zev0/codepage.h"

ConsoleClient::ConsoleClient(const std::string& ownAddress, const std::string& consoleAddress)
    : socket_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  // Port 0 lets the kernel choose a free port; the caller's address then replaces the loopback
  // one.
  sockaddr_in own = rawdch::LoopbackAddress(0);
  inet_pton(AF_INET, ownAddress.c_str(), &own.sin_addr);
  inet_pton(AF_INET, consoleAddress.c_str(), &console_);
  bind(socket_, reinterpret_cast<sockaddr*>(&own), sizeof own);
}

ConsoleClient::~ConsoleClient() { close(socket_); }

bool ConsoleClient::send(unsigned short port, const std::string& command) {
  std::string bytes = command;
  ZEV0_ConvertDataToNetwork(bytes.data(), static_cast<int32_t>(bytes.size()));
  return sendRaw(port, bytes);
}

bool ConsoleClient::sendRaw(unsigned short port, const std::string& bytes) {
  sockaddr_in to = rawdch::LoopbackAddress(port);
  to.sin_addr = console_;
  // Kept in network byte order so that receive can compare it with sin_port as it is. After
  // takeRepliesFrom(5001, 5000) a command to 5000 expects its answer from 5001, and one to 5002
  // still from 5002.
  replyPort_ = htons(port == commandPort_ ? otherReplyPort_ : port);
  return sendto(socket_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(bytes.size());
}

void ConsoleClient::takeRepliesFrom(unsigned short replyPort, unsigned short commandPort) {
  commandPort_ = commandPort;
  otherReplyPort_ = replyPort;
}

std::string ConsoleClient::receive(int waitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  char datagram[65536];
  for (;;) {
    // Worked out anew on each pass, so dropped datagrams do not lengthen the wait. It is held at 0
    // below, because poll takes a negative timeout as no limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd watched{socket_, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return std::string();
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    ssize_t received =
        recvfrom(socket_, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received <= 0) return std::string();
    if (sender.sin_port != replyPort_) continue;
    ZEV0_ConvertDataToLocal(datagram, static_cast<int32_t>(received));
    return std::string(datagram, static_cast<size_t>(received));
  }
}

std::string ConsoleClient::exchange(unsigned short port, const std::string& command, int waitMs) {
  if (!send(port, command)) return std::string();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::string reply = receive(static_cast<int>(std::max<long>(left.count(), 0)));
    // A timeout gives an empty string, which ends the loop as well.
    if (reply != "99 ") return reply;
  }
}

std::string AwaitConsole(unsigned short port, int waitMs, const std::string& consoleAddress,
                         const std::string& ownAddress) {
  constexpr int kTryWaitMs = 1000;
  // Outlives the tries, so the last reply is returned even when none had status 0.
  std::string reply;
  Eventually(
      [&] {
        ConsoleClient console(ownAddress.empty() ? consoleAddress : ownAddress, consoleAddress);
        reply = console.exchange(port, "GETPORT", kTryWaitMs);
        return reply.rfind("0 ", 0) == 0;
      },
      waitMs);
  return reply;
}

std::string GetPortReply(int type, unsigned short port) {
  return "0 " + std::to_string(type) + " " + std::to_string(port);
}
