// Every program of the build explains itself and refuses misuse: --help and -h print
// its usage on standard output and end with 0; an argument it does not take, or none
// where it needs some, ends with 2 and the same usage on standard error. None of them
// starts anything first, so each ends at once. The programs run in a network
// namespace of the test's own (the SNMP launcher is started nowhere else).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "eventually.h"
#include "network_namespace.h"
#include "tool_process.h"

namespace {

struct Program {
  const char* name;
  // Argument lists it must refuse: an empty list where it needs arguments.
  std::vector<std::vector<std::string>> misuses;
};

const std::vector<std::string> kArgumentsOfNone[] = {{"--bogus"}, {"x"}};

std::vector<Program> Programs() {
  std::vector<Program> programs = {
      {"zeva350", {{"bogus"}, {"--bogus"}, {"FILE", "fiel"}}},
      {"zevraf", {{}, {"bogus"}, {"--bogus"}, {"sample", "APPL"}}},
      {"zevpcon", {{"bogus"}, {"--bogus"}, {"getport"}, {"list", "x", "y"}}},
      {"zevpsend", {{}, {"foo"}, {"--bogus"}, {"cat=W"}, {"msg=x", "color=red"}}},
      {"zevb350", {{}, {"--bogus"}, {"-X"}, {"-M", "m.mdl", "extra"}, {"-F", "out.dat"}}},
      {"zevpinpt", {{}, {"--bogus"}, {"record", "APPL"}}},
      {"zevpendi", {{"--bogus"}, {"APPL"}, {"APPL", "GRP", "x"}}},
      {"zevpbgni", {{}, {"--bogus"}, {"APPL"}, {"APPL", "GRP", "x"}}},
      {"zevpdefn", {{}, {"--bogus"}, {"m.mdl", "Y", "x"}}},
      {"zevprdfn", {{}, {"--bogus"}, {"m.mdl", "Y", "x"}}},
      {"zevpping", {{"--bogus"}, {"x"}}},
      {"zevpshow", {{}, {"--bogus"}, {"1", "2"}}},
  };
  // The programs that take no arguments at all.
  for (const char* name : {"zevsnetd", "zevstrap", "zevpactd", "zevpsnmp", "zevpasfs", "zevppost", "zevpfile",
                           "zevpsock", "zevphttp", "zevpapis"})
    programs.push_back({name, {std::begin(kArgumentsOfNone), std::end(kArgumentsOfNone)}});
  return programs;
}

struct UsageRun {
  bool help;
  std::vector<std::string> arguments;
  std::unique_ptr<ToolProcess> process;
};

std::string Shown(const std::vector<std::string>& arguments) {
  std::string text;
  for (const std::string& argument : arguments) text += " <" + argument + ">";
  return text.empty() ? " (no arguments)" : text;
}

void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

class ProgramUsageTest : public ::testing::TestWithParam<Program> {};

TEST_P(ProgramUsageTest, AnswersHelpAndRefusesMisuse) {
  const Program& program = GetParam();
  RunInNetworkNamespace([&program] {
    // The runs at once.
    std::vector<UsageRun> runs;
    for (const char* help : {"--help", "-h"}) runs.push_back({true, {help}, nullptr});
    for (const std::vector<std::string>& misuse : program.misuses) runs.push_back({false, misuse, nullptr});
    for (UsageRun& run : runs) {
      run.process = std::make_unique<ToolProcess>(program.name);
      run.process->runInScratch();
      // Whatever a program would wrongly start stays in its scratch folder.
      ASSERT_TRUE(run.process->start(run.arguments, {"ZEV_WORK_PATH=" + run.process->scratch() + "/",
                                                     "ZEV_PRODSPEC_PATH=" + run.process->scratch() + "/"}))
          << run.process->failure();
      run.process->closeInput();
    }
    std::string usage;
    for (UsageRun& run : runs) {
      SCOPED_TRACE(Shown(run.arguments));
      std::string output = run.process->readAll(kStateWaitMs);
      int status = run.process->waitForEnd(kStateWaitMs);
      ASSERT_NE(status, -1) << "still running";
      ASSERT_TRUE(WIFEXITED(status)) << status;
      std::string errors = run.process->errorText();
      if (run.help) {
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(errors, "");
        EXPECT_GT(output.size(), 20u) << output;
        EXPECT_TRUE(usage.empty() || output == usage) << "the same usage for -h: " << output;
        usage = output;
      } else {
        EXPECT_EQ(WEXITSTATUS(status), 2) << errors;
        ASSERT_GT(errors.size(), usage.size());
        EXPECT_EQ(errors.substr(errors.size() - usage.size()), usage) << "why, then the usage: " << errors;
        EXPECT_EQ(output.find(usage), std::string::npos) << output;
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramUsageTest, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

}  // namespace
