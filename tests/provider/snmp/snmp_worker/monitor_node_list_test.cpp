// The target agents of a collection, in process: AGENTINFO= lists resolved through
// a name service of the test's own (names, addresses, network symbolic names,
// networks expanded to their nodes), interests raised and lowered, names shown in
// rows, and communities taken after a reload of the community file.
#include "monitor_node_list.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "action_worker.h"
#include "bare_anchor.h"
#include "dp_anchor.h"
#include "host_name_table.h"
#include "routine_overrides.h"
#include "snmp_worker_extension.h"
#include "zev/action_codes.h"
#include "zev0/storage.h"

namespace {

// The routines below return text in a buffer of its own from ZEV0_GetStorage, not a literal; the
// extra byte is for the terminating null.
char* Copy(const char* text) {
  auto* copy = static_cast<char*>(ZEV0_GetStorage(static_cast<int32_t>(std::strlen(text) + 1)));
  std::strcpy(copy, text);
  return copy;
}

char* SalesNetwork(const char* name) { return std::strcmp(name, "SALES") == 0 ? Copy("192.168.5.0") : nullptr; }

// The community file names 192.168.5.7 (and, after the reload, 192.168.7.10).
bool reloaded = false;
// Null means that no community is configured for the address. The tests then expect the one from
// the list, or "willow" where the list gives none.
char* ConfiguredCommunity(uint32_t address) {
  if (address == inet_addr("192.168.5.7")) return Copy("lan-comm");
  if (reloaded && address == inet_addr("192.168.7.10")) return Copy("new-comm");
  return nullptr;
}

void NoLog(DPAB*, int32_t, const char*, const char*, const char*, const char*, const char*) {}

struct Agent {
  std::string name, address, community;
  int interest, fromNetwork;
};

// Drives the node list routines directly on a worker extension built by hand, with no worker
// thread. The name and community lookups go to the functions above, so the results depend only on
// the tables in this file.
class MonitorNodeListTest : public ::testing::Test {
 protected:
  MonitorNodeListTest() {
    overrides_.routines().locateNetworkBySymbolicName = SalesNetwork;
    overrides_.routines().locateSNMPnodeCommunityName = ConfiguredCommunity;
    overrides_.routines().sendDPlogMessage = NoLog;
    // A global outlives each test, so it is put back before the next one.
    reloaded = false;
    // Must come before the interval is set and the locks are initialized, since it would wipe
    // them.
    std::memset(static_cast<void*>(&extension_), 0, sizeof extension_);
    extension_.interval = ZEVP_NO_INTERVAL_YET;
    BSV1_InitializeLock(&extension_.nodeListLock);
    BSV1_InitializeLock(&extension_.intervalLock);
  }
  ~MonitorNodeListTest() override {
    while (SNMPMonitorNodeEntry* node = extension_.nodes) {
      // The head moves on before the node is freed, because the next pointer lies inside the node.
      extension_.nodes = node->next;
      zevp::FreeMonitorNode(node);
    }
    ZEV0_FreeStorage(&extension_.agentInfo);
    ZEVP_FreeMonitorAgentNames(&names_);
    BSV1_DestroyLock(&extension_.nodeListLock);
    BSV1_DestroyLock(&extension_.intervalLock);
  }

  int add(const char* agentInfo, int namesOnly = 0) {
    // Drops the names of the call before, so names() shows only what the latest add() found. A
    // test that still needs a list must move it out of names_ first.
    ZEVP_FreeMonitorAgentNames(&names_);
    return ZEVP_SNMPaddAgentNodes(anchor_.get(), &extension_, agentInfo, &names_, namesOnly);
  }
  // Copies the texts, so a result stays usable after the nodes have changed or been freed.
  std::vector<Agent> agents() const {
    std::vector<Agent> found;
    for (const SNMPMonitorNodeEntry* node = extension_.nodes; node != nullptr; node = node->next)
      found.push_back({node->agentName, node->agentAddress, node->community, node->interestCount, node->fromNetwork});
    return found;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const MonitorAgentNameEntry* name = names_; name != nullptr; name = name->next)
      found.push_back(name->agentAddress);
    return found;
  }

