/*
 * Runs the agent program for a test and tells clients where to find it. A test writes its
 * metafiles and the start-up list first, then calls start(), which passes the folder and ports
 * through environment settings and waits in stages until the agent can be used. After that,
 * clientSettings() or pointClientHere() directs the client library to it, and sampled() and
 * subnodes() read what has arrived.
 */
#include "api_agent.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "console_client.h"
#include "eventually.h"
#include "free_port.h"
#include "socket_tables.h"

namespace {

constexpr int kDiscoveryTryMs = 1500;

}  // namespace

// metafiles_ is built from the agent's directory, so agent_ has to stay declared before it. The
// empty list makes sure a configuration file exists even if the test never names a metafile.
ApiAgent::ApiAgent() : metafiles_(agent_.directory() + "metafiles/"), apiPort_(FreeLoopbackPort()) {
  mkdir(metafiles_.c_str(), 0700);
  loadAtStart({});
}

void ApiAgent::metafile(const std::string& name, const std::vector<std::string>& lines) const {
  std::ofstream file(metafiles_ + name);
  for (const std::string& line : lines) file << line << "\n";
}

void ApiAgent::loadAtStart(const std::vector<std::string>& names) const {
  // Opening the file empties it, so a later call replaces the list and does not add to it.
  std::ofstream configuration(metafiles_ + "ZEVPCNFG");
  configuration << "* loaded at the start\n";
  for (const std::string& name : names) configuration << name << "\n";
}

bool ApiAgent::start(const std::string& type) {
  if (!agent_.start({type}, {"ZEVP_META_PATH=" + metafiles_, "ZEVP_INIT_CONFIG_PATH=" + metafiles_,
                             "ZEV_DP_HOSTNAME=localhost", "ZEVP_DP_PORT=" + std::to_string(FreeLoopbackPort()),
                             "ZEVP_API_DPAPI_PORT=" + std::to_string(apiPort_)}))
    return false;
  if (!agent_.waitForTrace(kAgentStartupComplete, kStateWaitMs)) return false;
  if (!Eventually([this] { return TcpAndUdpServed(apiPort_); }, kStateWaitMs)) return false;
  // A client of its own takes the late answers to its tries with it; a try waits longer
  // than the console's pause after each command.
  ConsoleClient discovery;
  // An ASFS provider's console is three ports above the base, for example 5003 for a base of 5000;
  // other types use the base itself.
  const unsigned short own = static_cast<unsigned short>(agent_.consoleBase() + (type == "ASFS" ? 3 : 0));
  // The rfind from position 0 tests for a prefix: only an answer that begins with "0 " counts, and
  // an empty one leads to another try.
  return Eventually([&] { return discovery.exchange(own, "GETPORT", kDiscoveryTryMs).rfind("0 ", 0) == 0; },
                    kStateWaitMs);
}

std::vector<std::string> ApiAgent::clientSettings() const {
  return {"ZEVP_API_DPAPI_HOST=127.0.0.1", "ZEVP_API_DPAPI_PORT=" + std::to_string(apiPort_),
          "ZEVP_DPCONSOLE_PORT=" + std::to_string(consolePort())};
}

void ApiAgent::pointClientHere() const {
  for (const std::string& setting : clientSettings()) {
    size_t mark = setting.find('=');
    setenv(setting.substr(0, mark).c_str(), setting.substr(mark + 1).c_str(), 1);
  }
}

bool ApiAgent::sampled(const std::string& applicationKey, const std::string& text, int waitMs) const {
  return RowSampled(agent_, applicationKey, text, waitMs);
}

std::vector<std::string> ApiAgent::subnodes(const std::string& text) const {
  return LinesWith(agent_.zevraf({"subnodes"}), text);
}
