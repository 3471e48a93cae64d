#include "console_socket.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "bsv1.h"
#include "console_area.h"
#include "dp_anchor.h"
#include "partner_code_conversion.h"
#include "process_entry.h"
#include "start_failure.h"
#include "trc1.h"
#include "validation_messages.h"
#include "zev/dp_types.h"
#include "zev0/env.h"
#include "zev0/hostnames.h"
#include "zev0/port_settings.h"
#include "zev0/sockets.h"
#include "zev0/storage.h"

TRC_UNIT();

namespace {

constexpr int kDefaultConsoleBase = 7700;
constexpr int kDefaultInterimMs = 15000;
// Each command handed over is followed by this pause, which bounds the command rate.
constexpr unsigned kPacingSeconds = 1;

std::atomic<int> interimMs{kDefaultInterimMs};

const char* TypeName(int32_t dpType) {
  return dpType >= 0 && dpType < ZEV_DP_TYPE_COUNT ? DPtypeString[dpType] : "?";
}

// A UDP socket bound to the port without address reuse, so that the bind fails
// while another process holds the port; -1 when it cannot be had.
int OpenConsoleSocket(uint16_t port) {
  sockaddr_in address{};
  return ZEV0_OpenLocalSocket(SOCK_DGRAM, htons(port), &address, 1);
}

zev0::PortSetting ConsoleBaseSetting() {
  return zev0::ReadOffsetPortSetting("ZEVP_DPCONSOLE_PORT", kDefaultConsoleBase);
}

// Why the console port of a type cannot be had from the settings: a base that names no
// port, or one that puts the type's port beyond the port numbers; empty when it can.
std::string ConsoleSettingRefusal(int32_t dpType) {
  zev0::PortSetting base = ConsoleBaseSetting();
  if (base.port == 0) return base.refusal;
  if (base.port + dpType <= 65535) return std::string();
  return "the console base " + std::to_string(base.port) + " (ZEVP_DPCONSOLE_PORT, else 7700 plus the product "
         "specification's DP_PORT_OFFSET) puts the " + TypeName(dpType) + " data provider's console port at " +
         std::to_string(base.port + dpType) + ", beyond the port numbers (1 to 65535)";
}

std::string ConsoleBaseChoice() {
  return "ZEVP_DPCONSOLE_PORT sets another base (now " + std::to_string(ZEVP_ConsoleBasePort()) +
         ", 7700 plus the product's DP_PORT_OFFSET when unset; a type's port is the base plus its number)";
}

// Why a type's console port cannot be had, from the bind's error (the caller traces it).
// Taken, it is the lock of one data provider of a type on a host: the system's message
// says so, and the reason names the setting that moves the ports, or the agent's DCH port
// where the console port is that. An address of no interface here is the local host
// name's doing, which the reason names.
std::string UnavailableConsolePort(int32_t dpType, int error) {
  const uint16_t consolePort = ZEVP_ConsolePortOf(dpType);
  const std::string port = std::string("the ") + TypeName(dpType) + " data provider's console port " +
                           std::to_string(consolePort) + " cannot be had (" + std::strerror(error) + ")";
  if (error == EADDRINUSE) {
    ZEVP_DisplayValidationMessage(ZEVPV89E, nullptr);
    if (consolePort == zev0::UsableDCHport(ZEV0_GetEnv("ZEVA_DCH_PORT", nullptr)))
      return port + ": it is the agent's DCH port (ZEVA_DCH_PORT); " + ConsoleBaseChoice();
    const bool heldByASFS = dpType == ZEV_DP_APIS || dpType == ZEV_DP_FILE || dpType == ZEV_DP_SOCK;
    return port + ": a " + TypeName(dpType) + " data provider runs on this host already" +
           (heldByASFS ? " (an ASFS one holds the APIS, FILE and SOCK ports too)" : "") +
           ", and one of a type runs per console base: " + ConsoleBaseChoice();
  }
  const std::string cause = zev0::LocalAddressCause(error);
  return port + ": " + (cause.empty() ? ConsoleBaseChoice() : cause);
}

// The sockets of one IO thread: its own, and on an ASFS data provider the ports of
// the types it serves besides, of which only the API port is listened on.
struct ConsoleSockets {
  int own = -1;
  int api = -1;
  std::vector<int> held;

