/*
 * Reads the port settings through zev0 and turns the first unusable one into the text that refuses
 * a start.
 */
#include "start_port_settings.h"

#include "input_ports.h"
#include "metafile_exchange_format.h"
#include "zev/dp_types.h"
#include "zev0/env.h"

namespace zevp {

zev0::PortSetting ICMPdaemonPortSetting() {
  return zev0::ReadPortSetting("ZEVP_SNMP_NETDAEMON_PORT", kDefaultICMPdaemonPort);
}

zev0::PortSetting ExtraTrapPortSetting() { return zev0::ReadPortSetting("ZEVP_SNMP_TRAP_PORT", 0); }

zev0::PortSetting AgentDiscoveryPortSetting() { return zev0::ReadPortSetting("PXRAF_IP_PORT", kDefaultAgentPort); }

std::string StartPortRefusal(int32_t dpType) {
  // All settings are read before the loop, so the order here decides only which refusal is
  // reported: when the DCH port and the trap port are both wrong, the DCH one is returned.
  std::string refusals[] = {
      zev0::DCHportSetting(ZEV0_GetEnv("ZEVA_DCH_PORT", nullptr)).refusal,
      MetafilePortSetting().refusal,
      ZEVP_InputPortRefusal(dpType),
      dpType == ZEV_DP_SNMP ? ICMPdaemonPortSetting().refusal : std::string(),
      dpType == ZEV_DP_SNMP ? ExtraTrapPortSetting().refusal : std::string(),
      dpType == ZEV_DP_SNMP ? AgentDiscoveryPortSetting().refusal : std::string(),
  };
  for (const std::string& refusal : refusals)
    if (!refusal.empty()) return refusal;
  return std::string();
}

}  // namespace zevp
