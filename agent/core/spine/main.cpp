// The agent program zeva350.
#include <malloc.h>
#include <sys/resource.h>

#include <cerrno>
#include <string>

#include "dp_start_table.h"
#include "dv_main.h"
#include "raf.h"
#include "start_descriptors.h"
#include "trc1.h"
#include "zev/program_usage.h"
#include "zev/start_refusal.h"

TRC_UNIT();

namespace {

// Most of the agent's threads wait for something; were each to malloc in an arena of its
// own (the C library makes up to eight per core), each would keep its arena's touched
// pages. The few threads that carry rows share these, each holding an arena's lock only
// for one allocation (small blocks come from a cache of the thread's own).
constexpr int kMallocArenas = 4;

constexpr char kUsage[] =
    "usage: zeva350 [DP_TYPE]...\n"
    "Runs the Dorvane Agent with the data providers named, in any case and also separated by commas,\n"
    "as threads of its own: APIS, FILE, SOCK, ASFS (API, socket and file input), POST, SNMP, HTTP.\n"
    "  NODP            no data provider: the agent serves until SIGTERM or SIGINT\n"
    "  TEST            as the last argument: the data providers ZEVA_STARTUP_DP names instead\n"
    "  ZEVCMA_PRIMARY  accepted and ignored\n"
    "Without arguments it starts those ZEVA_STARTUP_DP names (comma-separated), else ASFS; a\n"
    "packaged product starts those its product specification lists. The product specification\n"
    "is the file ZEV_PRODSPEC_NAME (ZEVPSF when unset) in the directory ZEV_PRODSPEC_PATH (ending\n"
    "in '/'; the work directory, ZEV_WORK_PATH or ./work/, when unset). SIGTERM or SIGINT ends\n"
    "the agent and its data providers; a second one while it ends stops it at once.\n"
    "Exit status: 0 ended, 1 could not start (standard error says why: the product specification,\n"
    "a port taken, a data provider of the same type running, the work directory, the DCH settings,\n"
    "a thread that could not be made, too few descriptors), 2 usage error.\n";

// The sanitizers' allocators have no arenas of the C library's to limit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEV_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEV_SANITIZER_ALLOCATOR 1
#endif
#endif
#ifdef ZEV_SANITIZER_ALLOCATOR
constexpr bool kCLibraryAllocator = false;
#else
constexpr bool kCLibraryAllocator = true;
#endif

// Data providers keep a socket and files open per source: take every descriptor the
// system allows.
void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    TRC(TRC_ERROR, "Warning: getrlimit failed, errno=%d", errno);
    return;
  }
  TRC(TRC_DETAIL, "getrlimit returned %d for Max Number of FDs", static_cast<int>(limit.rlim_max));
  limit.rlim_cur = limit.rlim_max;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) TRC(TRC_ERROR, "Warning: setrlimit failed, errno=%d", errno);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (zev::AsksForHelp(argc, argv)) return zev::ShowUsage(kUsage);
  for (int i = 1; i < argc; ++i)
    if (!isStartArgument(argv[i])) return zev::RefuseMisuse("zeva350", kUsage, "unknown argument <%s>", argv[i]);
  // Before anything is opened, the trace's file too.
  std::string starved = agentDescriptorShortage();
  if (!starved.empty()) return zev::RefuseStart("zeva350", "%s", starved.c_str());
  TRC1_HoldStartLines();
  // Before any thread starts.
  if (kCLibraryAllocator && mallopt(M_ARENA_MAX, kMallocArenas) == 0)
    TRC(TRC_ERROR, "Warning: the malloc arenas could not be limited");
  raiseOpenFileLimit();
  int status = DV_Main(argc, argv);
  TRC1_Printf(&trcUnit_, __LINE__, "Dorvane Agent shutdown in progress");
  RAF_Shutdown(1);
  TRC1_Printf(&trcUnit_, __LINE__, "Dorvane Agent shutdown complete");
  return status;
}
