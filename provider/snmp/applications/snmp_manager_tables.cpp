/*
 * Holds the constant definitions from which the SNMP manager's application is built. Each
 * attribute array describes the columns of one table, and a final array ties these to a table
 * name, a choice of TTL and the product item that switches the table on. The definitions are
 * reached by index through one accessor, both when building the tables and when matching the names
 * of packaged ones. Tables with the letter "K" have at least one attribute marked 1, 1, while TRAP
 * ("E") and MIBNODATA ("P") have none.
 */
#include "snmp_manager_tables.h"

#include <iterator>

#include "zev/prodspec_items.h"

namespace zevp {

namespace {

// Time_Stamp is the one "T" row and has no third value. In its format C and YY together count the
// years since 1900: 1240315093000000 is 15 March 2024, 09:30:00.000. The 256 of Description agrees
// with the limit stated in its text, so the two must be changed together. Source_Type,
// Source_Status, Category and Severity come from the trap configuration file, not from the trap
// itself, according to their texts.
constexpr BuiltInAttribute kTrap[] = {
    {"Time_Stamp", "T", nullptr, 0, 0,
     "A 16-byte timestamp for the SNMP trap received by SNMP-MANAGER, in the format CYYMMDDHHMMSSmmm."},
    {"Object_ID", "D", "512", 0, 0, "The SNMP Object Identifier extracted from the received trap."},
    {"Generic_Trap", "C", "9999", 0, 0,
     "The generic trap number extracted from the received trap: 0 = ColdStart 1 = WarmStart 2 = LinkDown 3 = LinkUp "
     "4 = AuthenticationFailure 5 = EGPneighborLoss"},
    {"Specific_Trap", "C", "999999999", 0, 0, "The specific trap number extracted from the received trap."},
    {"Source_Name", "D", "64", 0, 0, "The host name of the agent that originated the trap."},
    {"Source_Type", "D", "32", 0, 0,
     "The type of the agent that originated the trap, as specified in the trap definition in the trap configuration "
     "file."},
    {"Source_Status", "D", "32", 0, 0,
     "The status of the agent that originated the trap after sending it, as specified in the trap definition in the "
     "trap configuration file."},
    {"Enterprise_Name", "D", "64", 0, 0,
     "The trap Enterprise name as defined in trap configuration file and looked up through the trap Object "
     "Identifier."},
    {"Alert_Name", "D", "64", 0, 0, "The trap name as specified in the definition in the trap configuration file."},
    {"Category", "D", "32", 0, 0, "The trap category as specified in the definition in the trap configuration file."},
    {"Severity", "D", "32", 0, 0, "The trap severity as specified in the definition in the trap configuration file."},
    {"Description", "D", "256", 0, 0,
     "The trap description specified in the trap configuration file. The maximum description length is 256 "
     "characters."},
    {"Value_List", "D", "1024", 0, 0,
     "The VarBind data of the received trap PDU, converted to attribute names where the MIB's metafile is loaded, "
     "otherwise shown as object identifiers; every element in the form attribute=value."},
};

// Router_Name may hold a host name or, when DNS gives none, a dotted address; Router_Address holds
// the address in both cases and is the marked row. Destination_Networks packs the whole list into
// one text value, which is why its size is far above that of a single address.
constexpr BuiltInAttribute kRouter[] = {
    {"Router_Name", "D", "64", 0, 0,
     "The host name of a discovered router. If the address of a router cannot be resolved via DNS, the dotted "
     "decimal IP address is shown."},
    {"Router_Address", "D", "32", 1, 1, "The IP address of the discovered router."},
    {"Router_Description", "D", "256", 0, 0,
     "A description of the router characteristics as defined by the device manufacturer. The value corresponds to "
     "the RFC 1213 System Group sysDescr MIB variable specification."},
    {"Router_Status", "D", "8", 0, 0, "The current status of the discovered router."},
    {"Route_Count", "C", "999", 0, 0, "The total number of network routes defined."},
    {"Destination_Networks", "D", "1024", 0, 0, "A list of routable networks known to this router."},
};

// One row stands for a network, not a node. Active and inactive nodes are counted apart, so 40
// active and 2 inactive mean 42 nodes in all. Network_Routers lists routers per network, the
// reverse of Destination_Networks in the router table, which lists networks per router. The
// response times are in milliseconds, as their names say.
constexpr BuiltInAttribute kNetSummary[] = {
    {"Network_Address", "D", "32", 1, 1, "The address of the discovered network."},
    {"Network_Mask", "D", "32", 0, 0, "The address mask of the discovered network."},
    {"Active_Nodes", "C", "999999", 0, 0, "The total number of nodes in this network that are currently active."},
    {"Inactive_Nodes", "C", "999999", 0, 0,
     "The total number of nodes in this network that are currently inactive."},
    {"Curr_RespTime_ms", "C", "999999", 0, 0,
     "The current network response time for SNMP or ICMP requests as viewed by the SNMP-MANAGER in milliseconds."},
    {"Min_RespTime_ms", "C", "999999", 0, 0,
     "The minimum network response time for all SNMP or ICMP requests as viewed by the SNMP-MANAGER in "
     "milliseconds."},
    {"Max_RespTime_ms", "C", "999999", 0, 0,
     "The maximum network response time for all SNMP or ICMP requests as viewed by the SNMP-MANAGER in "
     "milliseconds."},
    {"Managed", "D", "12", 0, 0,
     "An indication of whether or not nodes within this network are actively managed. Details for the managed "
     "network can be seen using NETWORK Detail report."},
    {"Network_Routers", "D", "256", 0, 0, "A list of the routers attached to this network."},
};

// One row per node, with the address as the marked attribute because the name can fall back to the
// address when DNS does not resolve it. SNMP_Enabled is a short text, not a number. Location may
// have nothing to show, as its text allows.
constexpr BuiltInAttribute kNetwork[] = {
    {"Name", "D", "128", 0, 0,
     "The host name of the network node. If the node address cannot be resolved via DNS then the dotted decimal IP "
     "address is shown."},
    {"Address", "D", "32", 1, 1, "The network node ip address."},
    {"Status", "D", "8", 0, 0, "The current operating status of the network node."},
    {"Type", "D", "64", 0, 0, "The network node type such as application host, router, bridge, and so on."},
    {"SNMP_Enabled", "D", "4", 0, 0, "Indicates whether or not an SNMP agent is active on this network node."},
    {"Location", "D", "128", 0, 0, "Information about the physical location of the network, if available."},
    {"Description", "D", "256", 0, 0,
     "The description of the node characteristics as defined by a network administrator or device manufacturer. "
     "This attribute value corresponds to the RFC 1213 System Group sysDescr MIB variable specification."},
};

// Two attributes are marked here, since an enterprise can have several attribute groups and its
// name alone would not tell the rows apart. Monitor_Interval is the shortest of the outstanding
// requests: with requests at 300 and 60 it shows 60, and the slower one does not appear.
constexpr BuiltInAttribute kMibStatus[] = {
    {"Enterprise", "D", "64", 1, 1, "The enterprise name of the MIB."},
    {"Attribute_Group", "D", "32", 1, 1, "The name of the attribute group for which data is being collected."},
    {"Monitor_Interval", "C", "999999", 0, 0,
     "The currently active data collection interval. This is the shortest interval of all outstanding data "
     "collection requests."},
    {"Monitor_Agent_Info", "D", "1024", 0, 0,
     "A list of target SNMP agent nodes and their corresponding SNMP community name."},
    {"Last_Sample_TimeStamp", "D", "24", 0, 0, "The timestamp of the currently available MIB attribute data set."},
};

// Name, Address, type and description have the same sizes as in the network table, 128, 32, 64 and
// 256, so values of a node fit both alike. The type, status and description names differ, however,
// with a Node_ prefix here. Status_TimeStamp is a "D" text of 24, unlike the "T" stamp of the trap
// table.
constexpr BuiltInAttribute kManagedNodes[] = {
    {"Name", "D", "128", 0, 0,
     "The host name of the managed node. If the node address cannot be resolved via DNS then the dotted decimal IP "
     "address is shown."},
    {"Address", "D", "32", 1, 1, "The IP address of the managed node host."},
    {"Node_Status", "D", "8", 0, 0, "The current operating status of the managed node."},
    {"Status_TimeStamp", "D", "24", 0, 0, "The date and time the node status was last checked."},
    {"Node_Type", "D", "64", 0, 0, "The type of managed node such as general IP node, application host or gateway."},
    {"Node_Description", "D", "256", 0, 0,
     "The description of the node characteristics as defined by a network administrator or device manufacturer."},
    {"Current_ResponseTime_ms", "C", "999999", 0, 0,
     "The current network response time for SNMP or ICMP requests for the managed node, as viewed by the "
     "SNMP-MANAGER."},
};

// The marked attribute is the managed system name, not the address, so several agents on one host
// can have rows of their own. The two time stamps differ once an agent stops answering: the check
// time moves on while the reply time stays at the last answer.
constexpr BuiltInAttribute kPlovenAgents[] = {
    {"Managed_System_Name", "D", "32", 1, 1, "The Managed System name of the Ploven agent."},
    {"Network_Name", "D", "128", 0, 0,
     "The host name where the Ploven agent resides. If the network node address cannot be resolved via DNS then the "
     "dotted decimal IP address is shown."},
    {"Network_Address", "D", "32", 0, 0, "The IP address of the Ploven agent host node."},
    {"Product_Name", "D", "64", 0, 0, "The Ploven product name."},
    {"Version", "D", "8", 0, 0, "The Ploven product version."},
    {"Agent_Framework_Features", "D", "256", 0, 0,
     "The Ploven product basic architecture capabilities and features."},
    {"Last_Check_TimeStamp", "D", "24", 0, 0, "The last time the Ploven agent was checked for its status"},
    {"Last_Reply_TimeStamp", "D", "24", 0, 0, "The last time that the Ploven agent responded to status inquiry."},
};

// No attribute is marked, and one row names several tables in a single text of up to 216. Its
// definition below is the one with a fixed TTL.
constexpr BuiltInAttribute kMibNoData[] = {
    {"Agent_Name", "D", "64", 0, 0, "The monitoring agent name or address"},
    {"Enterprise_Module", "D", "64", 0, 0, "The data collection MIB enterprise name"},
    {"No_Data_Tables", "D", "216", 0, 0, "A list of Enterprise tables for which the agent returns no data"},
};

// The array bound is deduced at compile time, so a row added to an attribute array is counted
// without another edit: kMibNoData gives 3. A plain pointer does not match the parameter and fails
// to compile.
template <size_t N>
constexpr int CountOf(const BuiltInAttribute (&)[N]) {
  return static_cast<int>(N);
}

// The order must follow the ZEVP_SNMP_ table indexes, because a definition is found by position
// alone. The fixed TTL text is read only with SNMPmanagerTTL::fixed and is null in the other rows.
// Tables that share a product item appear together: ROUTER with NETSUMMARY, and MIBSTATUS with
// MIBNODATA. The names also serve to recognise the tables of a packaged application, so renaming
// one changes that match too.
constexpr SNMPmanagerTableDefinition kTables[] = {
    {{"TRAP", "E",
      "The TRAP report contains received SNMP traps; by default critical and warning traps also go to the message "
      "console.",
      kTrap, CountOf(kTrap)},
     SNMPmanagerTTL::none, nullptr, ZEV2_ENABLE_SNMP_TRAP},
    {{"ROUTER", "K",
      "The ROUTER report contains discovered enterprise routers and their characteristics.",
      kRouter, CountOf(kRouter)},
     SNMPmanagerTTL::networkData, nullptr, ZEV2_ENABLE_SNMP_DISCOVERY},
    {{"NETSUMMARY", "K",
      "The NETSUMMARY report shows response time statistics for discovered networks and their corresponding "
      "gateway routers.",
      kNetSummary, CountOf(kNetSummary)},
     SNMPmanagerTTL::networkData, nullptr, ZEV2_ENABLE_SNMP_DISCOVERY},
    {{"NETWORK", "K",
      "Network Detail report includes discovered nodes characteristics within a managed network.",
      kNetwork, CountOf(kNetwork)},
     SNMPmanagerTTL::networkData, nullptr, kAlwaysDefined},
    {{"MIBSTATUS", "K",
      "The MIBSTATUS report provides specific parameters for MIB data collection parameters and the timestamp of "
      "the most recently collected data sample.",
      kMibStatus, CountOf(kMibStatus)},
     SNMPmanagerTTL::networkData, nullptr, ZEV2_ENABLE_SNMP_MIBSTATUS},
    {{"MANAGED-NODES", "K",
      "The MANAGED-NODE report contains about the nodes identified in your managed node list.",
      kManagedNodes, CountOf(kManagedNodes)},
     SNMPmanagerTTL::networkData, nullptr, kAlwaysDefined},
    {{"PLOVEN-AGENTS", "K",
      "The PLOVEN-AGENTS report contains information about the installed Ploven product agents identified in "
      "your network.",
      kPlovenAgents, CountOf(kPlovenAgents)},
     SNMPmanagerTTL::networkData, nullptr, ZEV2_ENABLE_PLOVENAGENT_DISCOVERY},
    {{"MIBNODATA", "P",
      "The MIB No Data report contains data collection status of MIB tables to which monitoring agents do not "
      "return data.",
      kMibNoData, CountOf(kMibNoData)},
     SNMPmanagerTTL::fixed, "300", ZEV2_ENABLE_SNMP_MIBSTATUS},
};

// Catches a missing or surplus definition at compile time, but not two rows in the wrong order,
// which would still add up to the same number.
static_assert(std::size(kTables) == ZEVP_SNMP_MIBNODATA + 1, "one definition per table index");

}  // namespace

// The index must lie from 0 to ZEVP_SNMP_MIBNODATA, as there is no range test here. The reference
// stays valid for the life of the program, since the array is static and constant.
const SNMPmanagerTableDefinition& SNMPmanagerTable(int index) { return kTables[index]; }

}  // namespace zevp
