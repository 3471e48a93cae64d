/*
 * Runs the thread that listens for SNMP traps over UDP, turns each accepted datagram into a table
 * row and hands it to the DCH. The monitor task publishes its entry in the network block, opens
 * the sockets, then alternates between a select wait and a receive loop. The wait leaves the ready
 * sockets in the entry's readSet, the receive step picks one from it, and the row travels back
 * through rowBuffer. Another thread ends the wait by sending a datagram to one of the monitor's
 * own sockets. At the end the entry is taken out of the block before it is freed.
 */
#include "trap_monitor.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dp_anchor.h"
#include "engine_routines.h"
#include "network_configuration_block.h"
#include "record_paths.h"
#include "select_interrupt.h"
#include "snmp_manager_model.h"
#include "snmp_manager_tables.h"
#include "snmp_thread.h"
#include "start_port_settings.h"
#include "statistics.h"
#include "trap_configuration.h"
#include "trc1.h"
#include "zev0/console_message.h"
#include "zev0/env.h"
#include "zev0/sockets.h"
#include "zev0/text.h"

TRC_UNIT();

namespace {

constexpr uint16_t kTrapPort = 162;
constexpr int kRegisterWaitSeconds = 3;
constexpr int kTrapWaitSeconds = 30;
// Message numbers for sendDPlogMessage: the first goes out once a socket is listening, the second
// when none could be opened.
constexpr int32_t kTrapsEnabled = 101;
constexpr int32_t kTrapsDisabled = 103;
// Each trap's row waits for its DCH round trip while more traps come: the socket holds
// a burst of a second or so at thousands a second, where the system's default holds a
// few hundred traps and a stall of the road's threads would drop the rest.
constexpr int kTrapReceiveBufferBytes = 4 << 20;

std::string AddressText(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
  return text;
}

// The text goes out without its terminating zero. The result of sendto is not looked at, so a
// registration that was not sent shows up only as a missing answer.
void SendText(int socket, const char* text, const sockaddr_in& to) {
  sendto(socket, text, std::strlen(text), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
}

// The address a socket receives on: the own address with the port it was given.
sockaddr_in ReceivingAddress(int socket, const sockaddr_in& local) {
  sockaddr_in address = local;
  // A socket opened with port 0 learns its port only from the system, so it is asked for here.
  // ZEVS_InterruptTrapMonitor later sends to this address and needs the real port.
  address.sin_port = htons(ZEV0_RetrieveSockPort(socket));
  return address;
}

// Waits at most the seconds for a datagram on the socket: true when one came.
bool Readable(int socket, int seconds) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  timeval timeout{seconds, 0};
  // Timeout (0) and error (-1) both count as nothing received.
  return select(socket + 1, &set, nullptr, nullptr, &timeout) > 0;
}

// The daemon's answer is its acknowledgement, or the first bytes of it; nothing
// longer is.
bool IsAcknowledgement(const char* answer, ssize_t length) {
  auto full = static_cast<ssize_t>(std::strlen(ZEVS_TRAP_REGISTER_ACK));
  // The length is tested first because an error gives -1, which memcmp would take as a huge size.
  // With an acknowledgement of 10 bytes, 4 matching bytes pass and 11 bytes do not.
  return length > 0 && length <= full && std::memcmp(answer, ZEVS_TRAP_REGISTER_ACK, length) == 0;
}

// Registers a socket on any port with the daemon on port 162; the socket, or 0.
int RegisterWithDaemon(TrapManagementEntry* entry) {
  int socket = ZEV0_OpenLocalSocket(SOCK_DGRAM, 0, &entry->localAddress, 0);
  if (socket < 0) {
    TRC(TRC_ERROR, "***** unable to open socket to listen for SNMP traps from daemon");
    return 0;
  }
  // The daemon is addressed at the local address; only the port differs.
  entry->daemonAddress = entry->localAddress;
  entry->daemonAddress.sin_port = htons(kTrapPort);
  TRC(TRC_DETAIL, "sock %d register with daemon at %s[%d]", socket, AddressText(entry->daemonAddress).c_str(),
      kTrapPort);
  SendText(socket, ZEVS_TRAP_REGISTER, entry->daemonAddress);
  TRC(TRC_DETAIL, "----- wait for register trap interest daemon response");
  if (!Readable(socket, kRegisterWaitSeconds)) {
    ZEV0_CloseTheSocket(socket);
    TRC(TRC_ERROR, "----- Register trap interest with daemon received no ack");
    return 0;
  }
  // One byte is kept back so that the terminator written below for the trace still fits after a
  // full read.
  ssize_t length = recv(socket, entry->receiveBuffer, sizeof(entry->receiveBuffer) - 1, 0);
  bool acknowledged = IsAcknowledgement(entry->receiveBuffer, length);
  if (acknowledged) {
    TRC(TRC_DETAIL, "----- Register with trap interest successful");
  } else {
    // A failed recv gives -1, so the terminator then goes to index 0 and the trace shows an empty
    // answer.
    entry->receiveBuffer[length > 0 ? length : 0] = '\0';
    TRC(TRC_ERROR, "----- Register trap interest response invalid <%s>", entry->receiveBuffer);
    ZEV0_CloseTheSocket(socket);
  }
  std::memset(entry->receiveBuffer, 0, sizeof(entry->receiveBuffer));
  if (!acknowledged) return 0;
  // Set only after an acknowledgement; it is what makes the release send the daemon a shutdown
  // message.
  entry->registered = true;
  return socket;
}

void OpenTrapSocket(TrapManagementEntry* entry) {
  // Port 162 itself is tried first. If it cannot be opened, traps are taken through the daemon
  // instead, and listenPort is not set to 162, which is how ListeningText tells the two cases
  // apart.
  int socket = ZEV0_OpenLocalSocket(SOCK_DGRAM, htons(kTrapPort), &entry->localAddress, 1);
  if (socket >= 0) {
    entry->trapSocket = socket;
    entry->listenPort = kTrapPort;
  } else {
    entry->trapSocket = RegisterWithDaemon(entry);
  }
  if (entry->trapSocket <= 0) return;
  entry->trapAddress = ReceivingAddress(entry->trapSocket, entry->localAddress);
  zev0::WidenReceiveBuffer(entry->trapSocket, kTrapReceiveBufferBytes);
}

void OpenExtraSocket(TrapManagementEntry* entry) {
  // A setting that names no port refused the data provider's start: none then.
  entry->extraPort = zevp::ExtraTrapPortSetting().port;
  if (entry->extraPort == 0) return;
  sockaddr_in address{};
  int socket = ZEV0_OpenLocalSocket(SOCK_DGRAM, htons(entry->extraPort), &address, 1);
  if (socket < 0) return;
  entry->extraSocket = socket;
  entry->extraAddress = address;
  zev0::WidenReceiveBuffer(socket, kTrapReceiveBufferBytes);
}

// Expects at least one open socket, since the last branch takes the extra one for granted. With
// port 162 and extra port 1162 both open the text is "Listening on port 162 and 1162".
std::string ListeningText(const TrapManagementEntry& entry) {
  char text[96];
  if (entry.trapSocket > 0 && entry.extraSocket > 0) {
    if (entry.listenPort == kTrapPort)
      std::snprintf(text, sizeof(text), "Listening on port %d and %d", kTrapPort, entry.extraPort);
    else
      std::snprintf(text, sizeof(text), "Listening on trap daemon and port %d", entry.extraPort);
  } else if (entry.trapSocket > 0) {
    if (entry.listenPort == kTrapPort)
      std::snprintf(text, sizeof(text), "Listening on port %d ", kTrapPort);
    else
      std::snprintf(text, sizeof(text), "Listening on trap daemon ");
  } else {
    std::snprintf(text, sizeof(text), "Listening on port %d", entry.extraPort);
  }
  return text;
}

// The select interrupt wakes the wait; it is no trap.
bool IsInterrupt(const char* datagram, ssize_t length) {
  // A shortened copy of the message matches too. A length of 0 would also match, but the caller
  // has already dropped empty reads.
  return length <= static_cast<ssize_t>(std::strlen(SelectShutDownMsg)) &&
         std::memcmp(datagram, SelectShutDownMsg, length) == 0;
}

void IssueConsoleMessage(const TrapManagementEntry& entry, const TrapRow& row) {
  if (!row.specified) return;
  // A severity equal to the threshold is issued: with the default threshold of 2, severity 1 is
  // bypassed and 2 goes to the console.
  if (row.severity < entry.consoleThreshold) {
    TRC(TRC_DETAIL, "PX Console Message bypassed. Sev %d threshold %d", row.severity, entry.consoleThreshold);
    return;
  }
  TRC(TRC_DETAIL, "Issue PX Console Message [%s]", row.consoleText.c_str());
  ZEV0_PXconsoleMessage(row.category.c_str(), row.severityText.c_str(), row.consoleText.c_str());
}

SourceEntry* TrapTableSource(DPAB* anchor) { return ZEVP_SNMPmanagerSource(anchor, ZEVP_SNMP_TRAP); }

}  // namespace

