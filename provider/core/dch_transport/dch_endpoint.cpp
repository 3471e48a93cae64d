#include "dch_endpoint.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "trc1.h"
#include "zev0/env.h"
#include "zev0/hostnames.h"
#include "zev0/port_settings.h"

TRC_UNIT();

namespace {

constexpr int kDefaultReplyWait = 30;

// A DCH port that names no port refuses the data provider's start (ZEVP_StartRefusal);
// an endpoint read all the same passes it over.
unsigned short dchPort() { return zev0::UsableDCHport(ZEV0_GetEnv("ZEVA_DCH_PORT", nullptr)); }

const char* dchHost() {
  const char* host = ZEV0_GetEnv("ZEVP_DCH_HOST", nullptr);
  if (host == nullptr || host[0] == '\0') host = ZEV0_GetEnv("ZEVA_DCH_HOST", nullptr);
  if (host == nullptr || host[0] == '\0') host = ZEV0_LocalHostNameString();
  return host;
}

}  // namespace

DCHendpoint ZEVP_ReadDCHendpoint() {
  DCHendpoint endpoint{};
  const char* host = dchHost();
  if (std::snprintf(endpoint.host, sizeof endpoint.host, "%s", host) >= static_cast<int>(sizeof endpoint.host))
    TRC(TRC_ERROR, "*** DCH host name longer than %d characters, cut", static_cast<int>(sizeof endpoint.host - 1));
  endpoint.port = dchPort();
  return endpoint;
}

int ZEVP_DCHreplyWait() {
  static const int seconds = [] {
    int wait = zev0::NumberSetting("ZEVP_DCH_REPLY_WAIT", kDefaultReplyWait);
    if (wait < 1 || wait > INT_MAX / 1000) {
      TRC(TRC_ERROR, "*** ZEVP_DCH_REPLY_WAIT %d out of range, %d taken", wait, kDefaultReplyWait);
      return kDefaultReplyWait;
    }
    return static_cast<int>(wait);
  }();
  return seconds;
}
