/*
 * Creates the network configuration block and runs its shut-down signalling. ZEVS_InitializeNCB
 * builds the block, fills in its settings and publishes it in NCB. After that, threads sleep or
 * wait on it until SignalBlockShutdown wakes them, while detached users are counted in and out so
 * that the owner can wait for them. The shutdown flag and the user count share stopMutex and
 * stopCondition; timed sleeps use a separate mutex and condition.
 */
#include "network_configuration_block.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <new>

#include "metafile_text.h"
#include "trc1.h"
#include "zev0/env.h"
#include "zev0/prodspec.h"
#include "zev0/storage.h"
#include "zev0/text.h"
#include "zev0/threads.h"

TRC_UNIT();

std::atomic<NetworkConfigurationBlock*> NCB{nullptr};

namespace {

constexpr char kDefaultCommunity[] = "willow";
constexpr int32_t kDefaultCheckInterval = 1800;
constexpr int32_t kDefaultPingTimeout = 1000;
constexpr int32_t kDefaultNetworkDataTTL = 14400;
constexpr int32_t kClassCrange = 255;

// The work file of the product item, else of the fallback name, in the work directory.
char* WorkFileName(int32_t item, const char* fallback) {
  const char* name = ZEV0_QueryProductSpec(item);
  return ZEV0_ConstructFullyQualifiedName(nullptr, name != nullptr && *name != '\0' ? name : fallback);
}

// The variable's whole positive number, else the default (traced when the variable
// holds something else).
int32_t PositiveSetting(const char* variable, int32_t fallback) {
  // If ZEVP_SNMP_PING_TIMEOUT yields 0, the value is traced and 1000 is used, so callers get a
  // positive number as long as their fallback is one.
  const int32_t value = zev0::NumberSetting(variable, fallback);
  if (value > 0) return value;
  TRC(TRC_ERROR, "***** %s=%d is not a positive number, %d used", variable, value, fallback);
  return fallback;
}

}  // namespace

NetworkConfigurationBlock* ZEVS_InitializeNCB() {
  void* storage = ZEV0_GetStorage(sizeof(NetworkConfigurationBlock));
  if (storage == nullptr) {
    TRC(TRC_ERROR, "***** Unable to obtain storage for NetworkConfigurationBlock");
    return nullptr;
  }
  // Constructed in place in storage from ZEV0_GetStorage, so it must be ended by an explicit
  // destructor call and ZEV0_FreeStorage, never by delete.
  auto* block = new (storage) NetworkConfigurationBlock();
  TRC(TRC_STORAGE, "Allocated NetworkConfigurationBlock @%p for length %d", storage,
      static_cast<int>(sizeof(NetworkConfigurationBlock)));
  for (BSV1_Lock* lock : {&block->blockLock, &block->routerListLock, &block->networkListLock, &block->shareCallerLock,
                          &block->agentListLock})
    BSV1_InitializeLock(lock);
  ZEV0_InitializeMutex(&block->stopMutex);
  ZEV0_InitializeCondVar(&block->stopCondition);
  block->broadcastEffective = 1;
  block->checkInterval = PositiveSetting("ZEVP_SNMP_CHECK_CONFIG_INTERVAL", kDefaultCheckInterval);
  block->pingTimeout = PositiveSetting("ZEVP_SNMP_PING_TIMEOUT", kDefaultPingTimeout);
  block->networkDataTTL = PositiveSetting("ZEVP_SNMP_NETDATA_TTL", kDefaultNetworkDataTTL);
  block->discoverRange = kClassCrange;
  block->cycleToggle = 1;
  block->routerWorkFileName = WorkFileName(ZEV2_SNMPROUT_FILENAME, "ZEVSRTMP");
  block->networkWorkFileName = WorkFileName(ZEV2_SNMPNETS_FILENAME, "ZEVSNTMP");
  block->lineBuffer = static_cast<char*>(ZEV0_GetStorage(ZEVS_LINE_BUFFER_SIZE));
  block->defaultCommunity = zevp::NewStorageText(ZEV0_GetEnv("ZEVP_SNMP_NET_COMMUNITY", kDefaultCommunity));
  // Published last, so a thread that finds the block through NCB sees its locks and settings
  // already in place.
  NCB = block;
  return block;
}

namespace zevs {

// The flag is set before sleepMutex is taken. A sleeper tests it under that mutex, so it either
// sees the flag or is already waiting when notify_all comes; without the lock the wake-up could
// fall between its test and its wait.
void SignalBlockShutdown(NetworkConfigurationBlock* block) {
  pthread_mutex_lock(&block->stopMutex);
  block->shutdown = 1;
  pthread_cond_broadcast(&block->stopCondition);
  pthread_mutex_unlock(&block->stopMutex);
  std::lock_guard<std::mutex> sleepers(block->sleepMutex);
  block->sleepWoken.notify_all();
}

void SleepUnlessShutdown(NetworkConfigurationBlock* block, unsigned seconds) {
  std::unique_lock<std::mutex> lock(block->sleepMutex);
  BSV1_SleepUntil(lock, block->sleepWoken, seconds, [block] { return block->shutdown.load() != 0; });
}

// The loop is needed not only for spurious wake-ups: BlockUserEnded broadcasts on the same
// condition without any shut-down.
void AwaitBlockShutdown(NetworkConfigurationBlock* block) {
  pthread_mutex_lock(&block->stopMutex);
  while (block->shutdown == 0) pthread_cond_wait(&block->stopCondition, &block->stopMutex);
  pthread_mutex_unlock(&block->stopMutex);
}

// Must be called before the user can touch the block, normally by whoever starts it; counted
// later, AwaitBlockUsersEnded could see 0 and let the block go.
void BlockUserStarted(NetworkConfigurationBlock* block) {
  pthread_mutex_lock(&block->stopMutex);
  ++block->detachedUsers;
  pthread_mutex_unlock(&block->stopMutex);
}

void BlockUserEnded(NetworkConfigurationBlock* block) {
  pthread_mutex_lock(&block->stopMutex);
  --block->detachedUsers;
  // Broadcast while the mutex is held, so a waiter cannot return and free the block before this
  // call is done with the condition.
  pthread_cond_broadcast(&block->stopCondition);
  pthread_mutex_unlock(&block->stopMutex);
}

// The deadline is fixed once, so repeated wake-ups do not lengthen the wait. The result comes from
// the count, not from rc: a last user that ends just as the time runs out still gives true.
bool AwaitBlockUsersEnded(NetworkConfigurationBlock* block, int seconds) {
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += seconds;
  pthread_mutex_lock(&block->stopMutex);
  int rc = 0;
  while (block->detachedUsers > 0 && rc != ETIMEDOUT)
    rc = pthread_cond_timedwait(&block->stopCondition, &block->stopMutex, &deadline);
  bool ended = block->detachedUsers <= 0;
  pthread_mutex_unlock(&block->stopMutex);
  return ended;
}

}  // namespace zevs