int ZEVS_PrepareListenSNMPtrap(TrapManagementEntry* entry) {
  // A unique_lock, so that the failure path can let go of the entry before it traces and sends its
  // log message.
  std::unique_lock<std::mutex> lock(entry->lock);
  entry->consoleThreshold = zev0::NumberSetting("ZEVP_SNMP_TRAP_CONSOLE_SEV", 2);
  OpenTrapSocket(entry);
  OpenExtraSocket(entry);
  // One open socket of the two is enough to go on.
  if (entry->trapSocket == 0 && entry->extraSocket == 0) {
    lock.unlock();
    TRC(TRC_ERROR, "***** Unable to open SNMP trap listen port");
    TRC(TRC_ERROR, "Note: Determine if another SNMP Manager process is active on this system.");
    zevp::Routines().sendDPlogMessage(entry->anchor, kTrapsDisabled, nullptr, nullptr, nullptr, nullptr, nullptr);
    return 0;
  }
  ZEVS_LoadTrapConfigurationFile(entry);
  // Set last, because ZEVS_InterruptTrapMonitor uses the sockets and their addresses as soon as
  // this is nonzero.
  entry->active = 1;
  return 1;
}

int ZEVS_WaitForSNMPtrap(TrapManagementEntry* entry) {
  // Held through the whole select, up to 30 seconds, so another thread wanting this lock may wait
  // that long. The interrupt therefore works under the block's lock instead.
  std::lock_guard<std::mutex> lock(entry->lock);
  FD_ZERO(&entry->readSet);
  int highest = 0;
  for (int socket : {entry->trapSocket, entry->extraSocket}) {
    if (socket <= 0) continue;
    FD_SET(socket, &entry->readSet);
    if (socket > highest) highest = socket;
  }
  TRC(TRC_DETAIL, ">>>>> Trap socket select wait");
  timeval timeout{kTrapWaitSeconds, 0};
  // select wants one more than the highest descriptor: for sockets 5 and 7 it gets 8.
  int ready = select(highest + 1, &entry->readSet, nullptr, nullptr, &timeout);
  TRC(TRC_DETAIL, ">>>>> Trap socket select completed. nfds=%d", ready);
  // After an error the set's content is not defined, so it is emptied to keep the receive step
  // from reading a socket that is not ready.
  if (ready <= 0) FD_ZERO(&entry->readSet);
  return ready > 0 ? 1 : 0;
}