  BareAnchor anchor_;
  RoutineOverrides overrides_;
  HostNameTable hosts_{{{"192.168.7.10", "host1"}, {"10.77.0.5", "host2.dom"}}};
  SNMPWorkerTaskExtension extension_;
  MonitorAgentNameEntry* names_ = nullptr;
};

TEST_F(MonitorNodeListTest, ANetworkWithItsCommunityAndABareHostWithTheDefault) {
  ASSERT_EQ(add("AGENTINFO=( {192.168.5 private}, host1 ) INTERVAL=30"), 1);
  std::vector<Agent> found = agents();
  // The network gives 254 nodes, .1 to .254, at indexes 0 to 253, and host1 follows as the 255th.
  // The nodes keep the network's address as their name and take the community in its braces.
  ASSERT_EQ(found.size(), 255u);
  EXPECT_EQ(found.front().address, "192.168.5.1");
  EXPECT_EQ(found.front().name, "192.168.5.0");
  EXPECT_EQ(found.front().fromNetwork, 1);
  EXPECT_EQ(found[253].address, "192.168.5.254");
  for (size_t i = 0; i < 254; ++i) EXPECT_EQ(found[i].community, "private") << found[i].address;
  EXPECT_EQ(found.back().name, "host1");
  EXPECT_EQ(found.back().address, "192.168.7.10");
  EXPECT_EQ(found.back().community, "willow");
  EXPECT_EQ(found.back().fromNetwork, 0);
  EXPECT_EQ(names().size(), 255u);
  EXPECT_STREQ(extension_.agentInfo, "AGENTINFO=( {192.168.5 private}, host1 ) INTERVAL=30");
}

// An entry that resolves to nothing is passed over and the call still returns 1; only the list
// without its parenthesis gives 0. In the third case the entry beginning with ')' ends the list,
// so host2.dom is not reached although the host table knows it.
TEST_F(MonitorNodeListTest, EachEntryResolvesAsItsKindSays) {
  const struct {
    const char* agentInfo;
    std::vector<std::string> addresses;
    const char* community;  // of the first agent
  } cases[] = {
      {"AGENTINFO=( {host1} )", {"192.168.7.10"}, "willow"},
      {"AGENTINFO=( {host1 } )", {"192.168.7.10"}, "willow"},
      {"AGENTINFO=( host1, ), host2.dom )", {"192.168.7.10"}, "willow"},
      {"AGENTINFO=( 10.1.2 )", {}, ""},        // undiscovered and not class C
      {"AGENTINFO=( 10.1.2.0 )", {}, ""},      // the same, written whole
      {"AGENTINFO=( 10.1.2.3 )", {"10.1.2.3"}, "willow"},  // no name: a node all the same
      {"AGENTINFO=( 10.77.0.5 )", {"10.77.0.5"}, "willow"},
      {"AGENTINFO=( nosuch, XXXXXX )", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agentInfo);
    // add() clears only the names, so the agents of the case before must go here, or they would be
    // counted with this one's.
    while (SNMPMonitorNodeEntry* node = extension_.nodes) {
      extension_.nodes = node->next;
      zevp::FreeMonitorNode(node);
    }
    ASSERT_EQ(add(c.agentInfo), 1);
    EXPECT_EQ(names(), c.addresses);
    std::vector<Agent> found = agents();
    ASSERT_EQ(found.size(), c.addresses.size());
    if (!found.empty()) {
      EXPECT_EQ(found[0].community, c.community);
    }
  }
  EXPECT_EQ(add("AGENTINFO=host1"), 0) << "a list needs its parenthesis";
}

TEST_F(MonitorNodeListTest, ASymbolicNetworkNameTakesTheConfiguredCommunityOfEachNode) {
  ASSERT_EQ(add("AGENTINFO=( SALES )"), 1);
  std::vector<Agent> found = agents();
  ASSERT_EQ(found.size(), 254u);
  // Index i holds the address ending in i + 1, so .7, the one node with a configured community, is
  // at index 6. Its neighbour shows that the lookup is made for each node and not once for the
  // network.
  EXPECT_EQ(found[5].address, "192.168.5.6");
  EXPECT_EQ(found[5].community, "willow");
  EXPECT_EQ(found[6].address, "192.168.5.7");
  EXPECT_EQ(found[6].community, "lan-comm");
}

