/*
 * Turns a port setting into a number and pushes a whole string through a socket, however many
 * sends it takes.
 */
#include "internal/framework_port.h"

#include <sys/socket.h>

#include <cerrno>

#include "zev/port_number.h"

namespace raf {

int FrameworkPortFrom(const char* text) { return zev::PortSettingFrom(text, kDefaultFrameworkPort); }

bool SendWhole(int socketFD, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL makes a vanished peer an error here instead of a SIGPIPE that could end the
    // process.
    ssize_t n = send(socketFD, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace raf
