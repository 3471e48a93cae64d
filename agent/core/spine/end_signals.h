// How SIGTERM and SIGINT end the agent, whatever it inherited: a job that a shell
// without job control starts with & (the agent of make run's script) inherits SIGINT
// ignored, and the framework's main loop gives the signals back as it found them when
// it returns.
//
// From the start of DV_Main on, the agent catches both. While the framework's main loop
// runs it takes them itself, and its return begins the agent's end; a signal that comes
// before the loop watches them ends the agent the same way (the end routine, on a thread
// of its own). Once the end has begun, the next signal stops the process at once: it is
// killed by that signal, without the rest of the end.
#pragma once

// Installs the handling; the end routine runs once, for the first signal that comes
// while the framework's main loop does not take them. When no pipe or thread can be
// had the signals keep their default action (they end the process), traced.
void catchEndSignals(void (*endAgent)());

// The agent's end has begun (its main loop returned, or its data providers ended):
// from now on a signal stops the process at once.
void agentEnding();
