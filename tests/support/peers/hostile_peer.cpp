/*
 * Sends malformed, cut, oversized and random input to a server on loopback and counts what it
 * took. HostileBytes makes the input from a seed and a set of valid records; the stream and
 * datagram functions draw from it, so the order of calls on one generator decides what each sends.
 * TCP users connect through Connect, which bounds both the connection and each later send.
 * TricklingPeer holds one connection open and feeds it byte by byte, so a test can step several of
 * them in turn.
 */
#include "hostile_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "eventually.h"
#include "raw_dch_peer.h"
#include "socket_tables.h"

namespace {

// A write the server does not take within this time ends the connection's records.
constexpr long kSendWaitMs = 1000;

// A connected TCP socket, or -1 when the connection was refused or not made within the
// state wait (every spell expects its connections made). It waits first for room in the
// listener's accept queue.
int Connect(unsigned short port) {
  WaitForAcceptRoom(port, kStateWaitMs);
  int socket = ConnectWithin(port, kStateWaitMs);
  if (socket < 0) return -1;
  timeval wait{kSendWaitMs / 1000, kSendWaitMs % 1000 * 1000};
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  return socket;
}

void Reset(int socket) {
  // Lingering for zero seconds makes close send a reset at once and discard anything unsent.
  linger now{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  close(socket);
}

// True when the peer has closed or reset the connection (a read finds its end or an error).
bool PeerClosed(int socket) {
  pollfd wait{socket, POLLIN, 0};
  // A timeout of zero only looks: with nothing pending the connection counts as open.
  if (poll(&wait, 1, 0) != 1) return false;
  if (wait.revents & (POLLERR | POLLHUP)) return true;
  char byte;
  // Peeking leaves the server's answer in the queue. Waiting data means still open, while a count
  // of 0 is the end of the stream.
  ssize_t count = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

}  // namespace

int ConnectWithin(unsigned short port, int waitMs) {
  // Non-blocking while it connects, because a blocking connect could not be limited to waitMs.
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return -1;
  sockaddr_in server = rawdch::LoopbackAddress(port);
  if (connect(socket, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
    pollfd wait{socket, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof error;
    // Becoming writable only says that the attempt is over; SO_ERROR tells whether it succeeded.
    // errno is tested first, before poll can change it.
    if (errno != EINPROGRESS || poll(&wait, 1, std::max(waitMs, 0)) != 1 ||
        getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      close(socket);
      return -1;
    }
  }
  // Back to blocking, so that later sends wait for room instead of failing at once.
  fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) & ~O_NONBLOCK);
  return socket;
}

HostileBytes::HostileBytes(unsigned seed, std::vector<std::string> validRecords)
    : random_(seed), valid_(std::move(validRecords)) {}

size_t HostileBytes::pick(size_t below) {
  // Gives 0 to below - 1, so pick(4) is 0 to 3. Zero is handled apart, since below - 1 would wrap
  // round to the largest size_t.
  return below == 0 ? 0 : std::uniform_int_distribution<size_t>(0, below - 1)(random_);
}

std::string HostileBytes::random(size_t below) {
  // The length is drawn too: random(300) gives 0 to 299 bytes.
  std::string bytes(pick(below), '\0');
  for (char& byte : bytes) byte = static_cast<char>(pick(256));
  return bytes;
}

std::string HostileBytes::spoiled() {
  std::string bytes = valid_.empty() ? random(300) : valid_[pick(valid_.size())];
  if (bytes.empty()) return bytes;
  // Overwrites one to four bytes. A position may be drawn twice, or a byte replaced by its own
  // value, so a record can come out unchanged.
  for (size_t spoilt = 0, count = 1 + pick(4); spoilt < count; ++spoilt)
    bytes[pick(bytes.size())] = static_cast<char>(pick(256));
  return bytes;
}

std::string HostileBytes::truncated() {
  std::string bytes = valid_.empty() ? random(300) : valid_[pick(valid_.size())];
  // The new length is below the old one, so at least one byte goes, unless the record was empty
  // already.
  bytes.resize(pick(bytes.size()));
  return bytes;
}

std::string HostileBytes::oversized(size_t length) {
  std::string bytes = valid_.empty() ? std::string() : valid_[pick(valid_.size())];
  // A 4-byte record grown to 10 keeps its bytes and gets random ones at 4 to 9; a record longer
  // than the length is cut to it.
  size_t start = std::min(bytes.size(), length);
  bytes.resize(length);
  for (size_t at = start; at < length; ++at) bytes[at] = static_cast<char>(pick(256));
  return bytes;
}

std::string HostileBytes::next(size_t longest) {
  switch (pick(4)) {
    case 0:
      return random(300);
    case 1:
      return spoiled();
    case 2:
      return truncated();
    default:
      // With longest at 1000 this is 500 + pick(501), a length from 500 to 1000.
      return oversized(longest / 2 + pick(longest / 2 + 1));
  }
}

StreamSpellResult StreamSpell(unsigned short port, HostileBytes& bytes, int connections, int recordsEach) {
  StreamSpellResult result;
  for (int made = 0; made < connections; ++made) {
    int socket = Connect(port);
    if (socket < 0) continue;
    ++result.connected;
    bool closed = false;
    for (int record = 0; record < recordsEach && !closed; ++record) {
      std::string text = bytes.next();
      // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end
      // the test program.
      closed = PeerClosed(socket) || (!text.empty() && send(socket, text.data(), text.size(), MSG_NOSIGNAL) < 0 &&
                                      errno != EAGAIN && errno != EWOULDBLOCK);
    }
    // Looks once more, for a close that came after the last record's check.
    if (closed || PeerClosed(socket)) ++result.closedByServer;
    close(socket);
  }
  return result;
}

int OpenAndDropConnections(unsigned short port, int count) {
  int accepted = 0;
  for (int made = 0; made < count; ++made) {
    int socket = Connect(port);
    if (socket < 0) continue;
    ++accepted;
    // Reset, not closed: a closed one would leave its address pair waiting out its time
    // at one end, and the next connection that drew the same pair would be held up.
    Reset(socket);
  }
  return accepted;
}

bool SendDatagram(unsigned short port, const std::string& bytes) {
  int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  // Makes room for the largest datagram, which a smaller send buffer could refuse.
  int size = static_cast<int>(kLargestDatagram) * 2;
  setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  sockaddr_in server = rawdch::LoopbackAddress(port);
  bool taken = sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&server), sizeof server) ==
               static_cast<ssize_t>(bytes.size());
  close(socket);
  return taken;
}

