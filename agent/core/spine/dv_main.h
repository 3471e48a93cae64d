// The spine of the agent program zeva350: start-up, the wait for the data providers (or
// the framework) and the tear-down.
#pragma once

// Catches SIGTERM and SIGINT (end_signals.h), reads the agent's limits, gives the
// framework the agent's identity, brings up the agent's DCH server and the DCH consumer
// side, creates the row store's global lists, starts the data providers named by the
// arguments (or ZEVA_STARTUP_DP, or the product file's list), registers DV_Action and
// runs the framework's main loop on a thread of its own. Returns once every data
// provider has ended (with none: once the framework's main loop has returned), with the
// status monitor stopped, the framework ended and the DCH server destroyed; the lists
// stay for the threads that outlive it until the process ends. The result is the exit
// status: 0, or 1 when a data provider ended before it served (ZEVP_StartFailure), its
// reason on standard error. Ends the process with exit code 1, before anything has
// started, when the product specification or the product's identity is missing, a data
// provider to start cannot run (a type without one, a name of ZEVA_STARTUP_DP that is
// none, the RPC transport, a port setting that names no port, its console port taken
// by another of its type), the DCH port setting (ZEVA_DCH_PORT, else DCH_PORT_NUMBER)
// names no port, or the framework could not serve its management-server port
// (ZEVA_RAF_PORT): the reason goes to the trace and to standard error.
int DV_Main(int argc, char* argv[]);

// The framework's thread: runs its main loop as "zevagent". The loop's return begins the
// agent's end: when data providers still run (the process was told to end), every data
// provider of the process is asked to end, so that the agent ends with them. Returns null.
void* startRAF(void* unused);

// The agent loader the framework calls when it takes table managers: starts the fixed
// tables. 0.
int LoadAgents();
