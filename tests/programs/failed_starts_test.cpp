// Programs whose work cannot start: each ends with exit status 1 and one line on
// standard error that names the cause and the setting that changes it, beside the
// system's own message where it has one. In a network namespace of the test's own, so
// that the trap port and every other port it holds are its own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "agent_process.h"
#include "console_client.h"
#include "eventually.h"
#include "free_port.h"
#include "network_namespace.h"
#include "scratch_directory.h"
#include "silent_listener.h"
#include "tool_process.h"
#include "udp_peer.h"
#include "zev/dp_types.h"
#include "zev/shown_text.h"

namespace {

constexpr char kAlreadyActive[] = "ZEVPV89E Same type DP is already active in the system. DP startup ended.\n";

struct FailedStart {
  const char* title;
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> settings;
  std::string output;              // the system's own message on standard output
  std::vector<std::string> named;  // what the line on standard error names
};

// An agent beside the one of the test, on ports of its own but those given.
std::vector<std::string> OtherAgent(const AgentProcess& first, const ScratchDirectory& work,
                                    const std::vector<std::string>& given) {
  return SettingsWith(first.dataProviderSettings(),
                      SettingsWith({"ZEVA_DCH_PORT=" + std::to_string(FreeLoopbackPort()),
                                    "ZEVA_RAF_PORT=" + std::to_string(FreeLoopbackPort()),
                                    "ZEVA_DCH_ADDR=127.0.0.1", "QFEB0_HOSTNAME=localhost",
                                    "ZEV_WORK_PATH=" + work.path()},
                                   given));
}

void ExpectRefused(const FailedStart& failed, const ToolRun& run) {
  EXPECT_EQ(run.exitStatus, 1) << run.errors;
  EXPECT_EQ(run.errors.rfind(failed.program + ": ", 0), 0u) << run.errors;
  EXPECT_EQ(run.errors.find('\n'), run.errors.size() - 1) << "one line: " << run.errors;
  for (const std::string& name : failed.named) EXPECT_NE(run.errors.find(name), std::string::npos) << name;
  if (!failed.output.empty()) {
    EXPECT_EQ(run.output, failed.output);
  } else {
    EXPECT_EQ(run.output.find("ZEVPV89E"), std::string::npos) << "no other data provider runs: " << run.output;
  }
}

// Starts every case at once, each in the directory with a trace file of its own (the
// trace goes to a file: standard error holds the program's own line alone), then checks
// each refusal. None of them gets as far as a port another case needs.
void ExpectEachRefused(const std::vector<FailedStart>& cases, const ScratchDirectory& work) {
  std::vector<std::unique_ptr<ToolProcess>> programs;
  for (size_t n = 0; n < cases.size(); ++n) {
    const FailedStart& failed = cases[n];
    programs.push_back(std::make_unique<ToolProcess>(failed.program));
    programs.back()->runIn(work.path());
    ASSERT_TRUE(programs.back()->start(
        failed.arguments,
        SettingsWith(failed.settings, {"ZEV_TRACE=*=0x80 >" + work.file("trace" + std::to_string(n))})))
        << programs.back()->failure();
    programs.back()->closeInput();
  }
  for (size_t n = 0; n < programs.size(); ++n) {
    SCOPED_TRACE(cases[n].title);
    ToolRun run;
    run.output = programs[n]->readAll(kStateWaitMs);
    const int status = programs[n]->waitForEnd(kStateWaitMs);
    if (status >= 0 && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    run.errors = programs[n]->errorText();
    ExpectRefused(cases[n], run);
  }
}

TEST(FailedStartTest, AProgramThatCannotStartSaysWhyOnStandardErrorAndEndsWithOne) {
  RunInNetworkNamespace([] {
    // A FILE data provider runs: its console port is taken for every other of its type.
    // It answers there once it holds the port for good; a data provider that starts only
    // tries the port and lets it go, which a look at the bound ports may catch.
    AgentProcess first;
    ASSERT_TRUE(first.start({"FILE"})) << first.failure();
    const unsigned short filePort = static_cast<unsigned short>(first.consoleBase() + ZEV_DP_FILE);
    ASSERT_EQ(AwaitConsole(filePort, kStateWaitMs), GetPortReply(ZEV_DP_FILE, filePort))
        << first.traceText();

    UdpPeer trapPort("127.0.0.1", 162);
    const unsigned short daemonPort = FreeLoopbackPort();
    UdpPeer heldDaemonPort("0.0.0.0", daemonPort);
    SilentListener heldManagementPort;
    ASSERT_TRUE(trapPort.bound() && heldDaemonPort.bound() && heldManagementPort.listening());
    const std::string management = std::to_string(heldManagementPort.port());
    const std::string sharedPort = std::to_string(FreeLoopbackPort());
    const unsigned short ownConsoleBase = FreeConsoleBase();
    const std::string consoleOnDCH = std::to_string(ownConsoleBase + ZEV_DP_FILE);
    ScratchDirectory empty("zev_no_product");
    ScratchDirectory work("zev_failed_start");
    const std::vector<std::string> noProduct = {"ZEV_PRODSPEC_PATH=" + empty.path(), "ZEV_WORK_PATH=" + empty.path()};
    const std::string productRefused = "no usable product specification " + empty.path() +
                                       "ZEVPSF (No such file or directory): ZEV_PRODSPEC_PATH names its directory";

    const std::vector<FailedStart> cases = {
        {"a launcher without a product specification", "zevpfile", {}, noProduct, "",
         {productRefused, "ZEV_PRODSPEC_NAME its file name"}},
        {"the batch job without a product specification", "zevb350", {"-M", "m.mdl"}, noProduct,
         "ERROR: Batch job DP start up initialization unsuccessful\n",
         {productRefused, "ZEV_PRODSPEC_NAME its file name"}},
        {"the console without a product specification", "zevpcon", {"List"}, noProduct,
         "Product specification initialization failed.\n", {productRefused, "ZEV_PRODSPEC_NAME its file name"}},
        {"a second launcher of a type that runs", "zevpfile", {}, first.dataProviderSettings(), kAlreadyActive,
         {"console port " + std::to_string(filePort) + " cannot be had (Address already in use)",
          "ZEVP_DPCONSOLE_PORT sets another base (now " + std::to_string(first.consoleBase())}},
        {"a second agent with the same data-provider type", "zeva350", {"FILE"}, OtherAgent(first, work, {}),
         kAlreadyActive,
         {"console port " + std::to_string(filePort) + " cannot be had", "ZEVP_DPCONSOLE_PORT"}},
        {"the trap daemon with port 162 taken", "zevstrap", {}, {"ZEV_DP_HOSTNAME=127.0.0.1"}, "",
         {"UDP port 162 of 127.0.0.1 cannot be had (Address already in use)", "ZEV_DP_HOSTNAME chooses the address"}},
        {"the trap daemon with an address of no interface here", "zevstrap", {}, {"ZEV_DP_HOSTNAME=10.77.77.77"}, "",
         {"UDP port 162 of 10.77.77.77 cannot be had (Cannot assign requested address): no interface of this host "
          "has that address; ZEV_DP_HOSTNAME names the host whose address it listens on"}},
        {"the ICMP daemon with its port taken", "zevsnetd", {},
         {"ZEVP_SNMP_NETDAEMON_PORT=" + std::to_string(daemonPort), "ZEV_DP_HOSTNAME=127.0.0.1"}, "",
         {"UDP port " + std::to_string(daemonPort) + " cannot be had (Address already in use)",
          "ZEVP_SNMP_NETDAEMON_PORT chooses another"}},
        {"the ICMP daemon with a port setting that names none", "zevsnetd", {},
         {"ZEVP_SNMP_NETDAEMON_PORT=79x80"}, "", {"ZEVP_SNMP_NETDAEMON_PORT <79x80> names no port (1 to 65535)"}},
        {"an agent whose management port is taken", "zeva350", {"NODP"},
         OtherAgent(first, work,
                    {"ZEVA_RAF_PORT=" + management, "ZEVP_DPCONSOLE_PORT=" + std::to_string(FreeConsoleBase())}),
         "",
         {"the management-server port 127.0.0.1:" + management + " cannot be listened on (Address already in use)",
          "ZEVA_RAF_PORT chooses another (1920 when unset)"}},
        {"an agent whose management port is its own DCH port", "zeva350", {"NODP"},
         OtherAgent(first, work,
                    {"ZEVA_DCH_PORT=" + sharedPort, "ZEVA_RAF_PORT=" + sharedPort,
                     "ZEVP_DPCONSOLE_PORT=" + std::to_string(FreeConsoleBase())}),
         "",
         {"the management-server port 127.0.0.1:" + sharedPort + " cannot be listened on (Address already in use): "
          "it is the agent's own DCH port (ZEVA_DCH_PORT); ZEVA_RAF_PORT chooses another (1920 when unset)"}},
        {"an agent whose DCH port is its data provider's console port", "zeva350", {"FILE"},
         OtherAgent(first, work,
                    {"ZEVA_DCH_PORT=" + consoleOnDCH, "ZEVP_DPCONSOLE_PORT=" + std::to_string(ownConsoleBase)}),
         kAlreadyActive,
         {"the FILE data provider's console port " + consoleOnDCH + " cannot be had (Address already in use): it is "
          "the agent's DCH port (ZEVA_DCH_PORT); ZEVP_DPCONSOLE_PORT sets another base"}},
    };
    ExpectEachRefused(cases, work);

    EXPECT_EQ(first.terminate(kStateWaitMs * 2), 0) << first.errorText();
  });
}

// An input port held by another program, for TCP or for UDP: taken, the data provider said
// "DP ready" and heard nothing. The agents take a console base of their own, so that the
// launchers' look at the same console ports never meets theirs.
TEST(FailedStartTest, ADataProviderWhoseInputPortIsTakenIsRefusedNamingThePortAndItsSetting) {
  RunInNetworkNamespace([] {
    AgentProcess first;  // not started: its product specification and ports for the others
    ScratchDirectory work("zev_failed_start");
    SilentListener heldForTCP;
    UdpPeer heldForUDP("127.0.0.1", FreeLoopbackPort());
    SilentListener heldForBoth;
    UdpPeer heldForBothUDP("127.0.0.1", heldForBoth.port());
    ASSERT_TRUE(heldForTCP.listening() && heldForUDP.bound() && heldForBoth.listening() && heldForBothUDP.bound());
    struct Input {
      const char* type;
      const char* launcher;
      const char* setting;
      const char* role;
      unsigned short held;
      const char* title;
    };
    const Input inputs[] = {
        {"SOCK", "zevpsock", "ZEVP_DP_PORT", "socket", heldForTCP.port(), "the socket input port held for TCP"},
        {"APIS", "zevpapis", "ZEVP_API_DPAPI_PORT", "API", heldForUDP.port(), "the API input port held for UDP"},
        {"POST", "zevppost", "ZEVP_POST_DP_PORT", "POST", heldForBoth.port(), "the POST input port held for both"}};
    const std::vector<std::string> agentConsole = {"ZEVP_DPCONSOLE_PORT=" + std::to_string(FreeConsoleBase())};
    std::vector<FailedStart> cases;
    for (const Input& input : inputs) {
      const std::string port = std::to_string(input.held);
      const std::string setting = std::string(input.setting) + "=" + port;
      const std::vector<std::string> named = {
          std::string("the ") + input.type + " data provider's " + input.role + " input port " + port +
              " (TCP and UDP) cannot be had (Address already in use): another program holds it; " + input.setting +
              " chooses another"};
      cases.push_back({input.title, input.launcher, {}, SettingsWith(first.dataProviderSettings(), {setting}), "",
                       named});
      cases.push_back({input.title, "zeva350", {input.type},
                       OtherAgent(first, work, SettingsWith(agentConsole, {setting})), "", named});
    }
    ExpectEachRefused(cases, work);
  });
}

// A local host name whose address no interface of the host has (a stale hosts file, a
// mistyped setting), or that has no address at all: every socket of the process is bound
// to that address, and the DCH is reached at that name. Each refusal says so, and names
// the setting that chose the name; none blames a data provider or an agent that runs.
TEST(FailedStartTest, ALocalHostNameOfNoUseHereIsRefusedNamingTheSettingThatChoseIt) {
  RunInNetworkNamespace([] {
    // Not started: its product specification and ports for the others.
    AgentProcess first;
    ScratchDirectory work("zev_failed_start");
    const std::string filePort = std::to_string(first.consoleBase() + ZEV_DP_FILE);
    // The agent's own settings name localhost for the name and the DCH address: left
    // empty, they are unset.
    const std::vector<std::string> noInterface = {"QFEB0_HOSTNAME=", "ZEV_DP_HOSTNAME=10.9.9.9", "ZEVA_DCH_ADDR="};
    const std::vector<std::string> noAddress = {"QFEB0_HOSTNAME=", "ZEV_DP_HOSTNAME=no-such-host.invalid",
                                                "ZEVA_DCH_ADDR="};
    const std::string notHere =
        "no interface of this host has the address 10.9.9.9 of the local host name in effect <10.9.9.9>; "
        "ZEV_DP_HOSTNAME chose it: set it to a name or address of this host, or leave it unset (the host's own name)";
    const std::string noSuchName =
        "the local host name in effect <no-such-host.invalid> has no address; ZEV_DP_HOSTNAME chose it";

    const std::vector<FailedStart> cases = {
        {"an agent with a FILE data provider, its host name's address of no interface here", "zeva350", {"FILE"},
         OtherAgent(first, work, noInterface), "", {"no socket of this process can be had: " + notHere}},
        {"an agent without data providers, its host name's address of no interface here", "zeva350", {"NODP"},
         OtherAgent(first, work, noInterface), "", {"no socket of this process can be had: " + notHere}},
        {"an agent whose host name, set by QFEB0_HOSTNAME, is an address of no interface here", "zeva350", {"NODP"},
         OtherAgent(first, work, {"QFEB0_HOSTNAME=10.9.9.9", "ZEVA_DCH_ADDR="}), "",
         {"the local host name in effect <10.9.9.9>; QFEB0_HOSTNAME chose it"}},
        {"a launcher whose host name's address is of no interface here", "zevpfile", {},
         SettingsWith(first.dataProviderSettings(), {"ZEV_DP_HOSTNAME=10.9.9.9"}), "",
         {"the FILE data provider's console port " + filePort + " cannot be had (Cannot assign requested address): " +
          notHere}},
        {"the console whose host name's address is of no interface here", "zevpcon", {"List"},
         SettingsWith(first.dataProviderSettings(), {"ZEV_DP_HOSTNAME=10.9.9.9"}), "",
         {"the console's socket cannot be had (Cannot assign requested address): " + notHere}},
        {"an agent whose host name has no address", "zeva350", {"FILE"}, OtherAgent(first, work, noAddress), "",
         {"the agent's DCH (ZEVA_DCH_ADDR, unset: the local host name) cannot be reached: " + noSuchName}},
        {"the console whose host name has no address", "zevpcon", {"List"},
         SettingsWith(first.dataProviderSettings(), {"ZEV_DP_HOSTNAME=no-such-host.invalid"}), "", {noSuchName}},
    };
    ExpectEachRefused(cases, work);
  });
}

// A port setting that names no port is refused before anything starts, naming the
// setting: taken for the standard port (or wrapped to another) it met another agent's.
TEST(FailedStartTest, APortSettingThatNamesNoPortIsRefusedBeforeAnythingStarts) {
  RunInNetworkNamespace([] {
    // Not started: its product specification and ports for the others.
    AgentProcess first;
    ScratchDirectory work("zev_failed_start");
    ScratchDirectory metafiles("zev_failed_start_metafiles");
    metafiles.write("bad.mdl", "//APPL\n");

    const std::vector<FailedStart> cases = {
        {"an agent whose DCH port setting is no number", "zeva350", {"NODP"},
         OtherAgent(first, work, {"ZEVA_DCH_PORT=abc"}), "", {"ZEVA_DCH_PORT <abc> names no port (1 to 65535)"}},
        {"an agent whose DCH port setting is 0", "zeva350", {"NODP"}, OtherAgent(first, work, {"ZEVA_DCH_PORT=0"}),
         "", {"ZEVA_DCH_PORT <0> names no port (1 to 65535)"}},
        {"an agent whose DCH port setting is past 65535", "zeva350", {"NODP"},
         OtherAgent(first, work, {"ZEVA_DCH_PORT=70000"}), "", {"ZEVA_DCH_PORT <70000> names no port (1 to 65535)"}},
        {"an agent whose console base names no port", "zeva350", {"FILE"},
         OtherAgent(first, work, {"ZEVP_DPCONSOLE_PORT=abc"}), "",
         {"ZEVP_DPCONSOLE_PORT <abc> names no port (1 to 65535)"}},
        {"a launcher whose console base names no port", "zevpfile", {},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_DPCONSOLE_PORT=abc"}), "",
         {"ZEVP_DPCONSOLE_PORT <abc> names no port (1 to 65535)"}},
        {"a launcher whose console base puts its console port past 65535", "zevpfile", {},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_DPCONSOLE_PORT=65535"}), "",
         {"the console base 65535 (ZEVP_DPCONSOLE_PORT",
          "puts the FILE data provider's console port at 65536, beyond the port numbers (1 to 65535)"}},
        {"the console whose console base names no port", "zevpcon", {"List"},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_DPCONSOLE_PORT=abc"}), "",
         {"ZEVP_DPCONSOLE_PORT <abc> names no port (1 to 65535)"}},
        // Taken for TCP/IP, a mistyped transport passed unseen.
        {"a launcher whose transport setting names none", "zevpfile", {},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_DP_TRANSPORT=X"}), "",
         {"ZEVP_DP_TRANSPORT <X> names no DCH transport: leave it unset, or set I (TCP/IP)"}},
        {"the console whose transport setting names none", "zevpcon", {"List"},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_DP_TRANSPORT=tcpip"}), "",
         {"ZEVP_DP_TRANSPORT <tcpip> names no DCH transport: leave it unset, or set I (TCP/IP)"}},
        {"a launcher whose DCH port setting names no port", "zevpsock", {},
         SettingsWith(first.dataProviderSettings(), {"ZEVA_DCH_PORT=19x9"}), "",
         {"ZEVA_DCH_PORT <19x9> names no port (1 to 65535)"}},
        {"a socket launcher whose input port setting is 0", "zevpsock", {},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_DP_PORT=0"}), "",
         {"ZEVP_DP_PORT <0> names no port (1 to 65535)"}},
        {"an API launcher whose input port setting names no port", "zevpapis", {},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_API_DPAPI_PORT=abc"}), "",
         {"ZEVP_API_DPAPI_PORT <abc> names no port (1 to 65535)"}},
        {"a POST launcher whose port setting is past 65535", "zevppost", {},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_POST_DP_PORT=70000"}), "",
         {"ZEVP_POST_DP_PORT <70000> names no port (1 to 65535)"}},
        {"a launcher whose metafile port setting names no port", "zevpfile", {},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_META_SERVER_PORT=-1"}), "",
         {"ZEVP_META_SERVER_PORT <-1> names no port (1 to 65535)"}},
        {"an SNMP launcher whose ICMP daemon port setting names no port", "zevpsnmp", {},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_SNMP_NETDAEMON_PORT=7980x"}), "",
         {"ZEVP_SNMP_NETDAEMON_PORT <7980x> names no port (1 to 65535)"}},
        {"an SNMP launcher whose trap port setting names no port", "zevpsnmp", {},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_SNMP_TRAP_PORT=abc"}), "",
         {"ZEVP_SNMP_TRAP_PORT <abc> names no port (1 to 65535)"}},
        {"an SNMP launcher whose agent port setting names no port", "zevpsnmp", {},
         SettingsWith(first.dataProviderSettings(), {"PXRAF_IP_PORT=0"}), "",
         {"PXRAF_IP_PORT <0> names no port (1 to 65535)"}},
        // Without ./logs, the standard directory of its log, the batch log went to
        // standard output.
        {"the batch job whose metafile cannot be defined, its log on standard output", "zevb350",
         {"-M", "bad.mdl"}, SettingsWith(first.dataProviderSettings(), {"ZEVP_META_PATH=" + metafiles.path()}), "",
         {"the metafile bad.mdl could not be defined, so no input was read (the batch log on standard output says "
          "why: its file ./logs/zevb350_",
          ".log could not be opened (No such file or directory), PXRAF_LOG_PATH names its directory); "
          "ZEVP_META_PATH names its directory"}},
    };
    ExpectEachRefused(cases, work);
  });
}

// Settings that would leave the agent no DCH or nowhere to write its definitions: taken,
// it waited for ever for a transport that delivers nothing, ended later without a word,
// or said "DP ready", built no table and took over a minute to end.
TEST(FailedStartTest, AnAgentWithoutAUsableDCHOrWorkDirectoryIsRefusedSayingWhichSetting) {
  RunInNetworkNamespace([] {
    // Not started: its product specification and ports for the others.
    AgentProcess first;
    ScratchDirectory work("zev_failed_start");
    work.write("plain_file", "");
    const std::string missing = work.file("none");
    const std::string notWritable = "cannot be written (";
    const std::string workSetting = "): ZEV_WORK_PATH names the directory of the definition files (./work/ when unset)";

    const std::vector<FailedStart> cases = {
        {"an agent whose work directory does not exist", "zeva350", {"FILE"},
         OtherAgent(first, work, {"ZEV_WORK_PATH=" + missing}), "",
         {"the work directory " + missing + "/ " + notWritable + "No such file or directory" + workSetting}},
        // Its line said that the trace says why, while the trace was unset and dropped.
        {"an agent whose work directory's name is too long", "zeva350", {"NODP"},
         OtherAgent(first, work, {"ZEV_WORK_PATH=/" + std::string(600, 'w')}), "",
         {"ZEV_WORK_PATH </" + std::string(39, 'w') +
          "...> is longer than 510 characters: it names the directory of the definition files (./work/ when unset)"}},
        {"an agent whose work directory is a file", "zeva350", {"NODP"},
         OtherAgent(first, work, {"ZEV_WORK_PATH=" + work.file("plain_file")}), "",
         {"the work directory " + work.file("plain_file") + "/ " + notWritable + "Not a directory" + workSetting}},
        {"an agent set to the local-procedure-call transport", "zeva350", {"NODP"},
         OtherAgent(first, work, {"ZEVA_DCH_IPCTYPE=2"}), "",
         {"ZEVA_DCH_IPCTYPE=2 asks for the local-procedure-call transport, which is not supported: leave it unset, "
          "or set 1 (sockets)"}},
        {"an agent set to a transport the system does not have", "zeva350", {"NODP"},
         OtherAgent(first, work, {"ZEVA_DCH_IPCTYPE=3"}), "",
         {"ZEVA_DCH_IPCTYPE <3> names no DCH transport: leave it unset, or set 1 (sockets)"}},
        {"an agent whose DCH address names no host", "zeva350", {"NODP"},
         OtherAgent(first, work, {"ZEVA_DCH_ADDR=no-such-host.invalid"}), "",
         {"ZEVA_DCH_ADDR <no-such-host.invalid> names no host that has an address"}},
        // This one binds its DCH port before it finds that no client would reach it.
        {"an agent whose DCH address is another than the one it binds", "zeva350", {"NODP"},
         OtherAgent(first, work, {"ZEVA_DCH_ADDR=127.0.0.2"}), "",
         {"the DCH address <127.0.0.2> is not the address <127.0.0.1> of the local host name in effect <localhost>",
          "no client would reach it; set ZEVA_DCH_ADDR to that name or address, or leave it unset"}},
    };
    ExpectEachRefused(cases, work);
  });
}

// A setting of words takes its word with blanks around it and in either case, blanks
// only as unset, and refuses any other word with its line and status 1. Each program is
// also given a setting that it refuses after the word's (a port or a work directory that
// names none): its line says that the word was taken. Taken, " I" was refused while "I "
// was taken, and ZEVP_META_TRANSPORT=FOO was taken for TCP.
TEST(FailedStartTest, ASettingOfWordsTakesItsWordWithBlanksInEitherCaseAndRefusesAnyOther) {
  RunInNetworkNamespace([] {
    // Not started: its product specification and ports for the others.
    AgentProcess first;
    ScratchDirectory work("zev_failed_start");
    const std::string missing = work.file("none");
    struct Program {
      std::string name;
      std::vector<std::string> arguments;
      std::vector<std::string> settings;  // with the later refusal
      std::string laterRefusal;
    };
    const std::string metafilePort = "ZEVP_META_SERVER_PORT <-1> names no port (1 to 65535)";
    const Program launcher = {"zevpfile", {}, SettingsWith(first.dataProviderSettings(), {"ZEVP_META_SERVER_PORT=-1"}),
                              metafilePort};
    const Program console = {"zevpcon", {"List"},
                             SettingsWith(first.dataProviderSettings(), {"ZEVP_DPCONSOLE_PORT=abc"}),
                             "ZEVP_DPCONSOLE_PORT <abc> names no port (1 to 65535)"};
    const Program agentOfFILE = {"zeva350", {"FILE"}, OtherAgent(first, work, {"ZEVP_META_SERVER_PORT=-1"}),
                                 metafilePort};
    const Program agentOfList = {"zeva350", {}, OtherAgent(first, work, {"ZEVP_META_SERVER_PORT=-1"}), metafilePort};
    const Program agent = {"zeva350", {"NODP"}, OtherAgent(first, work, {"ZEV_WORK_PATH=" + missing}),
                           "the work directory " + missing + "/ cannot be written (No such file or directory)"};
    const std::string dpTransport = "names no DCH transport: leave it unset, or set I (TCP/IP)";
    const struct {
      const Program& program;
      const char* setting;
      const char* value;
      std::string refusal;  // empty: taken
    } cases[] = {
        {launcher, "ZEVP_DP_TRANSPORT", "i", ""},
        {launcher, "ZEVP_DP_TRANSPORT", " I", ""},
        {launcher, "ZEVP_DP_TRANSPORT", "I ", ""},
        {launcher, "ZEVP_DP_TRANSPORT", "\tip\r\n", ""},
        {launcher, "ZEVP_DP_TRANSPORT", "   ", ""},
        {launcher, "ZEVP_DP_TRANSPORT", " x ", "ZEVP_DP_TRANSPORT < x > " + dpTransport},
        {launcher, "ZEVP_DP_TRANSPORT", " r", "ZEVP_DP_TRANSPORT= r asks for the RPC transport, which is not supported"},
        {console, "ZEVP_DP_TRANSPORT", " i ", ""},
        {console, "ZEVP_DP_TRANSPORT", "FOO", "ZEVP_DP_TRANSPORT <FOO> " + dpTransport},
        {launcher, "ZEVP_META_TRANSPORT", " i ", ""},
        {launcher, "ZEVP_META_TRANSPORT", "r\t", ""},
        {launcher, "ZEVP_META_TRANSPORT", "FOO",
         "ZEVP_META_TRANSPORT <FOO> names no metafile transport: leave it unset, or set I (TCP/IP)"},
        {agentOfFILE, "ZEVP_META_TRANSPORT", " tcp", "ZEVP_META_TRANSPORT < tcp> names no metafile transport"},
        {agent, "ZEVA_DCH_IPCTYPE", " 1", ""},
        {agent, "ZEVA_DCH_IPCTYPE", "1 ", ""},
        {agent, "ZEVA_DCH_IPCTYPE", " 2 ", "ZEVA_DCH_IPCTYPE=2 asks for the local-procedure-call transport"},
        {agent, "ZEVA_DCH_IPCTYPE", "1x", "ZEVA_DCH_IPCTYPE <1x> names no DCH transport: leave it unset, or set 1 (sockets)"},
        {agentOfList, "ZEVA_STARTUP_DP", " file , Sock ", ""},
        {agentOfList, "ZEVA_STARTUP_DP", "file, fiel ", "ZEVA_STARTUP_DP names <FIEL>, which is no data-provider type"},
    };
    std::vector<std::string> titles;
    for (const auto& c : cases)
      titles.push_back(c.program.name + " " + c.setting + "=<" + zev::ShownSetting(c.value) + ">");
    std::vector<FailedStart> starts;
    for (size_t n = 0; n < titles.size(); ++n) {
      const auto& c = cases[n];
      const std::string line = c.refusal.empty() ? c.program.laterRefusal : c.refusal;
      starts.push_back({titles[n].c_str(), c.program.name, c.program.arguments,
                        SettingsWith(c.program.settings, {std::string(c.setting) + "=" + c.value}), "", {line}});
    }
    ExpectEachRefused(starts, work);
  });
}

// With the trace unset it goes to standard error: a refused start's line is all there
// all the same, while a start that goes on writes the trace lines of its start there.
TEST(FailedStartTest, WithTheTraceUnsetTheRefusalIsTheOnlyLineOnStandardError) {
  RunInNetworkNamespace([] {
    unsetenv("ZEV_TRACE");
    AgentProcess first;  // not started: its product specification and ports for the others
    ScratchDirectory empty("zev_no_product");
    ScratchDirectory work("zev_failed_start");
    ScratchDirectory metafiles("zev_failed_start_metafiles");
    metafiles.write("bad.mdl", "//APPL\n");
    const std::vector<std::string> noProduct = {"ZEV_PRODSPEC_PATH=" + empty.path(), "ZEV_WORK_PATH=" + empty.path()};
    const FailedStart cases[] = {
        {"an agent refused after its start was announced", "zeva350", {"NODP"},
         OtherAgent(first, work, {"ZEVA_DCH_PORT=abc"}), "", {"ZEVA_DCH_PORT <abc> names no port"}},
        {"a launcher without a product specification", "zevpfile", {}, noProduct, "",
         {"no usable product specification"}},
        {"a launcher whose console base names no port", "zevpfile", {},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_DPCONSOLE_PORT=abc"}), "",
         {"ZEVP_DPCONSOLE_PORT <abc> names no port"}},
        {"the batch job without a product specification", "zevb350", {"-M", "m.mdl"}, noProduct,
         "ERROR: Batch job DP start up initialization unsuccessful\n", {"no usable product specification"}},
        {"the batch job whose metafile cannot be defined", "zevb350", {"-M", "bad.mdl"},
         SettingsWith(first.dataProviderSettings(), {"ZEVP_META_PATH=" + metafiles.path()}), "",
         {"the metafile bad.mdl could not be defined"}},
        {"the console without a product specification", "zevpcon", {"List"}, noProduct,
         "Product specification initialization failed.\n", {"no usable product specification"}},
    };
    for (const FailedStart& failed : cases) {
      SCOPED_TRACE(failed.title);
      ExpectRefused(failed, RunTool(failed.program, failed.arguments, failed.settings, kStateWaitMs, work.path()));
    }

    ToolProcess agent("zeva350");
    ASSERT_TRUE(agent.start(
        {"NODP"}, OtherAgent(first, work, {"ZEVP_DPCONSOLE_PORT=" + std::to_string(FreeConsoleBase())})))
        << agent.failure();
    ASSERT_TRUE(Eventually([&] { return agent.errorText().find("startup complete") != std::string::npos; },
                           kStateWaitMs))
        << agent.errorText();
    EXPECT_NE(agent.errorText().find("startup in progress"), std::string::npos) << agent.errorText();
    EXPECT_EQ(agent.terminate(kStateWaitMs * 2), 0) << agent.errorText();
  });
}

}  // namespace
