// The line a data provider writes once when its agent is missing: the cause it met, from
// the registration's status and the link's error, and the settings that chose the agent's
// host, down to the one that chose the local host name in effect. The local host name is
// chosen once per process: those cases run in children.
#include "agent_wait.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "dch_comm.h"
#include "run_in_child.h"

namespace {

class AgentWaitLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEVA_DCH_PORT", "1999", 1);
    setenv("ZEVP_DCH_REPLY_WAIT", "7", 1);
    // No look-up of the system's domain.
    setenv("ZEV_TCPIP_DOMAIN_NAME", "", 1);
    for (const char* name : {"ZEVP_DCH_HOST", "ZEVA_DCH_HOST", "QFEB0_HOSTNAME", "ZEV_DCH_HOSTNAME", "ZEV_DP_HOSTNAME"})
      unsetenv(name);
  }
};

TEST_F(AgentWaitLineTest, TheCauseComesFromTheStatusAndTheLinksError) {
  setenv("ZEVP_DCH_HOST", "agent.example", 1);
  const std::string refused = "the connection was refused: nothing listens at that port";
  const struct {
    const char* title;
    int32_t status;
    int linkError;
    std::string cause;
  } cases[] = {
      {"a peer that takes the connection and never answers", ZEVP_DCH_TIMED_OUT, 0,
       "nothing answered within 7 seconds"},
      {"no connect within its wait, no datagram answered", ZEVP_DCH_TIMED_OUT, ETIMEDOUT,
       "nothing answered within 7 seconds"},
      {"a connect refused, then no datagram answered", ZEVP_DCH_TIMED_OUT, ECONNREFUSED, refused},
      {"a datagram refused", ZEVP_DCH_NO_AGENT, ECONNREFUSED, refused},
      {"a host without an address", ZEVP_DCH_NO_AGENT, EDESTADDRREQ, "the host has no address"},
      {"no route", ZEVP_DCH_NO_AGENT, EHOSTUNREACH, "it cannot be reached: No route to host"},
      {"the connection lost, then refused", ZEVP_DCH_CONNECTION_LOST, ECONNREFUSED,
       "the connection ended before an answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(zevp::AgentWantedLine(c.status, c.linkError),
              "the agent at agent.example port 1999 answers no registration (" + c.cause +
                  "): the applications wait for it, tried again every 7 seconds (ZEVP_DCH_REPLY_WAIT); "
                  "ZEVP_DCH_HOST names the host, ZEVA_DCH_PORT the port");
  }
}

TEST_F(AgentWaitLineTest, ALocalHostNameNamesTheSettingThatChoseIt) {
  const struct {
    std::vector<std::pair<const char*, const char*>> settings;
    const char* choice;
  } cases[] = {
      {{{"ZEV_DP_HOSTNAME", "dp.example"}}, "which ZEV_DP_HOSTNAME chose"},
      {{{"ZEV_DCH_HOSTNAME", "dch.example"}}, "which ZEV_DCH_HOSTNAME chose"},
      {{{"ZEV_DP_HOSTNAME", "same.example"}, {"ZEV_DCH_HOSTNAME", "same.example"}},
       "which ZEV_DP_HOSTNAME and ZEV_DCH_HOSTNAME chose"},
      {{{"QFEB0_HOSTNAME", "q.example"}, {"ZEV_DP_HOSTNAME", "dp.example"}}, "which QFEB0_HOSTNAME chose"},
      {{}, "the host's own name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.choice);
    RunInChild([&] {
      for (const auto& [name, value] : c.settings) setenv(name, value, 1);
      const std::string line = zevp::AgentWantedLine(ZEVP_DCH_NO_AGENT, EDESTADDRREQ);
      EXPECT_NE(line.find(" (the host has no address): "), std::string::npos) << line;
      EXPECT_NE(line.find("; the host is the local host name in effect, " + std::string(c.choice) +
                          " (ZEVP_DCH_HOST names another), ZEVA_DCH_PORT the port"),
                std::string::npos)
          << line;
    });
  }
}

}  // namespace
