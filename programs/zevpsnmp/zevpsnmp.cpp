// zevpsnmp: the SNMP data provider as a program of its own. It takes no arguments;
// the exit status is 0 once the data provider has served and ended, 1 when it could
// not start (standard error says why).
#include <cstdint>

#include "data_provider_launcher.h"
#include "zev/dp_types.h"
#include "zevs/snmp_data_provider.h"

int DP_SNMP_Main(int argc, char** argv) {
  static int32_t startMode = ZEV_DP_SNMP;
  return RunDataProviderLauncher(argc, argv, {"zevpsnmp", ZEVS_StartSNMPDataProvider, &startMode, "SNMP"});
}

int main(int argc, char** argv) { return DP_SNMP_Main(argc, argv); }
