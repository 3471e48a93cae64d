/*
 * Serves one UDP socket on one thread: each datagram is parsed, recorded under the mutex and then
 * answered, so requests() can already show a request whose answer is still to come. The record
 * also decides the answers, as an earlier registration of the same application in it turns the
 * status from 0 to 1. At most one answer is held back, in a local of the serving loop, and the
 * next datagram releases it, whoever sent that.
 */
#include "udp_stand_in_agent.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "raw_dch_peer.h"

namespace rawdch {

namespace {

// How often the serving thread looks whether it is to end.
constexpr int kStopLookMs = 100;
// Between the late answer and the next: a reader that takes the first for the next
// request's has done so by then.
constexpr auto kLateAnswerLead = std::chrono::milliseconds(500);
constexpr uint32_t kHandleGiven = 0x51;

struct Datagram {
  std::string bytes;
  sockaddr_in sender{};
};

// A message that does not split into fields or does not start with a request gives code 0 and no
// name; it is still recorded and goes through the same answering as the rest.
UdpStandInAgent::Request Read(const std::string& message) {
  UdpStandInAgent::Request request;
  std::vector<Field> fields;
  if (!SplitFields(message, &fields) || fields.empty() || fields[0].type != kRequestType) return request;
  request.code = Big16(fields[0].value, 0);
  if (fields.size() > 1 && fields[1].type == kApplName) request.applName = FromNetworkCode(fields[1].value);
  return request;
}

std::string StatusBytes(int32_t status) { return Message().u32(kStatus, static_cast<uint32_t>(status)).bytes(); }

std::string AnswerTo(const UdpStandInAgent::Request& request, bool registeredBefore) {
  if (request.code == kOnline) return Message().u32(kStatus, 0).u32(kHandle, kHandleGiven).bytes();
  return StatusBytes(request.code == kRegister && registeredBefore ? 1 : 0);
}

void SendTo(int sockFD, const std::string& bytes, const sockaddr_in& to) {
  sendto(sockFD, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace

UdpStandInAgent::UdpStandInAgent(unsigned short port, const std::string& lateApplication,
                                 std::optional<int32_t> lateStatus)
    : lateApplication_(lateApplication),
      lateStatus_(lateStatus),
      sockFD_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address = LoopbackAddress(port);
  if (sockFD_ >= 0 && bind(sockFD_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(sockFD_);
    sockFD_ = -1;
  }
  if (sockFD_ >= 0) thread_ = std::thread([this] { serve(); });
}

UdpStandInAgent::~UdpStandInAgent() {
  // The join comes before the close because the thread still uses the socket; it can take the
  // length of the late answer's lead if the thread is in that pause.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (sockFD_ >= 0) close(sockFD_);
}

std::vector<UdpStandInAgent::Request> UdpStandInAgent::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

long UdpStandInAgent::count(uint16_t code, const std::string& applName) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::count_if(requests_.begin(), requests_.end(),
                       [&](const Request& request) { return request.code == code && request.applName == applName; });
}

void UdpStandInAgent::serve() {
  Datagram late;  // the late answer, until the next request comes
  std::string buffer(65536, '\0');
  while (!stopping_) {
    pollfd readable{sockFD_, POLLIN, 0};
    if (poll(&readable, 1, kStopLookMs) != 1) continue;
    Datagram datagram;
    socklen_t length = sizeof datagram.sender;
    ssize_t bytes = recvfrom(sockFD_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&datagram.sender),
                             &length);
    if (bytes <= 0) continue;
    Request request = Read(buffer.substr(0, static_cast<size_t>(bytes)));
    // This has to come before the request is recorded, or it would count itself, and outside the
    // lock below, because count() takes the same mutex.
    bool registeredBefore = request.code == kRegister && count(kRegister, request.applName) > 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    // The late answer goes to the socket that asked for it, not to the sender of the present
    // request. Datagrams that arrive during the pause wait in the socket's queue.
    if (!late.bytes.empty()) {
      SendTo(sockFD_, late.bytes, late.sender);
      late.bytes.clear();
      std::this_thread::sleep_for(kLateAnswerLead);
    }
    // With "A" as the late application and status 0, the first registration of A gets nothing yet;
    // a second one releases that 0 to the first sender and, after the pause, gets 1 itself.
    // Without a late status the second gets its 1 at once.
    if (request.code == kRegister && request.applName == lateApplication_ && !registeredBefore) {
      if (lateStatus_) late = {StatusBytes(*lateStatus_), datagram.sender};
      continue;
    }
    SendTo(sockFD_, AnswerTo(request, registeredBefore), datagram.sender);
  }
}

}  // namespace rawdch
