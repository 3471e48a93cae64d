// The fixed tables of the agent program zeva350, asked through its framework port as the
// management server would: the remote-file table serves the definition files of an online
// application, the action table turns an alert into one TRAPEMIT action at the parked data
// providers of the alert's host.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "agent_process.h"
#include "eventually.h"
#include "raw_action_requests.h"
#include "raw_dch_peer.h"

namespace {

// How long a parked connection is listened to before its silence counts as no action sent.
constexpr int kSilenceMs = 300;
// The line feeds count too, so the longest line that fits a row has 510 characters.
constexpr size_t kMostRowText = 511;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// text, from which RowsOf makes no rows.
std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A file's rows as the port shows them: whole lines, as many as fit 511 characters with
// their line feeds, trailing blanks dropped, the line feeds between them shown as blanks.
std::vector<std::string> RowsOf(const std::string& text, const std::string& node, const std::string& kind) {
  // The expected rows are worked out here from the file on disk, apart from the agent's own code,
  // and are laid out as the tool prints them, with tabs between the columns. Expects lines of at
  // most 510 characters.
  std::vector<std::string> rows;
  std::string gathered;
  // The last character gathered is the line feed of the row's last line, which the row does not
  // show.
  auto handOver = [&] {
    std::string shown = gathered.substr(0, gathered.size() - 1);
    // In a row of blanks alone nothing is found, and npos + 1 wraps to 0, so the whole text is
    // erased.
    shown.erase(shown.find_last_not_of(' ') + 1);
    // Done after the trimming: a line feed left at the end by an empty last line must stay as a
    // blank, and would be trimmed away if it were turned into one first.
    for (char& c : shown)
      if (c == '\n') c = ' ';
    rows.push_back(shown + "\t" + node + "\t" + kind);
  };
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // The 1 is the line feed to be added. With 300 characters gathered, a line of 210 makes 511
    // and still fits, while one of 211 starts the next row.
    if (gathered.size() + line.size() + 1 > kMostRowText) {
      handOver();
      gathered.clear();
    }
    gathered += line + "\n";
  }
  // The loop hands over a row only when the next line does not fit, so the last row is still
  // waiting here. An empty file gathers nothing and gives no row.
  if (!gathered.empty()) handOver();
  return rows;
}

// The answer's lines after its header.
std::vector<std::string> Rows(const ToolRun& run) {
  // The first read takes the header away; with no output at all it fails, as do the reads after
  // it, and the result is empty.
  std::vector<std::string> rows;
  std::istringstream lines(run.output);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) rows.push_back(line);
  return rows;
}

// Each test has an agent of its own, started and waited for before the body runs, so that files
// removed or actions sent in one test do not reach another.
class FixedTablesAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(agent_.start({"NODP"})) << agent_.failure();
    ASSERT_TRUE(agent_.waitForTrace("Waiting for DP status change.", kStateWaitMs)) << agent_.traceText();
  }
  // GoogleTest calls this after a failed assertion too, so the agent is ended however the test
  // went. Both a clean exit status and an error output without a sanitizer's report are required.
  void TearDown() override {
    EXPECT_EQ(agent_.terminate(kStateWaitMs), 0) << agent_.errorText();
    EXPECT_EQ(agent_.errorText().find("Sanitizer"), std::string::npos) << agent_.errorText();
  }

  // Puts -w before each predicate and the application and table last, as in: sample -w
  // ORIGINNODE=srcA:ONEAPP00 -w RMTFILE=*CAT Q7SRV RMTFILE.
  ToolRun sample(const std::vector<std::string>& predicates, const std::string& application,
                 const std::string& table) {
    std::vector<std::string> words{"sample"};
    for (const std::string& predicate : predicates) words.insert(words.end(), {"-w", predicate});
    words.insert(words.end(), {application, table});
    return agent_.zevraf(words);
  }

  AgentProcess agent_;
};

