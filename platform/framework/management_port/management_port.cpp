/*
 * Serves one request per connection on a loopback port. An admitted client gets its own thread,
 * which reads a line, has it parsed and carried out, sends the answer and closes the socket. The
 * session list is changed only by admitting and stopping, while the threads report back through
 * their done flag. A pipe shared by the sessions interrupts those still waiting for a request line
 * when the port stops; a request already being carried out is waited for.
 */
#include "internal/management_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "bsv1.h"
#include "internal/framework_port.h"
#include "internal/port_answers.h"
#include "raf.h"
#include "trc1.h"
#include "zev/port_number.h"

TRC_UNIT();

namespace raf {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultIdleMs = 5000;
constexpr int kSendTimeoutSeconds = 5;
constexpr int kAcceptRetryMs = 100;

// Atomic because session threads read it while another thread may set it.
std::atomic<int> idleLimitMs{kDefaultIdleMs};


// The client gets at most kSendTimeoutSeconds for each part of the answer it does not read.
void limitSending(int client) {
  // When the limit passes, send fails and SendWhole gives up, so a client that does not read
  // cannot hold its thread for good.
  timeval timeout{kSendTimeoutSeconds, 0};
  setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

int millisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, because poll takes a negative timeout as no limit.
  return left > 0 ? static_cast<int>(left) : 0;
}

// A socket listening on 127.0.0.1 at the port, not blocking (a client that goes before
// it is accepted must not hold the main loop); -1 with errno when it cannot be had.
int openListener(int port) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  int reuse = 1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // SO_REUSEADDR must be set before bind; it lets a restarted process listen while old connections
  // on the port are still in TIME_WAIT.
  if (listener >= 0 && setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener, 16) == 0)
    return listener;
  // close may overwrite errno, and callers report the cause from it.
  const int error = errno;
  if (listener >= 0) close(listener);
  errno = error;
  return -1;
}

}  // namespace

// Tries the configured port by listening on it and closing at once. An empty result says only that
// the port could be had at that moment, not that it is reserved.
std::string ManagementPortRefusal(const OwnPort& own) {
  const char* text = BSV1_GetEnv(kFrameworkPortVariable, 0);
  const int port = FrameworkPortFrom(text);
  if (port == 0) return zev::NoPortReason(kFrameworkPortVariable, text);
  int listener = openListener(port);
  if (listener >= 0) {
    close(listener);
    return std::string();
  }
  const int error = errno;
  std::string holder;
  if (error == EADDRINUSE) holder = port == own.port ? ": it is " + own.named : ": another agent or program holds it";
  return "the management-server port 127.0.0.1:" + std::to_string(port) + " cannot be listened on (" +
         std::strerror(error) + ")" + holder + "; " + kFrameworkPortVariable + " chooses another (" +
         std::to_string(kDefaultFrameworkPort) + " when unset)";
}

void SetSessionIdleLimit(int milliseconds) { idleLimitMs.store(milliseconds > 0 ? milliseconds : kDefaultIdleMs); }

int SessionIdleLimit() { return idleLimitMs.load(); }

bool ManagementPort::start(int port) {
  listener_ = openListener(port);
  // wake_ is created only once the listener is open; when either fails, stop closes whatever was
  // opened.
  if (listener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0) {
    TRC(TRC_ERROR, "Error: the framework cannot listen on 127.0.0.1 port %d: %s; it runs without its port", port,
        std::strerror(errno));
    stop();
    return false;
  }
  TRC(TRC_DETAIL, "The framework listens on 127.0.0.1 port %d", port);
  return true;
}

void ManagementPort::stop() {
  // No session reads this byte, so the pipe stays readable and one write wakes every session that
  // polls it, now or later.
  if (wake_[1] >= 0) {
    char wake = 1;
    while (write(wake_[1], &wake, 1) < 0 && errno == EINTR) {
    }
  }
  // The threads still poll wake_ and use their Session, so they must be joined before the list is
  // cleared and the descriptors are closed.
  for (auto& session : sessions_) session->thread.join();
  sessions_.clear();
  // Resetting each descriptor to -1 makes a second stop harmless, such as the destructor's after
  // an explicit one.
  for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void ManagementPort::admitClient() {
  int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) {
    if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
      TRC(TRC_ERROR, "Error: accept on the framework's port failed: %s", std::strerror(errno));
      // After a failure such as running out of descriptors the client stays waiting, so a caller
      // that retries at once would spin without this pause.
      poll(nullptr, 0, kAcceptRetryMs);
    }
    return;
  }
  admit(client);
}

void ManagementPort::admit(int client) {
  limitSending(client);
  // Finished sessions are removed first so that they do not count against kMaxSessions.
  reapSessions();
  if (sessions_.size() >= static_cast<size_t>(kMaxSessions)) {
    // Sent on the caller's thread without reading the request; the send limit set above bounds how
    // long it can block.
    SendWhole(client, ErrorAnswer("busy: " + std::to_string(kMaxSessions) + " clients are served at once"));
    close(client);
    return;
  }
  sessions_.push_back(std::make_unique<Session>());
  // The thread keeps this pointer; the Session is held by unique_ptr and erased only after its
  // thread is joined, so the pointer stays valid.
  Session* session = sessions_.back().get();
  session->thread = std::thread(&ManagementPort::serve, this, client, session);
}

void ManagementPort::reapSessions() {
  for (auto session = sessions_.begin(); session != sessions_.end();) {
    // done is set near the end of serve, so the join waits at most for the socket to be closed.
    if ((*session)->done.load()) {
      (*session)->thread.join();
      session = sessions_.erase(session);
    } else {
      ++session;
    }
  }
}

void ManagementPort::serve(int client, Session* session) {
  std::string error;
  std::string line = readRequestLine(client, &error);
  SendWhole(client, error.empty() ? AnswerPortRequest(ParsePortRequest(line)) : ErrorAnswer(error));
  // Done before the client sees the end of its answer, so that a client it sends next
  // does not find the session still counted.
  session->done.store(true);
  close(client);
}

// The request line without its line end; error says why there is none (empty when
// the client went away without one, which gets no answer worth sending).
std::string ManagementPort::readRequestLine(int client, std::string* error) {
  std::string line;
  auto deadline = Clock::now() + std::chrono::milliseconds(SessionIdleLimit());
  for (;;) {
    size_t end = line.find('\n');
    if (end != std::string::npos) {
      // Whatever follows the first line feed is dropped, since a connection carries one request.
      line.resize(end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // The limit includes the line feed: 4095 characters and a line feed at position 4096 pass, but
    // 4096 characters without one are refused.
    if (line.size() >= kPortLineLimit) {
      *error = "request line longer than " + std::to_string(kPortLineLimit - 1) + " characters";
      return "";
    }
    pollfd watched[] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = poll(watched, 2, millisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    // Tested before the client's data, so a stop wins over a request that is still arriving.
    if (watched[1].revents != 0) {
      *error = "the framework is shutting down";
      return "";
    }
    if (ready <= 0) {
      *error = "no request line within " + std::to_string(SessionIdleLimit()) + " ms";
      return "";
    }
    char buffer[512];
    // Reads no more than the room left, so line never grows past kPortLineLimit.
    ssize_t n = recv(client, buffer, std::min(sizeof buffer, kPortLineLimit - line.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = "the request line ended without a line feed";
      return "";
    }
    line.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace raf
