// zevpasfs and its siblings zevppost, zevpfile, zevpsock, zevphttp and zevpapis:
// one data provider of the engine as a program of its own, its name, type and the
// label of its messages set when the program is built (ZEV_LAUNCHER_NAME,
// ZEV_LAUNCHER_TYPE, ZEV_LAUNCHER_LABEL). It takes no arguments; the exit status is
// 0 once the data provider has served and ended, 1 when it could not start (standard
// error says why).
#include <cstdint>

#include "data_provider_launcher.h"
#include "zevp/data_provider.h"

int main(int argc, char** argv) {
  static int32_t startMode = ZEV_LAUNCHER_TYPE;
  return RunDataProviderLauncher(argc, argv,
                                 {ZEV_LAUNCHER_NAME, ZEVP_StartDataProvider, &startMode, ZEV_LAUNCHER_LABEL});
}