// Registers an application and brings it online over the DCH port, then reads its files back
// through the framework port and compares the rows with the files in the agent's directory. The
// refusals come last, because one of them needs a file removed.
TEST_F(FixedTablesAgentTest, TheRemoteFileTableServesTheDefinitionFilesOfAnOnlineApplication) {
  ToolRun tables = agent_.zevraf({"tables"});
  EXPECT_NE(tables.output.find("Q7SRV\tRMTFILE\n"), std::string::npos) << tables.output;
  EXPECT_NE(tables.output.find("ZEV\tZEVACT\n"), std::string::npos);

  rawdch::TcpPeer peer(agent_.dchPort());
  ASSERT_TRUE(peer.exchange(rawdch::RegisterRequest("ONEAPP", "an application",
                                                    {{"GRP1", "a group", 'P', 300, "Count,C,4, ,a count;"}}),
                            kStateWaitMs)
                  .status == 0);
  ASSERT_TRUE(peer.exchange(rawdch::OnlineRequest("ONEAPP", "GRP1", "srcA"), kStateWaitMs).hasHandle);
  const std::string node = "srcA:ONEAPP00";
  // The subnode may appear some time after the online reply, so the tool is run again until it is
  // listed. The tab after the name keeps a longer name from matching.
  ASSERT_TRUE(Eventually([&] { return !LinesWith(agent_.zevraf({"subnodes"}), node + "\t").empty(); }, kStateWaitMs))
      << agent_.traceText();

  // One group with one integer: @ A C P I, then C P D D T.
  ToolRun catalogue = sample({"ORIGINNODE=" + node, "RMTFILE=*CAT"}, "Q7SRV", "RMTFILE");
  ASSERT_EQ(catalogue.exitStatus, 0) << catalogue.errors;
  EXPECT_EQ(catalogue.output.substr(0, catalogue.output.find('\n')), "filerow\toriginnode\trmtfile");
  std::vector<std::string> rows = Rows(catalogue);
  ASSERT_EQ(rows.size(), 2u) << catalogue.output;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Gathers the first letter of each word that goes on with ONE00. The other words of the row
    // are passed over, which leaves the order of the record kinds; the text is cut at the first
    // tab to leave out the other columns.
    std::string kinds;
    std::istringstream records(rows[i].substr(0, rows[i].find('\t')));
    for (std::string record; records >> record;)
      if (record.size() > 1 && record.compare(1, 5, "ONE00") == 0) kinds += record[0];
    EXPECT_EQ(kinds, i == 0 ? "@ACPI" : "CPDDT") << rows[i];
  }
  const std::string work = agent_.directory();
  EXPECT_EQ(rows, RowsOf(FileText(work + "ONECAT00"), node, "*CAT"));

  // The last column repeats the kind as it was asked for, so *CATALOGUE reads the same file as
  // *CAT but shows its own longer name.
  const struct {
    const char* asked;
    const char* file;
  } kinds[] = {{"*CATALOGUE", "ONECAT00"}, {"*ATTR", "ONEATR00"}, {"*ODI", "ONEODI00"}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.asked);
    ToolRun run = sample({"ORIGINNODE=" + node, std::string("RMTFILE=") + kind.asked}, "Q7SRV", "RMTFILE");
    EXPECT_EQ(Rows(run), RowsOf(FileText(work + kind.file), node, kind.asked)) << run.output << run.errors;
  }

  // Only now, since the loop above still reads this file. The application stays registered, so the
  // *ATTR case below gets as far as opening the file.
  std::filesystem::remove(work + "ONEATR00");
  const struct {
    std::vector<std::string> predicates;
    const char* trace;
  } refused[] = {
      {{"RMTFILE=*CAT"}, "Error: ORIGINNODE was NULL."},
      {{"ORIGINNODE=" + node, "RMTFILE=*SQL"}, "Error: RMTFILE <*SQL> not recognized."},
      {{"ORIGINNODE=srcA:NOAPP00", "RMTFILE=*CAT"}, "Error: could not resolve dataList pointer using:"},
      {{"ORIGINNODE=" + node, "RMTFILE=*ATTR"}, "Error: Unable to open "},
      {{"ORIGINNODE=srcA:../x00", "RMTFILE=*CAT"}, "Error: applKey_tableName_RR was NULL."},
      {{"ORIGINNODE=srcA:0", "RMTFILE=*CAT"}, "Error: applKey_tableName_RR was NULL."},
  };
  // A refusal is no error to the tool: it ends with status 0 and no rows, and the agent's trace
  // alone tells the reason.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.trace);
    ToolRun run = sample(c.predicates, "Q7SRV", "RMTFILE");
    EXPECT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_TRUE(Rows(run).empty()) << run.output;
    EXPECT_TRUE(agent_.waitForTrace(c.trace, kStateWaitMs)) << agent_.traceText();
  }
}

constexpr char kAlertNode[] = "peerhost:MYAPP00";
// The part of _SITNODE before the colon is the host name under which the tests park their
// provider, and _ATTRPREF holds the list that the action carries.
const std::string kAttrVals = "a;b;c;_SITNODE=peerhost:MYAPP00;_ATTRPREF=Count=7~";

// Gives a predicate for each column of the table but REQRC and SITORG; a test that wants SITORG
// adds it.
std::vector<std::string> Alert(const std::string& attrvals, const std::string& trapDest = "trapsink",
                               const std::string& node = kAlertNode) {
  return {"ORIGINNODE=" + node,       "SITNAME=HighLoad", "SITTIME=1240101120000000", "SEVERITY=Critical",
          "CATEGORY=Performance", "TRAPDEST=" + trapDest, "ATTRVALS=" + attrvals};
}

