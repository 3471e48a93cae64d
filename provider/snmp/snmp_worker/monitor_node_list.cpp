/*
 * Turns a request's agent text into entries of a worker's target list and takes them out again
 * when their interest is gone. Adding resolves each listed entry to dotted addresses before any
 * lock is taken, then joins them to the list under both locks. The dotted address is the key
 * throughout: joins and stops match on it, not on the name given. Stops and the removal of all
 * agents end in one routine that unlinks an entry, requests the deletion of its rows, logs the
 * stop and frees it.
 */
#include "monitor_node_list.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "application_entry.h"
#include "attribute_entry.h"
#include "dch/dch_protocol.h"
#include "dp_anchor.h"
#include "dp_log.h"
#include "engine_routines.h"
#include "mib_status_rows.h"
#include "metafile_text.h"
#include "model_release.h"
#include "network_node_expansion.h"
#include "one_variable_get.h"
#include "process_entry.h"
#include "snmp_action_parameters.h"
#include "snmp_worker_extension.h"
#include "source_entry.h"
#include "table_entry.h"
#include "trc1.h"
#include "zev0/hostnames.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

constexpr uint16_t kSNMPport = 161;
constexpr char kPlaceholder[] = "XXXXXX";
constexpr char kAgentNameAttribute[] = "Agent_Name";
constexpr int32_t kLogAgentStarting = 110;
constexpr int32_t kLogAgentStopping = 111;

// One agent as resolved from the list, before it joins the extension.
struct ResolvedAgent {
  std::string name;  // as given, or the network it was expanded from
  std::string address;
  std::string community;  // empty: the default
  // True for a member of an expanded network: name then holds the network, so the rows show the
  // address instead.
  bool fromNetwork;
  sockaddr_in socketAddress;
};

