/*
 * Holds the start until the DCH server is ready, lets another thread cut that wait short, and
 * creates and deletes the agent's lists. waitForDCHserver publishes its server in awaitedServer
 * while it waits; abandonStartWaits sets startAbandoned and wakes the waiter through that pointer.
 * Nothing here clears the flag again, so it also ends a wait that begins later.
 */
#include "agent_startup.h"

#include <atomic>
#include <cerrno>
#include <mutex>

#include "application_probe_list.h"
#include "atomic_situation_list.h"
#include "dch/channel_functions.h"
#include "dch_server.h"
#include "samples_list.h"
#include "table_manager_list.h"
#include "trc1.h"

TRC_UNIT();

namespace {

// The start that a SIGTERM or SIGINT abandoned, and the server whose readiness the start
// awaits meanwhile (the wake reaches it under its ready lock).
std::atomic<bool> startAbandoned{false};
std::mutex awaitedLock;
DCHserver* awaitedServer = nullptr;

void await(DCHserver* server) {
  std::lock_guard<std::mutex> awaiting(awaitedLock);
  awaitedServer = server;
}

}  // namespace

void abandonStartWaits() {
  // Set before the broadcast: the waiter tests it under the ready lock, so it either sees the flag
  // or is already waiting when the broadcast comes.
  startAbandoned = true;
  // Held until the broadcast is done, so that the waiter cannot return and its server be destroyed
  // meanwhile.
  std::lock_guard<std::mutex> awaiting(awaitedLock);
  if (awaitedServer == nullptr || ZEVA_GetLock(awaitedServer->readyLock(), awaitedServer) != 0) return;
  pthread_cond_broadcast(awaitedServer->readyCond());
  ZEVA_ReleaseLock(awaitedServer->readyLock(), awaitedServer);
}

bool waitForDCHserver(DCHserver& server) {
  await(&server);
  if (ZEVA_GetLock(server.readyLock(), &server) != 0) {
    await(nullptr);
    return false;
  }
  bool ready = true;
  if (server.readyState() != 0) {
    TRC(TRC_DETAIL, "DCHServer was ready to process request.");
  } else {
    TRC(TRC_DETAIL, "Waiting for DCHServer to notify us it is ready for request.");
    while (server.readyState() == 0 && !startAbandoned) {
      int rc = pthread_cond_wait(server.readyCond(), server.readyLock());
      if (rc != 0) {
        TRC(TRC_ERROR, "Error: pthread_cond_wait failed. rc=%d errno=%d", rc, errno);
        ready = false;
        break;
      }
    }
    // Readiness decides, not the flag: a server that became ready just as the start was abandoned
    // still gives true.
    if (ready && server.readyState() == 0) {
      TRC(TRC_DETAIL, "The start ends before DCHServer became ready.");
      ready = false;
    }
    if (ready) TRC(TRC_DETAIL, "DCHServer ready to process request.");
  }
  if (ZEVA_ReleaseLock(server.readyLock(), &server) != 0) ready = false;
  // Comes after the ready lock is released: abandonStartWaits takes awaitedLock first and the
  // ready lock second, and nesting them the other way here could deadlock.
  await(nullptr);
  return ready;
}

void createAgentLists() {
  setDataSamples(new samplesList());
  setStartedProbes(new applicationProbeList());
  setTableManagers(new tableManagerList());
  setAtomicSituations(new atomicSituationList());
}

namespace {

// Unpublished before it goes, so that no thread finds it half deleted.
template <typename List>
void deleteList(List* (*published)(), void (*publish)(List*)) {
  // Fetched before null is published, since the getter would not lead to the list afterwards.
  List* list = published();
  publish(nullptr);
  delete list;
}

}  // namespace

void deleteAgentLists() {
  deleteList(dataSamples, setDataSamples);
  deleteList(startedProbes, setStartedProbes);
  deleteList(tableManagers, setTableManagers);
  deleteList(atomicSituations, setAtomicSituations);
}
