// Where the data provider finds the agent's DCH, and how long it waits for a
// reply over UDP. The endpoint is read from the environment at each connect, so a
// data provider follows a changed setting at its next connect:
//   ZEVP_DCH_HOST, else ZEVA_DCH_HOST, else the local host name in effect;
//   ZEVA_DCH_PORT, else the product specification's DCH_PORT_NUMBER, else 1919.
#pragma once

#include <netinet/in.h>

#include <string>

struct DCHendpoint {
  char host[256];
  unsigned short port;  // host byte order
};

DCHendpoint ZEVP_ReadDCHendpoint();

// Which settings chose the endpoint that ZEVP_ReadDCHendpoint reads now, for a line that
// names the agent: "ZEVP_DCH_HOST names the host, ZEVA_DCH_PORT the port" and the like,
// with the setting that takes the place of a fall-back, and for the local host name the
// setting that chose it (ZEV_DP_HOSTNAME and the like).
std::string ZEVP_DCHendpointSettings();

// Seconds a receive on the UDP socket waits for a reply: ZEVP_DCH_REPLY_WAIT,
// else 30. Read once per process.
int ZEVP_DCHreplyWait();
