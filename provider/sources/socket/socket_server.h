// The socket data provider's and the API data provider's input server: one loop per
// mode that serves UDP datagrams and TCP connections on one port, binds each sender
// or connection to a partner and hands what it receives to the partner's request
// state machine (docs/provider/sources/socket-input.md).
#pragma once

struct DPAB;
struct ProcessEntry;

// Thread routines (ZEVP_CreateProcess): the socket server (port ZEVP_DP_PORT, else
// 7500 + offset) and the API server (ZEVP_API_DPAPI_PORT, else 7600 + offset),
// which serves in API mode also for an ASFS data provider. Each ends its thread.
void ZEVP_SocketServer(ProcessEntry* entry);
void ZEVP_SOCKpgmAPIServer(ProcessEntry* entry);

// Serves the input port of the mode of the entry's process type (0: API) until the
// entry's termination flag is seen. When the port cannot be had, for TCP or UDP, at
// once: the data provider's start failed (ZEVP_StartFailure says why) and it ends.
void ZEVP_CommonSocketServer(DPAB* anchor, ProcessEntry* entry);
