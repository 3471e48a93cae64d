// The port settings that a data provider reads, checked at its start: one that names no
// port refuses the start, naming the setting, rather than taking a port of its own
// choice later (the standard one, or the setting's number wrapped to another).
#pragma once

#include <cstdint>
#include <string>

#include "zev0/port_settings.h"

namespace zevp {

constexpr int kDefaultICMPdaemonPort = 7980;
constexpr int kDefaultAgentPort = 38213;

// The ports of the SNMP data provider's manager: the ICMP daemon's
// (ZEVP_SNMP_NETDAEMON_PORT, else 7980), the extra trap port (ZEVP_SNMP_TRAP_PORT,
// none when unset) and the first port of the agents it discovers (PXRAF_IP_PORT, else
// 38213).
zev0::PortSetting ICMPdaemonPortSetting();
zev0::PortSetting ExtraTrapPortSetting();
zev0::PortSetting AgentDiscoveryPortSetting();

// Why a data provider of the type cannot start for a port setting it reads, the first
// found: the DCH port (every type), the metafile port (every type), its input ports and,
// for SNMP, its manager's; empty when each names a port. The console port is
// ConsolePortRefusal's.
std::string StartPortRefusal(int32_t dpType);

}  // namespace zevp