  void closeAll() {
    for (int socket : held) ZEV0_CloseTheSocket(socket);
    if (api >= 0) ZEV0_CloseTheSocket(api);
    if (own >= 0) ZEV0_CloseTheSocket(own);
  }
};

void OpenTypeSockets(ConsoleSockets& sockets, uint16_t base) {
  // APIS, SOCK, FILE, in that order; one that cannot be had is left unopened.
  sockets.api = OpenConsoleSocket(static_cast<uint16_t>(base + ZEV_DP_APIS));
  for (int32_t type : {ZEV_DP_SOCK, ZEV_DP_FILE}) {
    int socket = OpenConsoleSocket(static_cast<uint16_t>(base + type));
    if (socket >= 0) sockets.held.push_back(socket);
  }
}

void TellService(Console_Communication_Area* area, ZEVP_ConsoleIOState state) {
  pthread_mutex_lock(&area->mutex);
  area->ioState = state;
  pthread_cond_broadcast(&area->condition);
  pthread_mutex_unlock(&area->mutex);
}

// The storage block of one command datagram, cleared.
char* NewCommandBuffer() {
  auto* buffer = static_cast<char*>(ZEV0_GetStorage(ZEVP_CONSOLE_BUFFER_SIZE));
  if (buffer != nullptr) std::memset(buffer, 0, ZEVP_CONSOLE_BUFFER_SIZE);
  return buffer;
}

class ConsoleIO {
 public:
  ConsoleIO(DPAB* anchor, Console_Communication_Area* area) : anchor_(anchor), area_(area) {}
  void run();

 private:
  bool open();
  void serve();
  void tellStillRunning();
  void receive(int socket, int32_t receivingType);

  DPAB* anchor_;
  Console_Communication_Area* area_;
  ConsoleSockets sockets_;
  char* buffer_ = nullptr;
};

bool ConsoleIO::open() {
  const uint16_t base = ZEVP_ConsoleBasePort();
  const uint16_t port = ZEVP_ConsolePortOf(anchor_->dpType);
  sockets_.own = OpenConsoleSocket(port);
  if (sockets_.own < 0) {
    const int error = errno;
    if (error == EADDRINUSE)
      TRC(TRC_ERROR, "***** Same Type DP already running. Console IO thread Exit *****");
    else
      TRC(TRC_ERROR, "***** Console port %d cannot be had, errno %d. Console IO thread Exit *****", port, error);
    zevp::NoteStartFailure(anchor_->dpType, UnavailableConsolePort(anchor_->dpType, error));
    return false;
  }
  buffer_ = NewCommandBuffer();
  if (buffer_ == nullptr) {
    TRC(TRC_ERROR, "***** No storage for the console receive buffer. Console IO thread Exit *****");
    return false;
  }
  TRC(TRC_DETAIL, "Console command port %d", port);
  if (anchor_->dpType == ZEV_DP_ASFS) OpenTypeSockets(sockets_, base);
  area_->consolePort = htons(port);
  area_->consoleSocket = sockets_.own;
  return true;
}

void ConsoleIO::run() {
  bool opened = open();
  TellService(area_, opened ? ZEVP_CONSOLE_IO_RUNNING : ZEVP_CONSOLE_IO_GONE);
  if (!opened) {
    sockets_.closeAll();
    return;
  }
  serve();
  ZEV0_FreeStorage(&buffer_);
  sockets_.closeAll();
  TellService(area_, ZEVP_CONSOLE_IO_GONE);
  TRC(TRC_DETAIL, ">>>>> Console IO thread processing completed. Exit");
}

void ConsoleIO::serve() {
  std::vector<pollfd> watched = {{sockets_.own, POLLIN, 0}, {area_->wakePipe[0], POLLIN, 0}};
  if (sockets_.api >= 0) watched.push_back({sockets_.api, POLLIN, 0});
  while (area_->ioStop == 0) {
    for (pollfd& entry : watched) entry.revents = 0;
    int ready = poll(watched.data(), watched.size(), zevp::ConsoleInterimMs());
    if (ready < 0) {
      // The thread keeps its sockets until the service ends: the service replies from one.
      if (errno != EINTR) {
        TRC(TRC_ERROR, "***** Console poll failed, errno %d", errno);
        BSV1_Sleep(kPacingSeconds);
      }
      continue;
    }
    if (ready == 0) {
      tellStillRunning();
    } else if (watched[0].revents != 0) {
      receive(sockets_.own, anchor_->dpType);
    } else if (watched.size() > 2 && watched[2].revents != 0) {
      receive(sockets_.api, ZEV_DP_APIS);
    }
    // The wake pipe only ends the wait: the loop looks at ioStop.
  }
}

void ConsoleIO::tellStillRunning() {
  if (area_->commandStatus != ZEVP_CONSOLE_IN_PROGRESS) return;
  pthread_mutex_lock(&area_->mutex);
  sockaddr_in client = area_->clientAddress;
  pthread_mutex_unlock(&area_->mutex);
  ZEVP_SendConsoleDatagram(sockets_.own, client, std::to_string(ZEVP_CONSOLE_IN_PROGRESS) + " ");
}

void ConsoleIO::receive(int socket, int32_t receivingType) {
  std::memset(buffer_, 0, ZEVP_CONSOLE_BUFFER_SIZE);
  sockaddr_in sender{};
  socklen_t senderLength = sizeof sender;
  // One byte less than the buffer: the command is always a terminated text.
  ssize_t received = recvfrom(socket, buffer_, ZEVP_CONSOLE_BUFFER_SIZE - 1, 0, reinterpret_cast<sockaddr*>(&sender),
                              &senderLength);
  if (received < 0) {
    TRC(TRC_ERROR, "### recvfrom rc %d, errno %d, %s[%d]", static_cast<int>(received), errno, std::strerror(errno),
        __LINE__);
    return;
  }
  ZEVP_ConvertBufferToLocal(buffer_, static_cast<int>(received), 0);
  sockaddr_in client{};
  client.sin_family = sender.sin_family;
  client.sin_port = sender.sin_port;
  client.sin_addr = sender.sin_addr;
  if (area_->commandStatus != ZEVP_CONSOLE_IN_PROGRESS) {
    char* next = NewCommandBuffer();
    if (next != nullptr && zevp::DeliverConsoleCommand(area_, buffer_, receivingType, client)) {
      buffer_ = next;
      BSV1_Sleep(kPacingSeconds);
      return;
    }
    ZEV0_FreeStorage(&next);
  }
  // A command is in progress (or was handed over meanwhile): busy, and its index.
  ZEVP_SendConsoleDatagram(sockets_.own, client,
                           std::to_string(ZEVP_CONSOLE_BUSY) + " " + std::to_string(area_->commandIndex.load()));
}

}  // namespace

