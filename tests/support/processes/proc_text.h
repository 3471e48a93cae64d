// Files of /proc read by the tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// The whole text of a /proc file; empty when it cannot be read. A process that ends
// while its file is read makes the read fail (ESRCH), which the standard streams
// report by throwing.
std::string ProcText(const std::string& path);

// The descriptors of the process above standard input, output and error that a program
// it starts would get: those without close-on-exec, each as "number -> what it is".
std::vector<std::string> DescriptorsPassedOnExec(pid_t pid);

// The descriptors the process has open, each as "number -> what it is".
std::vector<std::string> OpenDescriptors(pid_t pid);

// The descriptor through which the process holds the socket of the inode; -1 when it
// holds none.
int SocketDescriptor(pid_t pid, unsigned long inode);

// The lowest descriptor number the process does not have open.
int LowestFreeDescriptor(pid_t pid);

// The CPU time the process has used (user and system), in clock ticks
// (sysconf(_SC_CLK_TCK) a second); -1 when it cannot be read.
long CpuTicks(pid_t pid);

// A measurement: the CPU time the process used while the body ran and until the window
// had passed, as a share of that wall time (1 is a whole core); -1 when it cannot be read.
double CpuShareOver(pid_t pid, std::chrono::milliseconds window, const std::function<void()>& body);

// The resident memory of the process in kB (VmRSS of its status); -1 when it cannot be read.
long ResidentKilobytes(pid_t pid);

// Whether the process exists and has not ended (a zombie, ended but not yet reaped
// by its parent, has ended).
bool ProcessRunning(pid_t pid);

// The threads the process has now (the entries of its task folder).
int ThreadCount(pid_t pid);

// Whether the process's main thread blocks the signal (its status's SigBlk).
bool SignalBlocked(pid_t pid, int signal);
