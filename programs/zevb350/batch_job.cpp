#include "batch_job.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "batch_options.h"
#include "batch_work_wait.h"
#include "environment_file.h"
#include "trc1.h"
#include "zev/program_usage.h"
#include "zev/shown_text.h"
#include "zev/start_refusal.h"
#include "zev0/env.h"
#include "zev0/hostnames.h"
#include "zev0/prodspec.h"
#include "zev0/storage.h"
#include "zev0/text.h"
#include "zev0/timestamp.h"
#include "zevp/batch_run.h"
#include "zevp/data_provider.h"

TRC_UNIT();

namespace zevb350 {

namespace {

constexpr char kProgram[] = "zevb350";

// The current time as ctime writes it, without its line end.
std::string Now() {
  time_t now = std::time(nullptr);
  char text[32] = "";
  ctime_r(&now, text);
  std::string line = text;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

void WriteLog(const std::string& line) { ZEVP_WriteBatchLog(line.c_str()); }

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The output file's full name: as given when it names a directory, else in the
// work directory.
std::string OutputFileName(const std::string& given) {
  if (ZEV0_IsThisFullyQualifiedName(given.c_str())) return given;
  char* full = ZEV0_ConstructFullyQualifiedName(nullptr, given.c_str());
  std::string name = full != nullptr ? full : given;
  ZEV0_FreeStorage(&full);
  return name;
}

// Where the batch log that says why went: its file, or standard output when the file
// could not be opened (the standard directory ./logs is not there until someone makes it).
std::string WhereTheLogSaysWhy(const std::string& file, int openError) {
  const std::string shown = zev::ShownText(file);
  if (openError == 0) return "the batch log " + shown + " says why";
  return "the batch log on standard output says why: its file " + shown + " could not be opened (" +
         std::strerror(openError) + "), PXRAF_LOG_PATH names its directory";
}

// Builds the application and lets the engine's batch pass process its input files;
// false when the metafile could not be defined, so that no input was processed.
bool ProcessMetafile(DPAB* anchor, const BatchOptions& options, int terminationSignal) {
  if (!ZEVP_StartDataProviderEnvironment(anchor)) TRC(TRC_ERROR, "*****ERROR: Batch DP environment start unsuccessful");
  ApplicationEntry* application =
      ZEVP_ConstructApplDataModel(anchor, options.metafile.c_str(), 0, nullptr, nullptr, 0, 0);
  if (application == nullptr) {
    WriteLog("ERROR: Input metafile " + options.metafile + "  definition failed");
    TRC(TRC_ERROR, "*****ERROR: Input batch metafile %s definition failed!", options.metafile.c_str());
  } else {
    // Past the last check that refuses the job.
    TRC1_ReleaseStartLines();
    if (!options.outputFile.empty()) {
      std::string output = OutputFileName(options.outputFile);
      ZEVP_SetBatchOutputFileName(application, output.c_str());
      TRC(TRC_DETAIL, "Application %s batch output file is %s", ZEVP_ApplicationName(application), output.c_str());
    } else {
      TRC(TRC_DETAIL, "Application batch file output not specified");
    }
    ZEVP_StartBatchFileMonitoring(anchor);
    WaitForBatchWork(anchor, terminationSignal);
  }
  // Also after a failed definition: the environment's threads run and must end
  // before the anchor can be released.
  ZEVP_ShutdownCleanUp(anchor, 1);
  return application != nullptr;
}

}  // namespace

const char kBatchUsage[] =
    "Input command setting:\n"
    "      -E environment-variables-setting-file-name. Default ZEVENV\n"
    "      -F output-data-record-file-name\n"
    "      -M application-metafile-name (required)\n"
    "      -S summary-table-output-only-switch\n"
    "\n"
    "      -A process all matched pattern files in directory\n"
    "Example:\n"
    "         command -M MyTest.mdl -F c:\\Data Files\\MyTest.dat -S\n";

std::string BatchLogName(const std::string& programPath, const std::string& timeStamp) {
  std::string directory = ZEV0_GetEnv("PXRAF_LOG_PATH", "./logs");
  char* checked = ZEV0_CheckPathSpec(directory.data());
  std::string path = checked != nullptr ? checked : directory;
  if (checked != nullptr && checked != directory.data()) ZEV0_FreeStorage(&checked);
  // The base name: a program started by a path names its log in the log directory.
  return path + BaseName(programPath) + "_" + timeStamp + ".log";
}

int RunBatchJob(const std::string& programPath, const std::vector<std::string>& arguments, int terminationSignal) {
  // A job that cannot run is refused before the engine starts.
  if (arguments.empty()) {
    TRC(TRC_ERROR, "*****ERROR: No input parameter found");
    return zev::RefuseMisuse(nullptr, kBatchUsage, "ERROR: At least one input parameter is required");
  }
  BatchOptions options = ParseBatchOptions(arguments);
  if (!options.unknownArgument.empty())
    return zev::RefuseMisuse(nullptr, kBatchUsage, "ERROR: Unknown input parameter %s",
                             options.unknownArgument.c_str());
  if (options.metafile.empty()) {
    TRC(TRC_ERROR, "*****ERROR: No input metafile name specified");
    return zev::RefuseMisuse(nullptr, kBatchUsage, "ERROR: -M Metafile name input parameter required");
  }
  TRC1_HoldStartLines();
  ApplyEnvironmentFile(options.environmentFile);
  ZEV0_PutEnv("ZEVP_BATCH_MODE_PROCESS=Y");
  ZEV0_PutEnv("ZEVP_BYPASS_BATCH_GROUP=N");
  ZEV0_PutEnv("ZEVP_SUMMARY_BATCH_MODE=Y");

  ZEVP_SetDPprogramStart();
  DPAB* anchor = ZEVP_StartupInitialization();
  if (anchor == nullptr) {
    std::printf("ERROR: Batch job DP start up initialization unsuccessful\n");
    std::fflush(stdout);
    TRC(TRC_ERROR, "*****ERROR: Batch start up initialization unsuccessful");
    // A job that could not start is no clean end for the script that runs it.
    if (!ZEV0_InitializeProductSpec()) return zev::RefuseStart(kProgram, "%s", zev0::ProductSpecRefusal().c_str());
    return zev::RefuseStart(kProgram, "the data provider's start-up failed; ZEV_TRACE='*=0x80' traces why");
  }
  ZEVP_SetupMainDPanchor(anchor);
  ZEVP_MarkBatchAnchor(anchor);

  char stamp[ZEV0_PLOVEN_TIME_BLOCK_SIZE] = "";
  ZEV0_GetPlovenTime(stamp);
  const std::string log = BatchLogName(programPath, stamp);
  const int logError = ZEVP_OpenBatchLog(anchor, log.c_str());
  WriteLog("Batch Job " + programPath + " started " + Now());
  WriteLog("Input parameters:");
  for (size_t n = 0; n < arguments.size(); ++n) WriteLog(std::to_string(n + 1) + " - {" + arguments[n] + "}");

  bool defined = ProcessMetafile(anchor, options, terminationSignal);
  WriteLog("\nBatch Job " + programPath + " ended " + Now());
  // Closed before the release, which forgets the anchor the log hangs on.
  ZEVP_CloseBatchLog();
  ZEVP_ReleaseGlobalResources(anchor);
  if (!defined)
    return zev::RefuseStart(kProgram,
                            "the metafile %s could not be defined, so no input was read (%s); "
                            "ZEVP_META_PATH names its directory",
                            options.metafile.c_str(), WhereTheLogSaysWhy(log, logError).c_str());
  return 0;
}

}  // namespace zevb350
