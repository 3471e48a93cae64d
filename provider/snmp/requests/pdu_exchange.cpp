/*
 * Performs one UDP exchange and adapts how long the process waits for its agents. A call takes the
 * current wait, sends the request, and polls until a datagram from the agent arrives or the
 * deadline passes. Sends and their first replies are counted on the way, and a time-out is the
 * moment when the counts are judged. Statistics is shared by all threads and touched only under
 * TimeoutCheckLock, which the small helpers hold briefly, so no thread holds it while waiting for
 * the network.
 */
#include "pdu_exchange.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "mib_io_trace.h"

TRC_UNIT();

namespace {

constexpr int32_t kReceiveOnlyExtraSeconds = 5;
constexpr int32_t kRealSecondMs = 1000;

std::mutex TimeoutCheckLock;
// A wait of 5 seconds with a ceiling of 25, judged after 50 sends; from these values the wait can
// be raised 20 times.
zevp::PDUexchangeStatistics Statistics{5, 25, 50, 0, 0};
std::atomic<int32_t> WaitSecondMs{kRealSecondMs};

int32_t currentWaitSeconds() {
  std::lock_guard<std::mutex> hold(TimeoutCheckLock);
  return Statistics.sendPDUwait;
}

void countSend() {
  std::lock_guard<std::mutex> hold(TimeoutCheckLock);
  ++Statistics.sendCount;
}

void countReceive() {
  std::lock_guard<std::mutex> hold(TimeoutCheckLock);
  ++Statistics.receiveCount;
}

// At a time-out: judges the reply ratio once enough requests went out.
void judgeTimeout() {
  std::lock_guard<std::mutex> hold(TimeoutCheckLock);
  zevp::PDUexchangeStatistics& s = Statistics;
  // Below checkCount the counts simply go on growing. The test of receiveCount prevents a division
  // by zero, and it also means that the wait is not raised while no agent answers at all.
  if (s.sendCount < s.checkCount || s.receiveCount <= 0) return;
  // Integer division: 50 sends with 25 replies give 2 and raise the wait, while 26 replies give 1
  // and leave it.
  if (s.sendCount / s.receiveCount >= 2 && s.sendPDUwait < s.maxPDUwait) {
    ++s.sendPDUwait;
    TRC(TRC_ERROR, "SNMP send PDU request wait increased to %d", s.sendPDUwait);
  }
  // A new period begins whether or not the wait was raised.
  s.sendCount = 0;
  s.receiveCount = 0;
}

const char* dotted(const sockaddr_in* address, char* text) {
  return inet_ntop(AF_INET, &address->sin_addr, text, INET_ADDRSTRLEN) != nullptr ? text : "?";
}

}  // namespace

int32_t ZEVP_SNMPsendAndReceivePDU(int socketDescriptor, char* buffer, int32_t requestLength, int32_t bufferSize,
                                   const sockaddr_in* agent, int receiveOnly, int acceptAnySource) {
  char agentText[INET_ADDRSTRLEN];
  // With the shared wait at 5 seconds, a receive-only call waits 10.
  int32_t waitSeconds = currentWaitSeconds() + (receiveOnly != 0 ? kReceiveOnlyExtraSeconds : 0);
  ZEVP_MIBIO_TRC(TRC_DETAIL, "Waiting %d seconds for the response of %s(%d)", waitSeconds,
                 dotted(agent, agentText), ntohs(agent->sin_port));
  if (receiveOnly == 0) {
    ssize_t sent = sendto(socketDescriptor, buffer, static_cast<size_t>(requestLength), 0,
                          reinterpret_cast<const sockaddr*>(agent), sizeof *agent);
    // Counted before the result is checked, so a failed send weighs as an unanswered request.
    countSend();
    if (sent != requestLength) {
      TRC(TRC_ERROR, "*****sendto %s(%d) failed. rc %d errno %d", dotted(agent, agentText), ntohs(agent->sin_port),
          static_cast<int>(sent), errno);
      return static_cast<int32_t>(sent);
    }
  }
  using Clock = std::chrono::steady_clock;
  // A fixed end on the steady clock: neither ignored datagrams nor a change of the system time can
  // move it.
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(waitSeconds) * WaitSecondMs.load());
  for (;;) {
    // Rounded up, so that a remainder below one millisecond does not become 0 and end the wait
    // early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{socketDescriptor, POLLIN, 0};
    // The test of left must come first, since poll waits without limit on a negative time-out. A
    // failing poll ends the wait like a time-out.
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) break;
    // Clears what the request or an ignored datagram left behind, so no old bytes follow a shorter
    // reply.
    std::memset(buffer, 0, static_cast<size_t>(bufferSize));
    sockaddr_in sender{};
    socklen_t senderLength = sizeof sender;
    ssize_t received = recvfrom(socketDescriptor, buffer, static_cast<size_t>(bufferSize), 0,
                                reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (received <= 0) {
      // Saved at once, because the calls in the trace arguments may change errno.
      int error = errno;
      TRC(TRC_ERROR, "*****recvfrom from %s(%d) failed. rc %d errno %d %s", dotted(agent, agentText),
          ntohs(agent->sin_port), static_cast<int>(received), error, std::strerror(error));
      return static_cast<int32_t>(received);
    }
    // Only the IP address is compared, so an agent that answers from another port is still heard.
    if (sender.sin_addr.s_addr != agent->sin_addr.s_addr && acceptAnySource == 0) {
      ZEVP_MIBIO_TRC(TRC_DETAIL, "Unexpected agent response ignored");
      continue;
    }
    // A receive-only call has no send of its own; counting its reply would hide unanswered
    // requests in the ratio.
    if (receiveOnly == 0) countReceive();
    return static_cast<int32_t>(received);
  }
  ZEVP_MIBIO_TRC(TRC_DETAIL, ">>>>> Agent response wait select timed out");
  judgeTimeout();
  return 0;
}

namespace zevp {

PDUexchangeStatistics CurrentPDUexchangeStatistics() {
  std::lock_guard<std::mutex> hold(TimeoutCheckLock);
  return Statistics;
}

// Replaces the counters along with the limits, so a judgement period can be started at any point.
void PresetPDUexchangeStatistics(const PDUexchangeStatistics& statistics) {
  std::lock_guard<std::mutex> hold(TimeoutCheckLock);
  Statistics = statistics;
}

// With 10 a wait of 5 seconds takes 50 ms. A call already waiting keeps its deadline.
void SetPDUwaitSecondForTests(int32_t milliseconds) {
  WaitSecondMs.store(milliseconds > 0 ? milliseconds : kRealSecondMs);
}

}  // namespace zevp