void resolveNode(const std::string& node, const std::string& name, const std::string& community, bool fromNetwork,
                 std::vector<ResolvedAgent>* agents) {
  // The placeholder stands for no agent and is dropped before the lookup, without an error trace.
  if (node == kPlaceholder) return;
  sockaddr_in address{};
  if (ZEV0_ConvertNameToAddr(node.c_str(), kSNMPport, &address) == 0) {
    TRC(TRC_ERROR, "*****Input agent name <%s> unresolved, ignored", node.c_str());
    return;
  }
  // The resolved address is written back as text, so a host name and its dotted address yield the
  // same key and count as one agent in join.
  char dotted[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
  agents->push_back({name, dotted, community, fromNetwork, address});
}

std::string padded(const std::string& address, int dots) {
  if (dots == 1) return address + ".0.0";
  if (dots == 2) return address + ".0";
  return address;
}

bool endsInZero(const std::string& address) { return address.size() >= 2 && address.compare(address.size() - 2, 2, ".0") == 0; }

// A dotted address without a host name is a network when it expands to nodes.
void resolveAddress(DPAB* anchor, const std::string& given, int dots, const std::string& community,
                    std::vector<ResolvedAgent>* agents) {
  const std::string address = padded(given, dots);
  char* host = ZEV0_ResolveAddressToName(address.c_str());
  // A host name settles it: the address is one node, even when it ends in .0, and no expansion is
  // tried.
  if (host != nullptr) {
    ZEV0_FreeStorage(&host);
    resolveNode(address, given, community, false, agents);
    return;
  }
  char* nodes = nullptr;
  int count = ZEVP_ConstructNetworkNodeList(anchor, &nodes, address.c_str());
  if (count > 0 && nodes != nullptr) {
    // Each address is followed by a blank. At a blank p steps past it; at the terminator it stays
    // there, which ends the loop.
    for (const char* p = nodes; *p != '\0';) {
      const char* end = std::strchr(p, ' ');
      if (end == nullptr) end = p + std::strlen(p);
      if (end > p) resolveNode(std::string(p, end), address, community, true, agents);
      p = *end == '\0' ? end : end + 1;
    }
    ZEV0_FreeStorage(&nodes);
  } else if (dots < 3) {
    // A shortened address names a network, not a host, so without an expansion there is nothing to
    // monitor.
    TRC(TRC_DETAIL, ">>>>>Input address undiscovered network and not class C. Bypassed");
  } else if (endsInZero(address)) {
    TRC(TRC_DETAIL, ">>>>>Input network address undiscovered and not class C. Bypassed");
  } else {
    resolveNode(address, given, community, false, agents);
  }
}

void resolveEntry(DPAB* anchor, const zevp::AgentInfoEntry& entry, std::vector<ResolvedAgent>* agents) {
  std::string name = entry.name;
  // The result is 0 for a name, else the number of dots. A name known as a network's symbolic name
  // is replaced by that network's address and counted again, so it takes the address path below.
  int dots = ZEV0_IsThisAddressString(name.c_str());
  if (dots == 0) {
    if (char* network = zevp::Routines().locateNetworkBySymbolicName(name.c_str())) {
      name = network;
      ZEV0_FreeStorage(&network);
      dots = ZEV0_IsThisAddressString(name.c_str());
    }
  }
  if (dots > 0)
    resolveAddress(anchor, name, dots, entry.community, agents);
  else
    resolveNode(name, name, entry.community, false, agents);
}

// Appends at the tail without looking for duplicates: an agent listed twice gets two names here
// and two interests in join, so a stop with the same names takes both back.
void appendName(MonitorAgentNameEntry** names, const std::string& address) {
  auto* entry = static_cast<MonitorAgentNameEntry*>(ZEV0_GetStorage(sizeof(MonitorAgentNameEntry)));
  if (entry == nullptr) return;
  entry->next = nullptr;
  entry->agentAddress = zevp::NewStorageText(address);
  if (entry->agentAddress == nullptr) {
    ZEV0_FreeStorage(&entry);
    return;
  }
  MonitorAgentNameEntry** link = names;
  while (*link != nullptr) link = &(*link)->next;
  *link = entry;
}

// The agent's community: the one given, else the one configured for it, else the
// default; always a copy of the agent's own.
char* communityOf(const ResolvedAgent& agent) {
  if (!agent.community.empty()) return zevp::NewStorageText(agent.community);
  if (char* configured = zevp::Routines().locateSNMPnodeCommunityName(agent.socketAddress.sin_addr.s_addr))
    return configured;
  return zevp::NewStorageText(ZEVP_DefaultSNMPcommunity());
}

SNMPMonitorNodeEntry* newNode(const ResolvedAgent& agent) {
  auto* node = static_cast<SNMPMonitorNodeEntry*>(ZEV0_GetStorage(sizeof(SNMPMonitorNodeEntry)));
  if (node == nullptr) return nullptr;
  // Zeroing leaves next null, so the node can end the list, and attributes null, so
  // FreeMonitorNode accepts a node that is only partly filled.
  std::memset(node, 0, sizeof *node);
  node->agentName = zevp::NewStorageText(agent.name);
  node->agentAddress = zevp::NewStorageText(agent.address);
  node->community = communityOf(agent);
  node->interestCount = 1;
  node->fromNetwork = agent.fromNetwork ? 1 : 0;
  node->ownsCommunity = 1;
  node->address = agent.socketAddress;
  if (node->agentName == nullptr || node->agentAddress == nullptr || node->community == nullptr) {
    zevp::FreeMonitorNode(node);
    return nullptr;
  }
  return node;
}

const char* nameOf(const TableEntry* table) { return table != nullptr ? table->TableName : "?"; }
const char* nameOf(const ApplicationEntry* application) { return application != nullptr ? application->ApplName : "?"; }

// The caller holds both locks. A matching address raises the count instead of adding a node, so
// the list has one node per address, which keeps the name and community it was created with.
void join(DPAB* anchor, SNMPWorkerTaskExtension* extension, const ResolvedAgent& agent) {
  SNMPMonitorNodeEntry** link = &extension->nodes;
  for (; *link != nullptr; link = &(*link)->next) {
    SNMPMonitorNodeEntry* node = *link;
    if (std::strcmp(node->agentAddress, agent.address.c_str()) != 0) continue;
    ++node->interestCount;
    TRC(TRC_DETAIL, ">>>>>Agent already being monitored. Total interest %d", node->interestCount);
    return;
  }
  // The search has run to the end, so link addresses the closing null and the new node goes last.
  SNMPMonitorNodeEntry* node = newNode(agent);
  if (node == nullptr) {
    TRC(TRC_ERROR, "***** Unable to obtain storage for SNMP Monitor Node <%s>", agent.address.c_str());
    return;
  }
  *link = node;
  TRC(TRC_DETAIL, "SNMP Monitor Node <%s> added to target node list for Appl <%s> Table <%s>", node->agentAddress,
      nameOf(extension->application), nameOf(extension->table));
  zevp::Routines().sendDPlogMessage(anchor, kLogAgentStarting, node->agentAddress, nullptr, nullptr, nullptr, nullptr);
}

AttributeEntry* attributeNamed(AttributeEntry* list, const char* name) {
  for (AttributeEntry* attribute = list; attribute != nullptr; attribute = attribute->next)
    if (std::strcmp(attribute->AttrName, name) == 0) return attribute;
  return nullptr;
}

// Asks the agent to forget the rows of the removed agent: a deletion request with
// every value empty but the agent's name. The collector is between passes (the
// caller holds the node-list lock), so the source is free.
void deleteAgentRows(DPAB* anchor, SNMPWorkerTaskExtension* extension, const SNMPMonitorNodeEntry* node) {
  SourceEntry* source = extension->table != nullptr ? extension->table->FirstSource : nullptr;
  ProcessEntry* waiter = ZEVP_LocateOwnProcessEntry(anchor);
  // Without a source to send through or a process entry to wait on, the rows stay at the agent,
  // but the caller still unlinks and frees the node.
  if (source == nullptr || waiter == nullptr) {
    TRC(TRC_ERROR, "*****No source or waiting entry. Rows of agent %s not deleted", node->agentAddress);
    return;
  }
  BSV1_GetLock(&source->DataLock);
  // The source may still hold the last row loaded; clearing it keeps those values out of the
  // deletion request.
  for (AttributeEntry* attribute = source->FirstAttribute; attribute != nullptr; attribute = attribute->next) {
    std::memset(attribute->Value(), 0, attribute->MaxValSize);
    attribute->ActualValSize = 0;
  }
  if (AttributeEntry* agentName = attributeNamed(source->FirstAttribute, kAgentNameAttribute)) {
    // The name must be spelt as in the rows to be deleted. It is cut to the attribute's size and
    // has its length in ActualValSize, so no terminator is copied.
    const std::string shown = zevp::ShownAgentName(node);
    size_t length = std::min<size_t>(shown.size(), agentName->MaxValSize);
    std::memcpy(agentName->Value(), shown.c_str(), length);
    agentName->ActualValSize = static_cast<uint16_t>(length);
  }
  // DataSequence carries the deletion code for this one request. The old value is put back after
  // the wait, or the code would stay in the source.
  const int16_t atRest = source->DataSequence;
  source->DataSequence = static_cast<int16_t>(DCH_DeleteKeyRecord);
  BSV1_ReleaseLock(&source->DataLock);
  // The status is awaited on the waiter's process entry, so the source is lent to it for the round
  // trip and then goes back to its previous owner.
  ProcessEntry* owner = ZEVP_LendSource(source, waiter);
  zevp::Routines().updateSourceEntryState(source, ZEVP_Output);
  zevp::Routines().queueAndWaitDCHstatus(anchor, waiter, source);
  ZEVP_GiveSourceBack(source, waiter, owner);
  BSV1_GetLock(&source->DataLock);
  source->DataSequence = atRest;
  BSV1_ReleaseLock(&source->DataLock);
}

// Unlinks every agent without interest; the caller holds the node-list lock.
void removeUninterested(DPAB* anchor, SNMPWorkerTaskExtension* extension) {
  // link is the pointer that leads to the node. After an unlink it stays put, since it already
  // leads to the successor; it advances only past a node that is kept.
  for (SNMPMonitorNodeEntry** link = &extension->nodes; *link != nullptr;) {
    SNMPMonitorNodeEntry* node = *link;
    if (node->interestCount > 0) {
      link = &node->next;
      continue;
    }
    if (link == &extension->nodes)
      TRC(TRC_DETAIL, "SNMP Monitor Node <%s> removed from top of target node list", node->agentAddress);
    TRC(TRC_DETAIL, "SNMP Monitor Node <%s> removed from target node list for Appl <%s> Table <%s>",
        node->agentAddress, nameOf(extension->application), nameOf(extension->table));
    *link = node->next;
    // The node is off the list but intact: the deletion and the log message read its texts, so the
    // free comes last.
    deleteAgentRows(anchor, extension, node);
    zevp::Routines().sendDPlogMessage(anchor, kLogAgentStopping, node->agentAddress, nullptr, nullptr, nullptr,
                                      nullptr);
    zevp::FreeMonitorNode(node);
  }
}

}  // namespace