uint16_t ZEVP_ConsoleBasePort() {
  zev0::PortSetting base = ConsoleBaseSetting();
  if (base.port != 0) return base.port;
  // Refused at the start (ConsolePortRefusal); read all the same, the standard base.
  TRC(TRC_ERROR, "***** %s, %d taken", base.refusal.c_str(), kDefaultConsoleBase);
  return kDefaultConsoleBase;
}

uint16_t ZEVP_ConsolePortOf(int32_t dpType) { return static_cast<uint16_t>(ZEVP_ConsoleBasePort() + dpType); }

int ZEVP_CheckDPalreadyActive(DPAB* anchor) {
  if (anchor->batchMode) return 0;
  if (anchor->transportLetter == 'R') return 1;
  std::string refusal = zevp::ConsolePortRefusal(anchor->dpType);
  if (refusal.empty()) return 0;
  zevp::NoteStartFailure(anchor->dpType, refusal);
  return 1;
}

void* ZEVP_SockConsoleSupport(void* argument) {
  auto* anchor = static_cast<DPAB*>(argument);
  ConsoleIO(anchor, anchor->consoleArea.load()).run();
  return &ZEVP_ThreadRC;
}

void* ZEVP_RPCConsoleSupport(void* argument) {
  auto* anchor = static_cast<DPAB*>(argument);
  TRC(TRC_ERROR, "***** RPC console support unavailable.");
  TellService(anchor->consoleArea.load(), ZEVP_CONSOLE_IO_GONE);
  return &ZEVP_ThreadRC;
}

void ZEVP_SendConsoleDatagram(int socket, const sockaddr_in& client, std::string text) {
  if (client.sin_family == 0 && client.sin_port == 0 && client.sin_addr.s_addr == 0) return;
  ZEVP_ConvertBufferToNetwork(text.data(), static_cast<int>(text.size()));
  ssize_t sent = sendto(socket, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&client), sizeof client);
  if (sent < 0)
    TRC(TRC_ERROR, "### sendto rc %d, errno %d, %s[%d]", static_cast<int>(sent), errno, std::strerror(errno), __LINE__);
}

namespace zevp {

std::string ConsolePortRefusal(int32_t dpType) {
  std::string misnamed = ConsoleSettingRefusal(dpType);
  if (!misnamed.empty()) return misnamed;
  int socket = OpenConsoleSocket(ZEVP_ConsolePortOf(dpType));
  if (socket >= 0) {
    ZEV0_CloseTheSocket(socket);
    return std::string();
  }
  const int error = errno;
  if (error == EADDRINUSE)
    TRC(TRC_ERROR, "***** Same Type DP <%s> already running on this system.", TypeName(dpType));
  else
    TRC(TRC_ERROR, "***** Console port of the %s data provider cannot be had, errno %d", TypeName(dpType), error);
  return UnavailableConsolePort(dpType, error);
}

int ConsoleInterimMs() { return interimMs; }

void SetConsoleInterimMs(int milliseconds) { interimMs = milliseconds; }

}  // namespace zevp