int DatagramSpell(unsigned short port, HostileBytes& bytes, int count) {
  int taken = 0;
  for (int sent = 0; sent < count; ++sent) taken += SendDatagram(port, bytes.next()) ? 1 : 0;
  // An empty datagram and one of the largest size always follow the drawn ones, so a count of 5
  // can return up to 7.
  taken += SendDatagram(port, std::string()) ? 1 : 0;
  taken += SendDatagram(port, bytes.oversized(kLargestDatagram)) ? 1 : 0;
  return taken;
}

int DatagramTrickle(unsigned short port, HostileBytes& bytes, int count, std::chrono::milliseconds interval) {
  int taken = 0;
  for (int sent = 0; sent < count; ++sent) {
    // Sleeps only between datagrams: three of them take two intervals.
    if (sent > 0) std::this_thread::sleep_for(interval);
    taken += SendDatagram(port, std::string(1, static_cast<char>(bytes.pick(256)))) ? 1 : 0;
  }
  return taken;
}

TricklingPeer::TricklingPeer(unsigned short port, std::string bytes) : socket_(Connect(port)), bytes_(std::move(bytes)) {}

TricklingPeer::~TricklingPeer() {
  if (socket_ >= 0) close(socket_);
}

bool TricklingPeer::closedByServer() {
  // Once seen, the close is remembered and the socket is not asked again. A peer that never
  // connected reports false.
  if (!closed_ && socket_ >= 0) closed_ = PeerClosed(socket_);
  return closed_;
}

// Returns whether bytes are left to send: three bytes give true, true, false. A false return can
// thus follow a successful send.
bool TricklingPeer::step() {
  if (socket_ < 0 || sent_ >= bytes_.size() || closedByServer()) return false;
  if (send(socket_, &bytes_[sent_], 1, MSG_NOSIGNAL) != 1) {
    closed_ = true;
    return false;
  }
  ++sent_;
  return sent_ < bytes_.size();
}

size_t TricklingPeer::trickle(std::chrono::milliseconds interval) {
  while (step()) std::this_thread::sleep_for(interval);
  // Fewer than the bytes given when the server closed early, and 0 when no connection was made.
  return sent_;
}