// Gives 1 only when a row is ready in rowBuffer. A 0 sends the monitor back to select, which
// reports datagrams still queued on either socket.
int ZEVS_ReceiveTrapToBuffer(TrapManagementEntry* entry) {
  std::lock_guard<std::mutex> lock(entry->lock);
  std::memset(entry->receiveBuffer, 0, sizeof(entry->receiveBuffer));
  std::memset(entry->rowBuffer, 0, sizeof(entry->rowBuffer));
  entry->rowLength = 0;
  int socket = 0;
  // The trap socket goes first. Its bit stays set after a successful read, so the next call tries
  // the same socket again without a new select.
  if (entry->trapSocket > 0 && FD_ISSET(entry->trapSocket, &entry->readSet))
    socket = entry->trapSocket;
  else if (entry->extraSocket > 0 && FD_ISSET(entry->extraSocket, &entry->readSet))
    socket = entry->extraSocket;
  if (socket == 0) return 0;
  TRC(TRC_DETAIL, "sock %d selected for UDP SNMP trap data", socket);

  socklen_t senderSize = sizeof(entry->senderAddress);
  ssize_t length = recvfrom(socket, entry->receiveBuffer, sizeof(entry->receiveBuffer), 0,
                            reinterpret_cast<sockaddr*>(&entry->senderAddress), &senderSize);
  if (length <= 0) {
    // Without this bit the next call can turn to the other socket; the next wait builds the set
    // afresh.
    FD_CLR(socket, &entry->readSet);
    return 0;
  }
  entry->receivedLength = static_cast<uint32_t>(length);
  TRC(TRC_DETAIL, "### recvfrom rc %d, errno %d, %s[%d]", static_cast<int>(length), 0,
      AddressText(entry->senderAddress).c_str(), ntohs(entry->senderAddress.sin_port));
  if (IsInterrupt(entry->receiveBuffer, length)) return 0;
  if (TRC_ON(TRC_DETAIL)) ZEV0_PrintDump(entry->receiveBuffer, 0, static_cast<int>(length));

  TrapRow row;
  if (!zevs::TrapDatagramToRow(entry->anchor, entry->receiveBuffer, entry->receivedLength, &row)) return 0;
  std::memcpy(entry->rowBuffer, row.text.data(), row.text.size());
  entry->rowLength = static_cast<int32_t>(row.text.size());
  IssueConsoleMessage(*entry, row);
  return 1;
}