namespace zevp {

std::string ShownAgentName(const SNMPMonitorNodeEntry* node) {
  // Members of one network share its address as agentName, so their own address is what tells
  // their rows apart.
  std::string name = node->fromNetwork != 0 ? node->agentAddress : node->agentName;
  if (const char* domain = ZEV0_GetLocalDomainName(); domain != nullptr && *domain != '\0') {
    size_t at = name.find(std::string(".") + domain);
    // A match at position 0 is left alone, since cutting there would leave an empty name.
    if (at != std::string::npos && at > 0) name.resize(at);
  }
  return name;
}

// The community is freed whatever ownsCommunity says, so it must be storage that belongs to this
// node alone.
void FreeMonitorNode(SNMPMonitorNodeEntry* node) {
  ZEV0_FreeStorage(&node->agentName);
  ZEV0_FreeStorage(&node->agentAddress);
  ZEV0_FreeStorage(&node->community);
  if (node->attributes != nullptr) ZEVP_FreeAttributeCopy(node->attributes);
  ZEV0_FreeStorage(&node);
}

}  // namespace zevp

// Reads the next link before freeing an entry and moves the head along, so *names ends null; an
// empty chain is accepted.
void ZEVP_FreeMonitorAgentNames(MonitorAgentNameEntry** names) {
  while (*names != nullptr) {
    MonitorAgentNameEntry* next = (*names)->next;
    ZEV0_FreeStorage(&(*names)->agentAddress);
    ZEV0_FreeStorage(names);
    *names = next;
  }
}

