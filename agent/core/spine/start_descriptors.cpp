#include "start_descriptors.h"

#include "dch/channel_functions.h"
#include "zev/descriptor_room.h"

namespace {

// What the agent holds once its start is complete: the end signals' pipe; the DCH
// server's stop pipe, its listening sockets and those of its reply transport; the
// table-manager work file; the status monitor's socket; the framework's wake and
// termination-signal pipes, its management port and that port's wake pipe.
constexpr long kStartDescriptors = 17;
// Room for its work: the data providers it starts (ASFS opens 16) and the connections of
// those that come; the framework's clients; the files it writes and the programs it runs.
constexpr long kWorkingDescriptors = 32;

}  // namespace

std::string agentDescriptorShortage() {
  // Its consumers take the pool whole at the first application.
  const int pool = ZEVA_PoolSocketCount();
  return zev::DescriptorShortage(kStartDescriptors + pool + kWorkingDescriptors, true,
                                 "the agent takes its hard limit (ulimit -Hn): raise that; the DCH pool takes " +
                                     std::to_string(pool) + " of them (ZEVA_DCH_UDP_SOCKETS_IN_POOL)");
}