void ZEVS_ReleaseTrapManagementEntry(TrapManagementEntry** entryAddress) {
  TrapManagementEntry* entry = *entryAddress;
  if (entry == nullptr) return;
  if (entry->registered && entry->trapSocket > 0) {
    TRC(TRC_DETAIL, "send shutdown to %s[%d]", AddressText(entry->daemonAddress).c_str(),
        ntohs(entry->daemonAddress.sin_port));
    // Must come before the close, and goes through the registered socket so that the daemon sees
    // the port that registered.
    SendText(entry->trapSocket, ZEVS_TRAP_SHUTDOWN, entry->daemonAddress);
  }
  {
    // The block ends the lock before the delete, since the mutex is part of the entry and must not
    // be destroyed while held.
    std::lock_guard<std::mutex> lock(entry->lock);
    if (entry->trapSocket > 0) ZEV0_CloseTheSocket(entry->trapSocket);
    if (entry->extraSocket > 0) ZEV0_CloseTheSocket(entry->extraSocket);
    entry->trapSocket = entry->extraSocket = 0;
    ZEVS_ReleaseTrapConfigurationArrays();
    TRC(TRC_DETAIL, "Freeing TrapManagementEntry @%p", static_cast<void*>(entry));
  }
  delete entry;
  *entryAddress = nullptr;
}

void ZEVS_InterruptTrapMonitor(NetworkConfigurationBlock* block) {
  // The monitor clears trapManagement under this same lock before it frees the entry, so the entry
  // cannot vanish during the send. One datagram to one socket is enough, as the wait watches both.
  BSV1_GetLock(&block->blockLock);
  TrapManagementEntry* entry = block->trapManagement;
  // Sockets of an entry not yet active may not be complete; its monitor looks at
  // the shut-down flag before it waits.
  if (entry != nullptr && entry->active.load() != 0) {
    if (entry->trapSocket > 0)
      ZEVP_SendSelectMessage(entry->trapSocket, SelectShutDownMsg, &entry->trapAddress);
    else if (entry->extraSocket > 0)
      ZEVP_SendSelectMessage(entry->extraSocket, SelectShutDownMsg, &entry->extraAddress);
  }
  BSV1_ReleaseLock(&block->blockLock);
}

void* ZEVS_SNMPtrapMonitorTask(void* argument) {
  auto* block = static_cast<NetworkConfigurationBlock*>(argument);
  unsigned long thread = BSV1_ThreadID();
  TRC(TRC_DETAIL, ">>>>> SNMP Trap monitor process started. Thread: %lX", thread);
  auto* entry = new (std::nothrow) TrapManagementEntry;
  BSV1_GetLock(&block->blockLock);
  block->trapManagement = entry;
  BSV1_ReleaseLock(&block->blockLock);
  if (entry == nullptr) {
    TRC(TRC_ERROR, "*****unable to get TrapManagementEntry storage");
    // Relies on this call not returning, because the code below uses the entry.
    ZEVS_EndThread();
  }
  DPAB* anchor = block->anchor;
  // Must be set before the preparation, which passes it on when no socket opens.
  entry->anchor = anchor;
  if (ZEVS_PrepareListenSNMPtrap(entry))
    zevp::Routines().sendDPlogMessage(anchor, kTrapsEnabled, ListeningText(*entry).c_str(), nullptr, nullptr,
                                      nullptr, nullptr);

  // The conditions are tested again after each wait, so a shutdown is noticed within about 30
  // seconds even if no interrupt arrives.
  while (block->shutdown.load() == 0 && TrapTableSource(anchor) != nullptr && entry->active.load() != 0) {
    if (!ZEVS_WaitForSNMPtrap(entry)) continue;
    while (block->shutdown.load() == 0 && ZEVS_ReceiveTrapToBuffer(entry)) {
      // The row has to be handed over before the next receive, which clears rowBuffer.
      ZEVP_MoveDataToDCH(anchor, TrapTableSource(anchor), entry->rowBuffer, entry->rowLength);
      ZEVP_UpdateStatLogTrap(1);
    }
  }

  // Unpublishing comes first, so that no interrupt can find the entry once its release begins.
  BSV1_GetLock(&block->blockLock);
  block->trapManagement = nullptr;
  BSV1_ReleaseLock(&block->blockLock);
  ZEVS_ReleaseTrapManagementEntry(&entry);
  TRC(TRC_DETAIL, ">>>>> SNMP Trap monitor process ended. Thread: %lX", thread);
  ZEVS_EndThread();
}
