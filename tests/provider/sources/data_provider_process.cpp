/*
 * Runs a data provider as a child process and judges it by what it prints and by its exit status.
 * start() launches it and takes its first line of output; output() and printed() go on reading
 * that same stream, so a line one of them has taken is gone for the other. stop() and terminate()
 * wait for the end, and stopped_ tells the destructor whether that is still to be done.
 */
#include "data_provider_process.h"

#include <sys/wait.h>

#include <chrono>

#include "eventually.h"
#include "free_port.h"

namespace {

// A guard: the end takes some ten seconds of the provider's own pauses, more when loaded.
constexpr int kStopWaitMs = 60000;

}  // namespace

DataProviderProcess::DataProviderProcess(const std::string& type, unsigned short dchPort)
    : type_(type),
      port_(dchPort),
      consoleBase_(FreeConsoleBase()),
      configuration_("zev_provider"),
      provider_("zevdphost") {}

DataProviderProcess::~DataProviderProcess() {
  if (!stopped_) stop();
}

bool DataProviderProcess::start(const std::vector<std::string>& settings) {
  std::vector<std::string> all = {
      "ZEVP_DCH_HOST=127.0.0.1",
      "ZEVA_DCH_PORT=" + std::to_string(port_),
      "ZEVP_DPCONSOLE_PORT=" + std::to_string(consoleBase_),
      "ZEV_DP_HOSTNAME=localhost",
      "ZEV_PRODSPEC_PATH=" ZEV_EXAMPLES_DIR "/",
      "ZEV_PRODSPEC_NAME=ZEVPSF",
      "ZEVP_META_PATH=" + configuration_.path(),
      "ZEVP_INIT_CONFIG_PATH=" + configuration_.path(),
      "ZEV_WORK_PATH=" + configuration_.path(),
      "ZEVP_DP_PORT=" + std::to_string(socketPort_),
      "ZEVP_API_DPAPI_PORT=" + std::to_string(apiPort_),
      "ZEV_TRACE=*=0x80 >" + configuration_.file("provider.trc"),
  };
  if (!provider_.start({type_}, SettingsWith(all, settings))) return false;
  // Cleared before the line is awaited: a provider that was launched but did not report its start
  // is still ended by the destructor.
  stopped_ = false;
  return provider_.readLine(kStateWaitMs) == "started " + type_;
}

bool DataProviderProcess::stop() {
  // Set before the wait, so the destructor does not try again after an end that was not clean.
  stopped_ = true;
  provider_.closeInput();
  return endedCleanly(provider_.waitForEnd(kStopWaitMs));
}

bool DataProviderProcess::terminate() {
  stopped_ = true;
  return endedCleanly(provider_.terminate(kStopWaitMs));
}

bool DataProviderProcess::endedCleanly(int status) {
  // -1 is no wait status and is ruled out before the macros look at it. A provider killed by a
  // signal fails WIFEXITED, so after SIGTERM it has to exit by itself with 0.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> DataProviderProcess::output(int waitMs) {
  std::vector<std::string> lines;
  // waitMs holds for each line anew, so a provider that keeps printing keeps this reading.
  for (std::string line = provider_.readLine(waitMs); !line.empty(); line = provider_.readLine(waitMs))
    lines.push_back(line);
  return lines;
}

bool DataProviderProcess::printed(const std::string& line, int waitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  // The deadline ends the search when other lines keep coming; an empty read ends it at once.
  while (std::chrono::steady_clock::now() < deadline) {
    std::string written = provider_.readLine(waitMs);
    if (written == line) return true;
    if (written.empty()) return false;
  }
  return false;
}

std::string DataProviderProcess::traceText() const { return configuration_.read("provider.trc"); }