TEST_F(MonitorNodeListTest, NamesOnlyListsTheAgentsAndLeavesTheCollectionAlone) {
  // With namesOnly set the names are returned as usual, but no node is added and the extension
  // does not keep the list text.
  ASSERT_EQ(add("AGENTINFO=( host1, 10.1.2.3 )", 1), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"192.168.7.10", "10.1.2.3"}));
  EXPECT_TRUE(agents().empty());
  EXPECT_EQ(extension_.agentInfo, nullptr);
}

TEST_F(MonitorNodeListTest, AnAgentStartedTwiceStaysUntilItsLastInterestGoes) {
  ASSERT_EQ(add("AGENTINFO=( host1 )"), 1);
  MonitorAgentNameEntry* first = names_;
  // Taken out of names_ so that the next add() does not free it; the list is needed below to lower
  // the interests it raised.
  names_ = nullptr;
  ASSERT_EQ(add("AGENTINFO=( host1, 10.1.2.3 )"), 1);
  MonitorAgentNameEntry* second = names_;
  names_ = nullptr;
  ASSERT_EQ(agents().size(), 2u);
  EXPECT_EQ(agents()[0].interest, 2);

  ZEVP_SNMPdeleteAgentNodes(anchor_.get(), &extension_, &first);
  EXPECT_EQ(first, nullptr) << "the list is taken";
  ASSERT_EQ(agents().size(), 2u);
  EXPECT_EQ(agents()[0].interest, 1);
  ZEVP_SNMPdeleteAgentNodes(anchor_.get(), &extension_, &second);
  EXPECT_TRUE(agents().empty());
}

TEST_F(MonitorNodeListTest, AReloadedCommunityReachesTheMonitoredAgents) {
  ASSERT_EQ(add("AGENTINFO=( {host1 mine}, 10.1.2.3 )"), 1);
  // A worker entry made by hand and linked to the anchor, since the update is given only the
  // anchor and has to reach the extension from there.
  ActionWorkerTaskEntry worker;
  worker.NextWorker = nullptr;
  worker.ActionWorkerType = ZEV_ACTION_SNMP;
  worker.WorkerExtension = &extension_;
  anchor_->actionWorkers = &worker;
  // Cleared so that the checks below see only what the updates themselves set.
  extension_.interestChanged = 0;
  ZEVP_UpdateMonitorNodeCommunity(anchor_.get());
  EXPECT_EQ(agents()[0].community, "mine");
  EXPECT_EQ(extension_.interestChanged, 0) << "nothing changed";
  // From here on the community file names host1's address, and its entry replaces "mine", which
  // came from the list.
  reloaded = true;
  ZEVP_UpdateMonitorNodeCommunity(anchor_.get());
  // The worker entry lives on this test's stack, so it is unlinked before it goes out of scope.
  anchor_->actionWorkers = nullptr;
  EXPECT_EQ(agents()[0].community, "new-comm");
  EXPECT_EQ(agents()[1].community, "willow") << "no configured community: kept";
  EXPECT_EQ(extension_.interestChanged, 1);
}

TEST(MonitorNodeNameTest, RowsShowTheHostWithoutTheLocalDomainAndNetworkMembersByAddress) {
  // The domain is given without its leading dot. Only a whole ".dom" part is cut, together with
  // whatever follows it, so host.dom.x is shown as host while host.other stays whole. A network
  // member is shown by address, because its name is that of the network.
  setenv("ZEV_TCPIP_DOMAIN_NAME", "dom", 1);
  const struct {
    const char* name;
    const char* address;
    int fromNetwork;
    const char* shown;
  } cases[] = {
      {"host.dom", "10.0.0.1", 0, "host"},
      {"host.other", "10.0.0.1", 0, "host.other"},
      {"host.dom.x", "10.0.0.1", 0, "host"},
      {"192.168.5.0", "192.168.5.9", 1, "192.168.5.9"},
  };
  for (const auto& c : cases) {
    SNMPMonitorNodeEntry node{};
    // The entry only borrows the literals, so it must not be passed to FreeMonitorNode.
    node.agentName = const_cast<char*>(c.name);
    node.agentAddress = const_cast<char*>(c.address);
    node.fromNetwork = c.fromNetwork;
    EXPECT_EQ(zevp::ShownAgentName(&node), c.shown) << c.name;
  }
}

}  // namespace
