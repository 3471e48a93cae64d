#include "data_provider_launcher.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "shutdown_request.h"
#include "trc1.h"
#include "zev/descriptor_room.h"
#include "zev/dp_types.h"
#include "zev/program_usage.h"
#include "zev/start_refusal.h"
#include "zev0/prodspec.h"
#include "zev0/threads.h"
#include "zevp/data_provider.h"

TRC_UNIT();

namespace {

// The most that a data provider of the engine opens at its start: ASFS, which serves API,
// socket and file input, 11 (its console port, its input ports, its DCH connection), and
// one for a name look-up on the way.
constexpr long kStartDescriptors = 12;
// Room for its work: the files its sources read, the connections its inputs take, its
// metafiles and logs.
constexpr long kWorkingDescriptors = 20;

// SIGTERM, and SIGINT (a Ctrl-C), which ends the launcher the same way rather than at once.
sigset_t TerminationSignals() {
  sigset_t termination;
  sigemptyset(&termination);
  sigaddset(&termination, SIGTERM);
  sigaddset(&termination, SIGINT);
  return termination;
}

// Waits for SIGTERM or SIGINT, which every thread keeps blocked, and asks the data
// provider to end. Lives until the process exits.
void* AwaitTermination(void*) {
  sigset_t termination = TerminationSignals();
  int signalNumber = 0;
  while (sigwait(&termination, &signalNumber) != 0) {
  }
  TRC(TRC_DETAIL, "%s received: the data provider is asked to shut down",
      signalNumber == SIGINT ? "SIGINT" : "SIGTERM");
  zevp::RequestShutdownOfEveryDP();
  return nullptr;
}

// The reason on standard error and in the trace; the exit status of a failed start.
int Refuse(const DataProviderLauncher& launcher, const std::string& reason) {
  TRC(TRC_ERROR, "Error: %s", reason.c_str());
  return zev::RefuseStart(launcher.program, "%s", reason.c_str());
}

std::string Usage(const DataProviderLauncher& launcher) {
  return std::string("usage: ") + launcher.program + "\nRuns a" +
         (*launcher.startMode == ZEV_DP_ASFS ? "n " : " ") + DPtypeString[*launcher.startMode] +
         " data provider as a program of its own, until SHUTDOWN from its console (zevpcon),\n"
         "SIGTERM or SIGINT (Ctrl-C). It takes no arguments: its settings come from the environment.\n"
         "Exit status: 0 ended, 1 could not start, 2 usage error.\n";
}

}  // namespace

int RunDataProviderLauncher(int argc, char** argv, const DataProviderLauncher& launcher) {
  const std::string usage = Usage(launcher);
  int answered = zev::AnswerArgumentsOfNone(argc, argv, launcher.program, usage.c_str());
  if (answered >= 0) return answered;
  // Before anything is opened, the trace's file too.
  std::string starved = zev::DescriptorShortage(kStartDescriptors + kWorkingDescriptors);
  if (!starved.empty()) return zev::RefuseStart(launcher.program, "%s", starved.c_str());
  TRC1_HoldStartLines();
  // Read before the data provider starts, which reads it again: it may move the console
  // port that the refusal below tries.
  if (!ZEV0_InitializeProductSpec()) {
    TRC(TRC_ERROR, "*****Product specification initialization unsuccessful");
    return Refuse(launcher, zev0::ProductSpecRefusal());
  }
  std::string refusal = ZEVP_StartRefusal(*launcher.startMode);
  if (!refusal.empty()) return Refuse(launcher, refusal);
  const char* label = launcher.label;
  ZEVP_SetDPprogramStart();
  // Blocked before the data provider's first thread, so that each of its threads
  // inherits the mask and only the watcher takes the signal.
  sigset_t termination = TerminationSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &termination, &previous);

  pthread_t dataProvider;
  if (ZEV0_CreateThread(launcher.entryRoutine, launcher.startMode, PTHREAD_CREATE_JOINABLE, &dataProvider) != 0) {
    const int error = errno;
    TRC(TRC_ERROR, "***** %s DP main processing thread create failed. errno %d", label, error);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return zev::RefuseStart(launcher.program, "the data provider's thread cannot be made (%s)", std::strerror(error));
  }
  // Past every check that refuses the start; a data provider that ends before it
  // served is said at the end, with its trace written as it goes.
  TRC1_ReleaseStartLines();
  pthread_t watcher;
  int watching = pthread_create(&watcher, nullptr, AwaitTermination, nullptr);
  if (watching == 0)
    pthread_detach(watcher);
  else
    TRC(TRC_ERROR, "***** %s DP termination signal watcher not started. errno %d", label, watching);

  void* threadResult = nullptr;
  int rc = pthread_join(dataProvider, &threadResult);
  if (rc != 0) {
    TRC(TRC_ERROR, "***** %s DP main processing thread join failed. errno %d", label, rc);
    return 0;
  }
  TRC(TRC_UNIT_DETAIL, "***** %s DP main processing thread successfully ended *****", label);
  // A data provider that ended before it served (its console port taken meanwhile, a
  // library it needs missing) is a start that failed, said as the refusals above are.
  std::string failure = ZEVP_StartFailure(*launcher.startMode);
  if (!failure.empty()) return zev::RefuseStart(launcher.program, "%s", failure.c_str());
  return 0;
}
