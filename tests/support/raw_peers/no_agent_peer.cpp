/*
 * A thread of its own accepts connections on the base class's listening socket, sends each a
 * length word of 3 and keeps the descriptor open until destruction.
 */
#include "no_agent_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "raw_dch_peer.h"

namespace rawdch {

namespace {

// How often the serving thread looks whether it is to end.
constexpr int kStopLookMs = 100;

}  // namespace

NoAgentPeer::NoAgentPeer(unsigned short port) : SilentListener(port) {
  if (listening()) thread_ = std::thread([this] { serve(); });
}

NoAgentPeer::~NoAgentPeer() {
  stopping_ = true;
  // The thread must have ended before the loop below: it appends to held_ without a lock, and poll
  // may keep it up to kStopLookMs.
  if (thread_.joinable()) thread_.join();
  for (int connection : held_) close(connection);
}

void NoAgentPeer::serve() {
  const std::string badLength = Hex("00 00 00 03");
  while (!stopping_) {
    pollfd readable{listeningSocket(), POLLIN, 0};
    if (poll(&readable, 1, kStopLookMs) != 1) continue;
    int connection = accept4(listeningSocket(), nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    send(connection, badLength.data(), badLength.size(), MSG_NOSIGNAL);
    held_.push_back(connection);
    ++taken_;
  }
}

}  // namespace rawdch
