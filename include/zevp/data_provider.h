// Running a data provider: the entry that the agent program and the data-provider
// programs start on a thread of its own, and the switch a program sets first.
#pragma once

#include <cstdint>
#include <string>

// Thread routine. typeAddress points to the 32-bit data-provider type (the index
// into DPtypeString, zev/dp_types.h), which must stay valid while the thread runs.
// Returns null when the type or the start-up is refused; otherwise it does not
// return but ends the thread once the data provider has shut down.
void* ZEVP_StartDataProvider(void* typeAddress);

// Marks the process as a data-provider program of its own (not the agent); called
// by a program's main before it starts the data provider.
void ZEVP_SetDPprogramStart();

// 1 in a data-provider program, 0 inside the agent.
int32_t ZEVP_IsIndependentDPenvironment();

// Why a data provider of this type cannot run in this process, or empty when it can.
// Only APIS, FILE, SOCK, ASFS, POST, SNMP and HTTP have a data provider behind them;
// the other names of DPtypeString (APPC, ODBC, SMTP, MQUE, MSMQ, NODP) do not, nor
// does the RPC transport that ZEVP_DP_TRANSPORT=R asks for; ZEVP_DP_TRANSPORT and
// ZEVP_META_TRANSPORT name a transport of theirs; an HTTP data provider
// needs libcurl (its transport is opened here); every port setting it reads names a
// port (ZEVA_DCH_PORT, ZEVP_DPCONSOLE_PORT, ZEVP_META_SERVER_PORT and those of its
// inputs and, for SNMP, of its manager); and one data provider of a type runs
// on a host: when its console port is taken, ZEVPV89E is shown and the reason names
// the port and ZEVP_DPCONSOLE_PORT; its input ports (SOCK, APIS, ASFS, POST) must be
// free, for TCP and UDP, and the reason names a taken one and its setting. The
// product specification is read
// before (it may move the console ports). The agent and the launchers ask before
// anything starts, and end when refused.
std::string ZEVP_StartRefusal(int32_t dpType);

// Why the data provider of this type that this process started last ended before it
// served (its console port taken meanwhile, a thread or a library it needs that could
// not be had), or empty when it served, or when a shut-down request ended its start.
// Read once its thread has ended: the agent and the launchers then end with a failure.
std::string ZEVP_StartFailure(int32_t dpType);
