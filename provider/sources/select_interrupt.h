// Waking the select loops of this process's input servers (socket, API, POST) and
// of the metafile server: a datagram to their port that they recognise as an
// interrupt and drop. They then look at what changed behind their back (a
// partner dropped, an application deleted) or at their termination flag.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "input_ports.h"

// The interrupt texts; a datagram that is a prefix of either is an interrupt.
constexpr char SelectShutDownMsg[] = "*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT*";
constexpr char SelectDeleteMsg[] = "*DP*SOCKET*SELECT*DELETE*INTERRUPT*";

// The type that names the metafile server.
constexpr int32_t ZEVP_METAFILE_SERVER_TYPE = 99;

// Sends the text (without its zero) as one datagram from the socket to the address;
// the result is only traced.
void ZEVP_SendSelectMessage(int socket, const char* text, const sockaddr_in* address);

// Sends the text to every port that the data-provider type listens on, at the local
// host: SOCK (2) the socket port, APIS (0) the API port, ASFS (3) both, POST (4) the
// POST port, 99 the metafile server's. Any other type is refused with a trace.
void ZEVP_SendSelectInterrupt(int32_t dpType, const char* text);
