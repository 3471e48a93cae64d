/*
 * Runs snmpd and snmptrapd as child processes, configured by files written to a scratch directory,
 * and runs the one-shot SNMP commands. Each start() checks the namespace, writes the
 * configuration, starts the daemon and then waits until its UDP port is bound, so that after a
 * true result a test can send to it without a wait of its own. Received traps come back through
 * the daemon's log file, which is read afresh at each query. The destructors stop the daemons, and
 * the commands share one helper that makes the same namespace check.
 */
#include "net_snmp.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "eventually.h"
#include "network_namespace.h"
#include "socket_tables.h"

namespace {

// No MIB files are read: every OID stays numeric.
const std::vector<std::string> kWithoutMibs = {"MIBS=", "MIBDIRS=/nonexistent"};

// The [snmp] prefix makes the daemon take this line as if it stood in snmp.conf; it keeps the
// state that net-snmp saves between runs inside the scratch directory. The path is joined without
// a separator, so scratch.path() must end in a slash.
std::string PersistentDirectory(const ScratchDirectory& scratch) {
  return "[snmp] persistentDir " + scratch.path() + "persist\n";
}

// Waits until the process has bound the port, or has ended; the failure, or empty.
std::string AwaitBound(ToolProcess& process, unsigned short port, const std::string& name) {
  // The wait ends on either event, so a daemon that exits early is reported at once and not after
  // kStateWaitMs; the port is then looked at again to tell the two apart.
  bool bound = Eventually([&] { return UdpPortBound(port) || process.waitForEnd(0) != -1; }, kStateWaitMs);
  if (bound && UdpPortBound(port)) return std::string();
  return name + " did not bind port " + std::to_string(port) + ": " + process.errorText();
}

void Stop(ToolProcess& process) {
  if (process.running() && process.terminate(kStateWaitMs) == -1) process.waitForEnd(0);
}

ToolRun RunInNamespace(const std::string& program, const std::vector<std::string>& arguments) {
  if (!RequireOwnNetworkNamespace(program)) return ToolRun{};
  return RunTool(program, arguments, kWithoutMibs, kStateWaitMs);
}

}  // namespace

SnmpAgentProcess::SnmpAgentProcess(SnmpAgentSettings settings)
    : settings_(std::move(settings)), scratch_("zev_snmpd"), process_("/usr/sbin/snmpd") {}

SnmpAgentProcess::~SnmpAgentProcess() { Stop(process_); }

std::string SnmpAgentProcess::target() const { return settings_.address + ":" + std::to_string(settings_.port); }

bool SnmpAgentProcess::start() {
  if (!RequireOwnNetworkNamespace("snmpd")) {
    failure_ = "outside a network namespace of the test's own";
    return false;
  }
  std::ostringstream configuration;
  configuration << PersistentDirectory(scratch_) << "rocommunity " << settings_.readCommunity << "\n";
  if (!settings_.writeCommunity.empty()) configuration << "rwcommunity " << settings_.writeCommunity << "\n";
  const std::pair<const char*, const std::string*> system[] = {{"sysDescr", &settings_.sysDescr},
                                                                {"sysObjectID", &settings_.sysObjectID},
                                                                {"sysContact", &settings_.sysContact},
                                                                {"sysName", &settings_.sysName},
                                                                {"sysLocation", &settings_.sysLocation}};
  for (const auto& [token, value] : system)
    if (!value->empty()) configuration << token << " " << *value << "\n";
  configuration << "sysServices " << settings_.sysServices << "\n";
  std::string file = scratch_.write("snmpd.conf", configuration.str());
  // -C with -c makes this file the only configuration read, and -f keeps the daemon from forking
  // away, so that process_ goes on tracking the daemon itself.
  if (!process_.start({"-f", "-C", "-c", file, "-Lf", scratch_.file("snmpd.log"), "-p", scratch_.file("snmpd.pid"),
                       "udp:" + target()},
                      kWithoutMibs)) {
    failure_ = process_.failure();
    return false;
  }
  failure_ = AwaitBound(process_, settings_.port, "snmpd");
  return failure_.empty();
}

TrapReceiverProcess::TrapReceiverProcess(const std::string& address, unsigned short port)
    : address_(address), port_(port), scratch_("zev_snmptrapd"), process_("/usr/sbin/snmptrapd") {}

