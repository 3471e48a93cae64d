// The batch data provider zevb350 as a program: a command line that makes no job is
// refused with exit code 2 before anything starts; a run ends with exit code 0, or 1
// with a line on standard error when its metafile could not be defined, and says what
// went wrong in its batch log (in ./logs of its working folder, named from
// its base name although it is started by a path; on standard output when that folder
// is not there), and SIGTERM ends its wait for the batch work through the engine's
// shut-down.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "eventually.h"
#include "tool_process.h"

namespace {

constexpr int kRunWaitMs = 30000;

std::string Read(const std::string& path) {
  std::ifstream stream(path);
  std::stringstream text;
  text << stream.rdbuf();
  return text.str();
}

struct BatchRun {
  std::unique_ptr<ToolProcess> program = std::make_unique<ToolProcess>("zevb350");

  // Starts the program in its folder with the files written there first, and the
  // folder of its log unless told otherwise.
  void start(const std::vector<std::string>& arguments, const std::vector<std::pair<std::string, std::string>>& files,
             bool withLogFolder = true) {
    const std::string folder = program->scratch() + "/";
    if (withLogFolder) mkdir((folder + "logs").c_str(), 0700);
    for (const auto& [name, content] : files) std::ofstream(folder + name) << content;
    program->runInScratch();
    ASSERT_TRUE(program->start(arguments, {"ZEV_PRODSPEC_PATH=" ZEV_EXAMPLES_DIR "/", "ZEV_PRODSPEC_NAME=ZEVPSF",
                                           "ZEVP_META_PATH=" + folder, "ZEV_WORK_PATH=" + folder,
                                           "ZEV_TRACE=*=0x90 storage=0x80 >" + folder + "trace"}))
        << program->failure();
  }
  std::string log() const {
    std::string folder = program->scratch() + "/logs";
    DIR* directory = opendir(folder.c_str());
    std::string name;
    while (dirent* entry = directory != nullptr ? readdir(directory) : nullptr)
      if (std::string(entry->d_name).rfind("zevb350_", 0) == 0) name = entry->d_name;
    if (directory != nullptr) closedir(directory);
    return name.empty() ? std::string() : Read(folder + "/" + name);
  }
  std::string trace() const { return Read(program->scratch() + "/trace"); }
};

int ExitCode(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

TEST(Zevb350Test, RunsThatEndEarlyTellWhyInTheLog) {
  const std::string socketSource = "//APPL SKT\n//NAME G P 60\n//SOURCE SOCK 127.0.0.1\n//ATTRIBUTES ';'\nA D 8\n";
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> files;
    std::string logged;
    std::string traced;
    int exitCode;
    std::string error;  // the line on standard error
  } cases[] = {
      // -E takes no value from an option: the default file is read.
      {{"-E", "-M", "m.mdl"},
       {{"m.mdl", socketSource}, {"ZEVENV", "* settings of the test\nA=1   \nZEVP_SNMP_X=2\n"}},
       "Application SKT available.\n\nBatch Job ",
       "Env Var A Value set to 1",
       0,
       ""},
      {{"-M", "bad.mdl", "-s"}, {{"bad.mdl", "//APPL\n"}}, "\nERROR: Input metafile bad.mdl  definition failed\n",
       "*****ERROR: Input batch metafile bad.mdl definition failed!", 1,
       "zevb350: the metafile bad.mdl could not be defined, so no input was read (the batch log "},
  };
  std::vector<BatchRun> runs(std::size(cases));
  for (size_t n = 0; n < runs.size(); ++n) runs[n].start(cases[n].arguments, cases[n].files);
  for (size_t n = 0; n < runs.size(); ++n) {
    SCOPED_TRACE(n);
    std::string output = runs[n].program->readAll(kRunWaitMs);
    EXPECT_EQ(ExitCode(runs[n].program->waitForEnd(kRunWaitMs)), cases[n].exitCode) << runs[n].program->errorText();
    const std::string errors = runs[n].program->errorText();
    EXPECT_EQ(errors.rfind(cases[n].error, 0), 0u) << errors;
    if (!cases[n].error.empty()) {
      EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
    }
    EXPECT_EQ(output.find("Input command setting:"), std::string::npos) << output;
    std::string log = runs[n].log();
    EXPECT_EQ(log.rfind("Batch Job ", 0), 0u) << log;
    EXPECT_NE(log.find(cases[n].logged), std::string::npos) << log;
    EXPECT_NE(runs[n].trace().find(cases[n].traced), std::string::npos) << runs[n].trace();
  }
  EXPECT_NE(runs[0].trace().find("Env file ZEVENV opened successfully"), std::string::npos);
  EXPECT_NE(runs[0].trace().find("Setting Env Var {A=1}"), std::string::npos);
}

// Without ./logs the batch log goes to standard output, and the line of a job that
// could not run names it there, not the file that is not.
TEST(Zevb350Test, ALogWithoutItsFolderGoesToStandardOutputAndTheLineSaysSo) {
  BatchRun run;
  run.start({"-M", "bad.mdl"}, {{"bad.mdl", "//APPL\n"}}, false);
  std::string output = run.program->readAll(kRunWaitMs);
  EXPECT_EQ(ExitCode(run.program->waitForEnd(kRunWaitMs)), 1);
  EXPECT_EQ(output.rfind("Batch Job ", 0), 0u) << output;
  EXPECT_NE(output.find("\nERROR: Input metafile bad.mdl  definition failed\n"), std::string::npos) << output;
  const std::string errors = run.program->errorText();
  EXPECT_EQ(errors.rfind("zevb350: the metafile bad.mdl could not be defined, so no input was read (the batch log on "
                         "standard output says why: its file ./logs/zevb350_",
                         0),
            0u)
      << errors;
  EXPECT_NE(errors.find(".log could not be opened (No such file or directory), PXRAF_LOG_PATH names its directory); "
                        "ZEVP_META_PATH names its directory\n"),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
  EXPECT_NE(run.trace().find("open failed. ErrorText <No such file or directory>. stdout used"), std::string::npos);
}

// No arguments, one it does not take or no metafile: refused with the reason and the
// usage on standard error and exit code 2, before the engine or the log.
TEST(Zevb350Test, ArgumentsThatMakeNoJobAreRefusedBeforeAnythingStarts) {
  const struct {
    std::vector<std::string> arguments;
    std::string why;
  } cases[] = {
      {{}, "ERROR: At least one input parameter is required"},
      {{"-F", "out.dat"}, "ERROR: -M Metafile name input parameter required"},
      {{"-M"}, "ERROR: -M Metafile name input parameter required"},
      {{"-M", "m.mdl", "extra"}, "ERROR: Unknown input parameter extra"},
      {{"-X", "-M", "m.mdl"}, "ERROR: Unknown input parameter -X"},
      {{"-S", "summary", "-M", "m.mdl"}, "ERROR: Unknown input parameter summary"},
  };
  std::vector<BatchRun> runs(std::size(cases));
  for (size_t n = 0; n < runs.size(); ++n) runs[n].start(cases[n].arguments, {});
  for (size_t n = 0; n < runs.size(); ++n) {
    SCOPED_TRACE(cases[n].why);
    EXPECT_EQ(runs[n].program->readAll(kRunWaitMs), "");
    EXPECT_EQ(ExitCode(runs[n].program->waitForEnd(kRunWaitMs)), 2);
    EXPECT_EQ(runs[n].program->errorText().rfind(cases[n].why + "\nInput command setting:\n", 0), 0u)
        << runs[n].program->errorText();
    EXPECT_EQ(runs[n].log(), "") << "no batch log";
    EXPECT_EQ(runs[n].trace().find("Input DP"), std::string::npos) << runs[n].trace();
  }
}

TEST(Zevb350Test, SigtermEndsTheWaitThroughTheShutdown) {
  BatchRun run;
  run.start({"-M", "wait.mdl"}, {{"wait.mdl", "//APPL WAIT\n//NAME G P 60\n//SOURCE FILE " + run.program->scratch() +
                                                  "/absent.txt\n//ATTRIBUTES ';'\nA D 8\n"}});
  // The file server waits for its file, and the job for the file server.
  ASSERT_TRUE(Eventually([&] { return run.log().find("wait for file creation") != std::string::npos; }, kRunWaitMs))
      << run.log();
  EXPECT_EQ(ExitCode(run.program->terminate(kRunWaitMs)), 0) << run.program->errorText();
  std::string log = run.log();
  EXPECT_NE(log.find("\n\nBatch Job "), std::string::npos) << "the end line: " << log;
  EXPECT_NE(log.find(" ended "), std::string::npos) << log;
}

}  // namespace
