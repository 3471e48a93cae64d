/*
 * Accepts loopback connections on one thread and serves each on a thread of its own: read the
 * head, parse it, record the request, ask the handler, wait, send, close. The threads share
 * stopping_, which the loops look at between short polls or chunks, and requests_, which mutex_
 * guards. The constructor starts the accepting thread only once the socket listens; the destructor
 * raises the flag and joins them all before it closes the listener.
 */
#include "test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>

#include "eventually.h"
#include "free_port.h"

namespace {

// Checked before each read, not after, so a head can end up longer by nearly one buffer: at 65535
// bytes another 4096 may still be added.
constexpr size_t kLongestHead = 65536;
constexpr int kLookMs = 50;

// The request head, up to its empty line; empty when none came before the server stopped
// or the wait ended.
std::string ReadHead(int connection, const std::atomic<bool>& stopping) {
  std::string head;
  char buffer[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStateWaitMs);
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kLongestHead && !stopping &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd ready{connection, POLLIN, 0};
    if (poll(&ready, 1, kLookMs) <= 0) continue;
    ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<size_t>(got));
  }
  return head;
}

// Reading by words drops the first line's carriage return. Header names keep their case and values
// lose their leading spaces: "Host: a" has its colon at 4 and its value from 6.
HTTPrequest ParseHead(const std::string& head) {
  HTTPrequest request;
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  first >> request.method >> request.target >> request.version;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (line.empty() || colon == std::string::npos) continue;
    size_t value = line.find_first_not_of(' ', colon + 1);
    request.headers.emplace_back(line.substr(0, colon), value == std::string::npos ? "" : line.substr(value));
  }
  return request;
}

// One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has gone
// into a false result; otherwise SIGPIPE could end the whole test.
bool SendAll(int connection, const char* data, size_t size) {
  while (size > 0) {
    ssize_t sent = send(connection, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace

std::string HTTPrequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
  return "";
}

HTTPanswer Page(int code, const std::string& reason, const std::string& body, const std::vector<std::string>& headers,
                const std::string& version) {
  std::string bytes = version + " " + std::to_string(code) + " " + reason + "\r\n";
  for (const std::string& header : headers) bytes += header + "\r\n";
  bytes += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return HTTPanswer{bytes};
}

TestHTTPServer::TestHTTPServer(Handler handler, unsigned short port) : handler_(std::move(handler)) {
  port_ = port != 0 ? port : FreeLoopbackPort();
  // Not inherited: a child the test starts must not keep the port listening.
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int reuse = 1;
  // Lets a server started again bind its old port while closed connections of the former one
  // linger in TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (port_ == 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 64) != 0) {
    close(listener_);
    listener_ = -1;
    return;
  }
  acceptor_ = std::thread(&TestHTTPServer::acceptLoop, this);
}

TestHTTPServer::~TestHTTPServer() {
  {
    // Set under the mutex so that a thread in waitUnlessStopped cannot check the flag and then
    // miss the notification. The joins come after the lock is dropped, because the threads take it
    // too, and the acceptor goes first so that connections_ no longer grows while it is walked.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  if (listener_ >= 0) close(listener_);
}

std::string TestHTTPServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HTTPrequest> TestHTTPServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void TestHTTPServer::acceptLoop() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, kLookMs) <= 0) continue;
    int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.emplace_back(&TestHTTPServer::serve, this, connection);
  }
}

// True when the whole delay passed, false when the server is stopping; a delay of 0 only checks
// the flag.
bool TestHTTPServer::waitUnlessStopped(int delayMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stopped_.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return stopping_.load(); });
}

void TestHTTPServer::serve(int connection) {
  std::string head = ReadHead(connection, stopping_);
  if (!head.empty()) {
    HTTPrequest request = ParseHead(head);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    // Called without the lock, so the handler may call requests(), which already holds this
    // request, but it can run on several threads at once.
    HTTPanswer answer = handler_(request);
    if (waitUnlessStopped(answer.delayMs) && SendAll(connection, answer.bytes.data(), answer.bytes.size())) {
      const std::string filler(65536, 'x');
      // Filler goes out in pieces, 100000 bytes as 65536 and 34464, so that a stop is noticed
      // between them.
      for (size_t left = answer.fillerBytes; left > 0 && !stopping_;) {
        size_t chunk = std::min(left, filler.size());
        if (!SendAll(connection, filler.data(), chunk)) break;
        left -= chunk;
      }
    }
  }
  shutdown(connection, SHUT_RDWR);
  close(connection);
}