TrapReceiverProcess::~TrapReceiverProcess() { Stop(process_); }

bool TrapReceiverProcess::start() {
  if (!RequireOwnNetworkNamespace("snmptrapd")) {
    failure_ = "outside a network namespace of the test's own";
    return false;
  }
  // The doubled backslash leaves an escape for snmptrapd to expand, which ends each logged trap;
  // the plain newline after it ends the configuration line. traps() picks its lines by the leading
  // word TRAP.
  std::string file = scratch_.write(
      "snmptrapd.conf", PersistentDirectory(scratch_) +
                            "disableAuthorization yes\n"
                            "format1 TRAP agent=%a enterprise=%N generic=%w specific=%q vars=%v\\n\n");
  if (!process_.start({"-f", "-On", "-C", "-c", file, "-Lf", scratch_.file("traps.log"),
                       "udp:" + address_ + ":" + std::to_string(port_)},
                      kWithoutMibs)) {
    failure_ = process_.failure();
    return false;
  }
  failure_ = AwaitBound(process_, port_, "snmptrapd");
  return failure_.empty();
}

std::vector<std::string> TrapReceiverProcess::traps() const {
  std::vector<std::string> lines;
  std::istringstream log(scratch_.read("traps.log"));
  // The daemon's own messages share the log and are skipped; a line shorter than five characters
  // just compares unequal.
  for (std::string line; std::getline(log, line);)
    if (line.compare(0, 5, "TRAP ") == 0) lines.push_back(line);
  return lines;
}

// The whole log is searched at each look, so a trap logged before the call counts too. The text
// may match anywhere in a line: specific=.4 is also found in specific=.42.
bool TrapReceiverProcess::waitForTrap(const std::string& text, int waitMs) const {
  return Eventually(
      [&] {
        for (const std::string& line : traps())
          if (line.find(text) != std::string::npos) return true;
        return false;
      },
      waitMs);
}

ToolRun SnmpGet(const std::string& target, const std::string& community, const std::vector<std::string>& oids) {
  std::vector<std::string> words = {"-v1", "-c", community, "-On", "-t", "1", "-r", "0", target};
  words.insert(words.end(), oids.begin(), oids.end());
  return RunInNamespace("/usr/bin/snmpget", words);
}

ToolRun SnmpWalk(const std::string& target, const std::string& community, const std::string& oid) {
  return RunInNamespace("/usr/bin/snmpwalk", {"-v1", "-c", community, "-On", "-Oq", "-t", "1", "-r", "0", target, oid});
}

ToolRun SnmpSet(const std::string& target, const std::string& community, const std::string& oid,
                const std::string& type, const std::string& value) {
  return RunInNamespace("/usr/bin/snmpset",
                        {"-v1", "-c", community, "-On", "-t", "1", "-r", "0", target, oid, type, value});
}

ToolRun SnmpTrap(const std::string& target, const std::string& community, const std::string& enterprise,
                 const std::string& agentAddress, int generic, int specific,
                 const std::vector<std::string>& variableWords) {
  // The words are positional: the empty one stands in the uptime's place, after the specific
  // number here but before the trap OID in SnmpTrapV2c.
  std::vector<std::string> words = {"-v1", "-c", community, target, enterprise, agentAddress,
                                    std::to_string(generic), std::to_string(specific), ""};
  words.insert(words.end(), variableWords.begin(), variableWords.end());
  return RunInNamespace("/usr/bin/snmptrap", words);
}

ToolRun SnmpTrapV2c(const std::string& target, const std::string& community, const std::string& trapOID,
                    const std::vector<std::string>& variableWords) {
  std::vector<std::string> words = {"-v2c", "-c", community, target, "", trapOID};
  words.insert(words.end(), variableWords.begin(), variableWords.end());
  return RunInNamespace("/usr/bin/snmptrap", words);
}

// The port, write community and sysName keep their defaults, so start() still writes an
// rwcommunity line for this agent.
SnmpAgentSettings LabRouterSettings() {
  SnmpAgentSettings settings;
  settings.address = "10.77.0.1";
  settings.readCommunity = "willow";
  settings.sysDescr = "Lab router";
  settings.sysObjectID = "1.3.6.1.4.1.99.1.2";
  return settings;
}