int ZEVP_SNMPaddAgentNodes(DPAB* anchor, SNMPWorkerTaskExtension* extension, const char* agentInfo,
                           MonitorAgentNameEntry** names, int namesOnly) {
  std::vector<zevp::AgentInfoEntry> entries;
  // A text without a list ends here, before *names or the extension is touched.
  if (!zevp::ParseAgentInfoList(agentInfo, &entries)) return 0;
  // Names are looked up before any lock: a name service may be slow.
  std::vector<ResolvedAgent> agents;
  for (const zevp::AgentInfoEntry& entry : entries) resolveEntry(anchor, entry, &agents);
  // The names are filled in before the namesOnly exit, so a caller can get the addresses without
  // adding interest.
  for (const ResolvedAgent& agent : agents) appendName(names, agent.address);
  if (namesOnly != 0 || extension == nullptr) return 1;

  // The node-list lock covers the whole update, so a collector pass sees either none or all of the
  // request's agents.
  BSV1_GetLock(&anchor->snmpNodeLock);
  BSV1_GetLock(&extension->nodeListLock);
  // The extension keeps the text of the latest request, not a union of all requests.
  ZEV0_FreeStorage(&extension->agentInfo);
  extension->agentInfo = zevp::NewStorageText(agentInfo);
  for (const ResolvedAgent& agent : agents) join(anchor, extension, agent);
  BSV1_ReleaseLock(&extension->nodeListLock);
  BSV1_ReleaseLock(&anchor->snmpNodeLock);
  return 1;
}

