// Requests queued to the SNMP data provider's network-monitoring and managed-node-list
// servers: in order on the server's entry, which is woken; refused while no server runs.
#include <gtest/gtest.h>

#include "bare_anchor.h"
#include "managed_node_list.h"
#include "network_manage_entry.h"
#include "process_entry.h"
#include "trace_capture.h"

namespace {

// A request is queued by linking the caller's own object to the server's process entry, which the
// anchor points to while that server runs. The enqueue call returns 1 when the request was linked
// and 0 for a null request or a missing server. As nothing is copied, a request must live until it
// has been served; the tests keep theirs on the stack and run no server thread.
TEST(SNMPserverQueuesTest, RequestsQueueInOrderOnARunningServer) {
  BareAnchor anchor;
  ProcessEntry* network = ZEVP_InitializeProcessEntry(anchor.get());
  ProcessEntry* lists = ZEVP_InitializeProcessEntry(anchor.get());
  anchor->networkManagementEntry = network;
  anchor->managedNodeListEntry = lists;
  NetworkManageEntry first{}, second{};
  second.nextRequest = &first;  // a stale link is cleared
  ManagedNodeListEntry list{};
  EXPECT_EQ(ZEVP_EnqueueNetManageToServer(anchor.get(), &first), 1);
  EXPECT_EQ(ZEVP_EnqueueNetManageToServer(anchor.get(), &second), 1);
  EXPECT_EQ(ZEVP_EnqueueManagedNodeListToServer(anchor.get(), &list), 1);
  EXPECT_EQ(network->requestQueue, &first);
  EXPECT_EQ(first.nextRequest, &second);
  EXPECT_EQ(second.nextRequest, nullptr);
  EXPECT_EQ(first.Anchor, anchor.get());
  EXPECT_EQ(lists->requestQueue, &list);
  EXPECT_EQ(ZEVP_EnqueueNetManageToServer(anchor.get(), nullptr), 0);
  EXPECT_EQ(ZEVP_EnqueueManagedNodeListToServer(anchor.get(), nullptr), 0);
  // The anchor lets go of both entries before they are destroyed, so it never points at freed
  // ones.
  anchor->networkManagementEntry = anchor->managedNodeListEntry = nullptr;
  ZEVP_DestroyProcessEntry(network);
  ZEVP_DestroyProcessEntry(lists);
}

TEST(SNMPserverQueuesTest, WithoutTheServerARequestIsRefused) {
  BareAnchor anchor;
  TraceCapture trace("*=0x80");
  // The anchor has no server entries here, so valid requests are refused too, each with its own
  // server's message.
  NetworkManageEntry request{};
  ManagedNodeListEntry list{};
  EXPECT_EQ(ZEVP_EnqueueNetManageToServer(anchor.get(), &request), 0);
  EXPECT_EQ(ZEVP_EnqueueManagedNodeListToServer(anchor.get(), &list), 0);
  EXPECT_TRUE(trace.contains("Network Monitoring Server is inactive. Request not performed."));
  EXPECT_TRUE(trace.contains("Managed Node List Server is inactive. Request not performed."));
}

}  // namespace
