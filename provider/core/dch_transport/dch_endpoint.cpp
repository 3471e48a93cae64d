/*
 * Works out where the agent is reached, and separately puts into words which settings decided
 * that. The environment is asked again on each call for the endpoint and its description, whereas
 * the reply wait is fixed by its first call. The host's fall-back order is written twice, in
 * dchHost and hostSetting, so a change to one must be made in the other or the description names
 * the wrong setting.
 */
#include "dch_endpoint.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "trc1.h"
#include "zev0/env.h"
#include "zev0/hostnames.h"
#include "zev0/port_settings.h"
#include "zev0/prodspec.h"

TRC_UNIT();

namespace {

constexpr int kDefaultReplyWait = 30;

// A DCH port that names no port refuses the data provider's start (ZEVP_StartRefusal);
// an endpoint read all the same passes it over.
unsigned short dchPort() { return zev0::UsableDCHport(ZEV0_GetEnv("ZEVA_DCH_PORT", nullptr)); }

// A setting that is present but empty counts as not set, so an empty ZEVP_DCH_HOST falls through
// to ZEVA_DCH_HOST.
bool given(const char* value) { return value != nullptr && value[0] != '\0'; }

const char* dchHost() {
  const char* host = ZEV0_GetEnv("ZEVP_DCH_HOST", nullptr);
  if (!given(host)) host = ZEV0_GetEnv("ZEVA_DCH_HOST", nullptr);
  if (!given(host)) host = ZEV0_LocalHostNameString();
  return host;
}

std::string hostSetting() {
  if (given(ZEV0_GetEnv("ZEVP_DCH_HOST", nullptr))) return "ZEVP_DCH_HOST names the host";
  if (given(ZEV0_GetEnv("ZEVA_DCH_HOST", nullptr)))
    return "ZEVA_DCH_HOST names the host (ZEVP_DCH_HOST takes its place when set)";
  const char* chosenBy = zev0::LocalHostNameSettings();
  return std::string("the host is the local host name in effect, ") +
         (chosenBy != nullptr ? std::string("which ") + chosenBy + " chose" : "the host's own name") +
         " (ZEVP_DCH_HOST names another)";
}

std::string portSetting() {
  if (given(ZEV0_GetEnv("ZEVA_DCH_PORT", nullptr))) return "ZEVA_DCH_PORT the port";
  if (given(ZEV0_QueryProductSpec(ZEV2_DCH_PORT_NUMBER)))
    return "the product specification's DCH_PORT_NUMBER the port (ZEVA_DCH_PORT takes its place when set)";
  return "the port is the standard one (ZEVA_DCH_PORT names another)";
}

}  // namespace

DCHendpoint ZEVP_ReadDCHendpoint() {
  DCHendpoint endpoint{};
  const char* host = dchHost();
  // snprintf returns the length the whole name needs, so a name of 256 characters is reported here
  // and kept as its first 255.
  if (std::snprintf(endpoint.host, sizeof endpoint.host, "%s", host) >= static_cast<int>(sizeof endpoint.host))
    TRC(TRC_ERROR, "*** DCH host name longer than %d characters, cut", static_cast<int>(sizeof endpoint.host - 1));
  endpoint.port = dchPort();
  return endpoint;
}

std::string ZEVP_DCHendpointSettings() { return hostSetting() + ", " + portSetting(); }

int ZEVP_DCHreplyWait() {
  // The initializer runs once even when threads call together, so an out-of-range setting is
  // traced once.
  static const int seconds = [] {
    int wait = zev0::NumberSetting("ZEVP_DCH_REPLY_WAIT", kDefaultReplyWait);
    // The upper limit, 2147483 seconds, keeps the wait within an int when counted in milliseconds.
    if (wait < 1 || wait > INT_MAX / 1000) {
      TRC(TRC_ERROR, "*** ZEVP_DCH_REPLY_WAIT %d out of range, %d taken", wait, kDefaultReplyWait);
      return kDefaultReplyWait;
    }
    return static_cast<int>(wait);
  }();
  return seconds;
}