// Lowers the counts first, then removes what has none left. After two starts of an agent, the
// first stop takes its count from 2 to 1 and it stays; the second brings 0 and it goes. A name
// that is not in the list is passed over.
void ZEVP_SNMPdeleteAgentNodes(DPAB* anchor, SNMPWorkerTaskExtension* extension, MonitorAgentNameEntry** list) {
  if (*list == nullptr) {
    TRC(TRC_ERROR, "*****No SNMP Get target agent name list found");
    return;
  }
  if (extension == nullptr) {
    TRC(TRC_ERROR, "*****No SNMP worker extension for the agents to remove");
    // The name list belongs to this function from the call on, so it is freed on this exit too.
    ZEVP_FreeMonitorAgentNames(list);
    return;
  }
  BSV1_GetLock(&anchor->snmpNodeLock);
  BSV1_GetLock(&extension->nodeListLock);
  MonitorAgentNameEntry* names = *list;
  *list = nullptr;
  for (MonitorAgentNameEntry* name = names; name != nullptr; name = name->next) {
    for (SNMPMonitorNodeEntry* node = extension->nodes; node != nullptr; node = node->next) {
      if (std::strcmp(node->agentAddress, name->agentAddress) != 0) continue;
      --node->interestCount;
      TRC(TRC_DETAIL, "SNMP Monitor Node <%s> interest count decreased to %d", node->agentAddress,
          node->interestCount);
      // Addresses are unique in the list, so one name lowers one count.
      break;
    }
  }
  ZEVP_FreeMonitorAgentNames(&names);
  // Runs after the last name, so each node is judged by its final count.
  removeUninterested(anchor, extension);
  BSV1_ReleaseLock(&extension->nodeListLock);
  BSV1_ReleaseLock(&anchor->snmpNodeLock);
}

void ZEVP_SNMPremoveAllAgentNodes(DPAB* anchor, SNMPWorkerTaskExtension* extension) {
  BSV1_GetLock(&anchor->snmpNodeLock);
  BSV1_GetLock(&extension->nodeListLock);
  // Zero overrides however many starts are outstanding, and the shared removal then does the rest.
  for (SNMPMonitorNodeEntry* node = extension->nodes; node != nullptr; node = node->next) node->interestCount = 0;
  removeUninterested(anchor, extension);
  BSV1_ReleaseLock(&extension->nodeListLock);
  BSV1_ReleaseLock(&anchor->snmpNodeLock);
}

void ZEVP_UpdateMonitorNodeCommunity(DPAB* anchor) {
  zevp::ForEachSNMPworkerExtension(anchor, [](SNMPWorkerTaskExtension* extension) {
    bool changed = false;
    BSV1_GetLock(&extension->nodeListLock);
    for (SNMPMonitorNodeEntry* node = extension->nodes; node != nullptr; node = node->next) {
      char* configured = zevp::Routines().locateSNMPnodeCommunityName(node->address.sin_addr.s_addr);
      // Without a configured community the node keeps its present one; with one, even a community
      // given on the start request is replaced.
      if (configured == nullptr) continue;
      // Compared before the old text is freed. The new copy is taken over even when equal, so it
      // is not left without an owner, but only a difference marks the worker as changed.
      if (node->community == nullptr || std::strcmp(node->community, configured) != 0) changed = true;
      ZEV0_FreeStorage(&node->community);
      node->community = configured;
      node->ownsCommunity = 1;
    }
    // Raised while the lock still keeps the collector out, so the flag and the new communities
    // appear together.
    if (changed) extension->interestChanged = 1;
    BSV1_ReleaseLock(&extension->nodeListLock);
  });
}