TEST_F(FixedTablesAgentTest, TheActionTableSendsOneTrapEmitPerSampleAndAnswersItsStatus) {
  rawdch::TcpPeer parked(agent_.dchPort());
  // The provider has to be waiting before the sample is taken, since the action goes to those
  // parked for the alert's host.
  ASSERT_TRUE(parked.exchange(rawdch::WaitForActionRequest(1, "peerhost"), kStateWaitMs).status == 0);

  ToolRun run = sample(Alert(kAttrVals), "ZEV", "ZEVACT");
  ASSERT_EQ(run.exitStatus, 0) << run.errors;
  EXPECT_EQ(run.output, "originnode\treqrc\tsitname\tsitorg\tsittime\tseverity\tcategory\ttrapdest\tattrvals\n"
                        "peerhost:MYAPP00\t0\tHighLoad\tpeerhost:MYAPP00\t1240101120000000\tCritical\tPerformance\t"
                        "trapsink\t" + kAttrVals + "\n");
  rawdch::ActionMessage first = rawdch::ReadActionMessage(parked.receive(kStateWaitMs));
  ASSERT_TRUE(first.valid);
  EXPECT_EQ(first.actionType, 1);
  EXPECT_EQ(first.name, "TRAPEMIT");
  EXPECT_EQ(first.owner, "HighLoad");
  EXPECT_EQ(first.node, kAlertNode);
  // LIST carries the value of _ATTRPREF alone, without its name and the closing tilde.
  EXPECT_EQ(first.parms,
            "DEST(trapsink) SIT(HighLoad) TIME(1240101120000000) NODE(peerhost:MYAPP00) SEV(Critical) "
            "CAT(Performance) LIST(Count=7)");

  // The same alert again: a second sample sends a second action with an identifier of its own, and
  // the provider receives it without asking to wait again.
  ASSERT_EQ(sample(Alert(kAttrVals), "ZEV", "ZEVACT").exitStatus, 0);
  rawdch::ActionMessage second = rawdch::ReadActionMessage(parked.receive(kStateWaitMs));
  ASSERT_TRUE(second.valid);
  EXPECT_NE(second.actionID, first.actionID);

  // An origin node longer than a subnode name: the node goes whole, the subnode cut.
  const std::string longNode = "peerhost:" + std::string(40, 'N');
  // This node has 9 + 40 = 49 characters, and the message must still carry all of them.
  ASSERT_EQ(sample(Alert(kAttrVals, "trapsink", longNode), "ZEV", "ZEVACT").exitStatus, 0);
  rawdch::ActionMessage cut = rawdch::ReadActionMessage(parked.receive(kStateWaitMs));
  ASSERT_TRUE(cut.valid) << agent_.traceText();
  EXPECT_EQ(cut.node, longNode);
}

// An alert the table cannot serve is answered REQRC -1, and no action goes.
TEST_F(FixedTablesAgentTest, AnAlertThatCannotBeServedIsAnsweredMinusOneAndSendsNothing) {
  // Parked for the alert's host all through the test, so that an action sent by mistake in any of
  // the cases would arrive here.
  rawdch::TcpPeer parked(agent_.dchPort());
  ASSERT_TRUE(parked.exchange(rawdch::WaitForActionRequest(1, "peerhost"), kStateWaitMs).status == 0);
  // The list alone is below the limit; the other parts of the parameter add 112 characters and
  // bring it to 1112.
  const std::string longList = "a;b;c;_SITNODE=peerhost:MYAPP00;_ATTRPREF=" + std::string(1000, 'x') + "~";
  const struct {
    const char* what;
    std::vector<std::string> predicates;
    const char* trace;
  } cases[] = {
      {"two items", Alert(kAttrVals + "d;e;f;_SITNODE=x;_ATTRPREF=y~"),
       "Error: Operation Mode of Take_action_once not supported."},
      {"no _SITNODE", Alert("a;b;c;d;_ATTRPREF=Count=7~"), "Error: could not find _SITNODE in <d>"},
      {"empty first field", Alert(";b;c;_SITNODE=x;_ATTRPREF=y~"), "Warning: received empty result rows from QMS."},
      {"a parameter over 1024 characters", Alert(longList), "Error: TRAPEMIT parameter of "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ToolRun run = sample(c.predicates, "ZEV", "ZEVACT");
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    std::vector<std::string> rows = Rows(run);
    ASSERT_EQ(rows.size(), 1u) << run.output;
    // The 4 covers the tab, the two characters of -1 and the next tab, so the comparison ends with
    // REQRC.
    EXPECT_EQ(rows[0].substr(0, std::string(kAlertNode).size() + 4), std::string(kAlertNode) + "\t-1\t");
    EXPECT_TRUE(agent_.waitForTrace(c.trace, kStateWaitMs)) << agent_.traceText();
  }
  // SITORG is a column of the answer but is not accepted as a predicate; the alert is otherwise a
  // good one.
  std::vector<std::string> withSitOrg = Alert(kAttrVals);
  withSitOrg.push_back("SITORG=peerhost:MYAPP00");
  ASSERT_EQ(sample(withSitOrg, "ZEV", "ZEVACT").exitStatus, 0);
  EXPECT_TRUE(agent_.waitForTrace("Error: Unrecognized column <SITORG    >", kStateWaitMs));
  // One look at the end serves all the samples above, because an action sent for any of them would
  // be waiting on this connection.
  EXPECT_EQ(parked.receive(kSilenceMs), "") << "no action went";
}

}  // namespace
