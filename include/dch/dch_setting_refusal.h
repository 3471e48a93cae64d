// Why the DCH settings of the process refuse its start: ZEVA_DCH_IPCTYPE naming another
// transport than sockets (2, the local procedure call, is a placeholder that delivers
// nothing), ZEVA_DCH_ADDR naming a host without an address (unset, the local host name
// in effect must have one), or a local host name whose address no interface of this
// host has, to which every DCH socket is bound. Empty when they serve.
#pragma once

#include <string>

std::string ZEVA_DCHsettingRefusal();
