// Why the DCH settings of the process refuse its start: ZEVA_DCH_IPCTYPE naming another
// transport than sockets (2, the local procedure call, is a placeholder that delivers
// nothing), or ZEVA_DCH_ADDR naming a host without an address. Empty when they serve.
#pragma once

#include <string>

std::string ZEVA_DCHsettingRefusal();
