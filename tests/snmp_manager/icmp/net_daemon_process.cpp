/*
 * Starts zevsnetd as a child process and judges it from outside, by the bound port and by a trace
 * file in the scratch folder that start() names in the settings. The trace readers open that file
 * anew on each call, so they see what has been written so far. On the client side send() notes the
 * time and receive() measures from it, so an elapsed time means something only after a send.
 */
#include "net_daemon_process.h"

#include <time.h>

#include <fstream>
#include <sstream>

#include "eventually.h"
#include "network_namespace.h"
#include "socket_tables.h"

namespace {

long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

NetDaemonProcess::NetDaemonProcess(unsigned short port) : port_(port), process_("zevsnetd") {}

bool NetDaemonProcess::start(const std::vector<std::string>& settings, bool awaitPort) {
  std::vector<std::string> own = {"ZEVP_SNMP_NETDAEMON_PORT=" + std::to_string(port_),
                                  "ZEVP_SNMP_NETD_VERBOSE=Y>" + process_.scratch() + "/trace",
                                  "ZEV_DP_HOSTNAME=127.0.0.1"};
  if (!process_.start({}, SettingsWith(own, settings))) {
    failure_ = process_.failure();
    return false;
  }
  if (awaitPort && !Eventually([&] { return UdpPortBound(port_); }, kStateWaitMs)) {
    failure_ = "zevsnetd did not bind port " + std::to_string(port_) + ": " + traceText();
    return false;
  }
  return true;
}

std::vector<std::string> NetDaemonProcess::traceLines() const {
  std::ifstream file(process_.scratch() + "/trace");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::string NetDaemonProcess::traceText() const {
  std::string text;
  // Cuts the nine-character time stamp: a line of 12 characters keeps its last 3, one of 9 or
  // fewer stays whole.
  for (const std::string& line : traceLines()) text += (line.size() > 9 ? line.substr(9) : line) + "\n";
  return text;
}

bool NetDaemonProcess::tracedRequestFrom(const std::string& address) const {
  return traceText().find("***** request from " + address + "[") != std::string::npos;
}

void NetDaemonClient::send(const std::string& text) {
  sentAt_ = NowMs();
  peer_.send("127.0.0.1", daemonPort_, text);
}

std::string NetDaemonClient::receive(int waitMs, long* elapsedMs) {
  std::string datagram = peer_.receive(waitMs);
  if (elapsedMs != nullptr) *elapsedMs = NowMs() - sentAt_;
  return datagram.empty() ? "(none)" : datagram;
}
