/*
 * Serves the metafiles of the local metafile directory to client data providers over TCP, all on
 * one thread. The routine at the end opens the sockets and runs a poll loop that accepts
 * connections, reads requests and ends idle clients. A request is answered in one go: the file is
 * read into the connection's record list, the list is packed into one reply block and sent, and
 * the list is emptied again. The connection list belongs to this thread and is changed without a
 * lock.
 */
#include "metafile_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bsv1.h"
#include "dp_anchor.h"
#include "dp_log_numbers.h"
#include "metafile_exchange_format.h"
#include "metafile_io.h"
#include "metafile_record_size.h"
#include "metafile_server_task.h"
#include "metafile_socket_io.h"
#include "process_entry.h"
#include "trc1.h"
#include "zev/shown_text.h"
#include "zev0/codepage.h"
#include "zev0/env.h"
#include "zev0/hostnames.h"
#include "zev0/listener_rest.h"
#include "zev0/said_once.h"
#include "zev0/sockets.h"
#include "zev0/storage.h"
#include "zev0/text.h"

TRC_UNIT();

namespace {

constexpr int kListenBacklog = 10;
// The loop looks at its termination flag at least this often.
constexpr int kStopLookMs = 1000;
constexpr char kNotFoundReply[] = "1 \n";

// Looks for ".." as a whole part between slashes: "sub/../a" has one, while "a..b" and "..a" do
// not. The loop runs while start is at most the size, so that a last part after the final slash is
// looked at too.
bool hasClimb(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// Host name (or the dotted address when it has none), dotted address and port of the peer.
struct PeerTexts {
  std::string host, address, port;
};

int64_t nowSeconds() {
  BSV1_Time now;
  BSV1_GetTime(&now);
  return now.seconds;
}

PeerTexts peerTexts(const sockaddr_in& peer) {
  PeerTexts texts{"", zevp::DottedAddress(peer), zevp::PortText(peer)};
  char* name = ZEV0_ResolveAddressToName(texts.address.c_str());
  texts.host = name != nullptr ? name : texts.address;
  ZEV0_FreeStorage(&name);
  return texts;
}

// The state of one run of the server. It owns both sockets and the connections, which are linked
// through next in the order they were accepted; drop and end are the two places that take
// connections off the list and free them.
struct Server {
  DPAB* anchor;
  ProcessEntry* entry;
  int udpSocket = -1;
  int listenSocket = -1;
  MetaServerConnection* connections = nullptr;
  zev0::ListenerRest listener{"***** Meta Server accept"};
  zev0::SaidOnce refusing{};            // at the bound of connections
  zev0::SaidOnce cannotOpenMetafiles{};  // at the descriptor limit

  bool stopAsked() const { return entry->terminationFlag != 0; }
  void run();
  void accept();
  bool full() const;
  void serve(MetaServerConnection* connection);
  void answer(MetaServerConnection* connection, const std::string& metafileName);
  void endIdle();
  void drop(MetaServerConnection* connection, const char* why);
  void end();
};

// The reply in the network code in one block: the header with status 0 and the
// count and the records, or status 1 when there are none. Null without storage.
char* replyBytes(MetaServerConnection* connection, size_t* length) {
  const MetafileRecordList& records = connection->Records;
  // The 80 bytes are for the header, which needs far less: "0 \n", a count of at most 10 digits, "
  // \n" and the NUL that snprintf adds.
  size_t size = 80;
  for (const MetafileRecord* record = records.first; record != nullptr; record = record->next)
    size += record->TextLength;
  auto* reply = static_cast<char*>(ZEV0_GetStorage(static_cast<int32_t>(size)));
  if (reply == nullptr) return nullptr;
  if (records.count == 0) {
    *length = std::strlen(kNotFoundReply);
    // The terminating NUL is not copied; the length alone tells how much to send.
    std::memcpy(reply, kNotFoundReply, *length);
  } else {
    *length = static_cast<size_t>(std::snprintf(reply, 80, "%d \n%d \n", 0, records.count));
    // Records are joined by length and bring their own line feeds. The records "AB\n" and "C\n"
    // give "0 \n2 \nAB\nC\n", 11 bytes.
    for (const MetafileRecord* record = records.first; record != nullptr; record = record->next) {
      std::memcpy(reply + *length, record->Text, record->TextLength);
      *length += record->TextLength;
    }
  }
  ZEV0_ConvertDataToNetwork(reply, static_cast<int32_t>(*length));
  return reply;
}

// Each pass serves every socket found readable: a new connection and the requests of
// the connected clients alike.
void Server::run() {
  while (!stopAsked()) {
    // Read once for the whole pass, because the positions in watched depend on it: connections
    // start at index 2 when the listener is watched and at index 1 when it is not.
    const bool listening = listener.watched();
    std::vector<pollfd> watched = {{udpSocket, POLLIN, 0}};
    if (listening) watched.push_back({listenSocket, POLLIN, 0});
    const size_t firstConnection = watched.size();
    std::vector<MetaServerConnection*> polled;
    for (MetaServerConnection* connection = connections; connection != nullptr; connection = connection->next) {
      watched.push_back({connection->Socket, POLLIN, 0});
      polled.push_back(connection);
    }
    // While the listener rests, the wait is cut to what is left of the rest: with 300 ms left poll
    // waits 300 ms, with 5000 ms left it waits 1000 ms.
    int timeout = listening ? kStopLookMs : std::min(kStopLookMs, listener.restLeftMs());
    int ready = poll(watched.data(), watched.size(), timeout);
    // An interrupted wait is no failure: the pass goes on to endIdle, and the termination flag is
    // looked at again.
    if (ready < 0 && errno != EINTR) {
      TRC(TRC_ERROR, "***** Meta Server poll failed, errno %d", errno);
      return;
    }
    if (ready > 0) {
      // Any event counts, not just POLLIN, since poll also reports errors and hang-ups; the recv
      // that follows takes them up.
      if (watched[0].revents != 0) {
        // The datagram only wakes the wait.
        char datagram[256];
        recv(udpSocket, datagram, sizeof datagram, 0);
      }
      // A connection accepted here is on the list but not in polled, so it is first served in the
      // next pass.
      if (listening && watched[1].revents != 0) accept();
      // A connection dropped while served is the one in hand: the others polled stay.
      for (size_t i = 0; i < polled.size(); ++i)
        if (watched[firstConnection + i].revents != 0) serve(polled[i]);
    }
    // Has to come after the serving loop, because it may free connections that polled still points
    // to. It also sees the fresh LastHeard of those just served.
    endIdle();
  }
}

bool Server::full() const {
  size_t count = 0;
  for (const MetaServerConnection* connection = connections; connection != nullptr; connection = connection->next)
    ++count;
  return count >= ZEVP_META_CONNECTIONS_MAX;
}

// A connection beyond the bound is taken and closed at once: left in the backlog it
// would keep the listener readable.
void Server::accept() {
  sockaddr_in peer{};
  int socket = listener.accept(listenSocket, &peer);
  // No connection was taken, so there is nothing to close or log.
  if (socket < 0) return;
  if (full()) {
    // The refusal is traced when it begins rather than for each refused client, and its end is
    // traced once a connection is taken again.
    if (refusing.begins())
      TRC(TRC_ERROR, "***** Meta Server holds %zu client connections: new ones are refused until one ends",
          ZEVP_META_CONNECTIONS_MAX);
    ZEV0_CloseTheSocket(socket);
    return;
  }
  if (refusing.ends()) TRC(TRC_ERROR, "***** Meta Server takes client connections again");
  int nonBlocking = 1;
  // With a non-blocking socket, a recv that finds no data after all returns EAGAIN to serve
  // instead of holding up every other client.
  ZEV0_SetSocketIoctl(socket, FIONBIO, &nonBlocking);
  auto* connection = static_cast<MetaServerConnection*>(ZEV0_GetStorage(sizeof(MetaServerConnection)));
  if (connection == nullptr) {
    TRC(TRC_ERROR, "*** unable to obtain storage for metafile client connection, refused");
    ZEV0_CloseTheSocket(socket);
    return;
  }
  *connection = MetaServerConnection{nullptr, socket, peer, nullptr, MetafileRecordList(), nowSeconds()};
  // Walks the links rather than the connections, so an empty list needs no case of its own.
  MetaServerConnection** place = &connections;
  while (*place != nullptr) place = &(*place)->next;
  *place = connection;
  PeerTexts texts = peerTexts(peer);
  zevp::MetaServerDPlog(anchor, ZEVP_DPLOG_META_CLIENT_ACCEPTED, texts.host.c_str(), texts.address.c_str(),
                        texts.port.c_str());
}

// The connection has to be on the list, since the search for its link has no other end. It is
// freed here, so callers must not touch it afterwards.
void Server::drop(MetaServerConnection* connection, const char* why) {
  // The socket number and the peer are used before the connection is freed at the end.
  TRC(TRC_DETAIL, "%s for sock %d", why, connection->Socket);
  PeerTexts texts = peerTexts(connection->Peer);
  zevp::MetaServerDPlog(anchor, ZEVP_DPLOG_META_CLIENT_LEFT, texts.host.c_str(), texts.address.c_str(),
                        texts.port.c_str());
  MetaServerConnection** place = &connections;
  while (*place != connection) place = &(*place)->next;
  *place = connection->next;
  ZEVP_FreeMetafileRecords(&connection->Records);
  ZEV0_FreeStorage(&connection->MetafileName);
  ZEV0_CloseTheSocket(connection->Socket);
  ZEV0_FreeStorage(&connection);
}

void Server::serve(MetaServerConnection* connection) {
  char request[zevp::kMetafileRequestMax + 1];
  ssize_t received = recv(connection->Socket, request, zevp::kMetafileRequestMax, 0);
  if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  // Zero bytes mean that the client closed its side; any error other than the three above is
  // treated the same way.
  if (received <= 0) {
    drop(connection, "Client DP connection broken detected");
    return;
  }
  // Any data received counts as a sign of life, even if it does not parse as a request.
  connection->LastHeard = nowSeconds();
  ZEV0_ConvertDataToLocal(request, static_cast<int32_t>(received));
  std::string metafileName;
  // Data that is not a request gets no reply, and the connection stays open.
  if (zevp::ParseMetafileRequest(std::string(request, static_cast<size_t>(received)), &metafileName))
    answer(connection, metafileName);
}

void Server::answer(MetaServerConnection* connection, const std::string& metafileName) {
  PeerTexts texts = peerTexts(connection->Peer);
  // The peer's name goes into the DP log as it may be shown; one with control bytes is
  // refused as no file of the directory (ServesMetafile).
  const std::string shownName = zev::ShownText(metafileName);
  // Without storage the name stays null. ServesMetafile refuses a null name, so the client gets
  // the "not found" reply.
  connection->MetafileName = static_cast<char*>(ZEV0_GetStorage(static_cast<int32_t>(metafileName.size() + 1)));
  if (connection->MetafileName != nullptr) std::memcpy(connection->MetafileName, metafileName.c_str(), metafileName.size() + 1);
  zevp::MetaServerDPlog(anchor, ZEVP_DPLOG_META_REQUEST, texts.host.c_str(), shownName.c_str());
  if (!ZEVP_ConstructMetaFileRecordBuffers(anchor, connection)) {
    // "Not found" would be a wrong answer: the client takes the closed connection as
    // broken and asks again.
    if (cannotOpenMetafiles.begins())
      TRC(TRC_ERROR, "***** Meta Server cannot open metafiles for want of a descriptor: a request ends its "
                     "connection until one is free");
    drop(connection, "Metafile not opened for want of a descriptor, connection closed");
    return;
  }
  // The count has to be taken now, because ZEVP_SendMetFileReply empties the record list.
  int32_t count = connection->Records.count;
  // Records prove that a file could be opened. An empty result does not, as the name may have been
  // refused before any open was tried.
  if (count > 0 && cannotOpenMetafiles.ends()) TRC(TRC_ERROR, "***** Meta Server opens metafiles again");
  int32_t sent = ZEVP_SendMetFileReply(anchor, connection);
  if (count > 0 && sent == count)
    zevp::MetaServerDPlog(anchor, ZEVP_DPLOG_META_SENT, shownName.c_str(), std::to_string(count).c_str(),
                          texts.host.c_str());
  else
    zevp::MetaServerDPlog(anchor, ZEVP_DPLOG_META_NOT_FOUND, shownName.c_str(), texts.host.c_str());
  ZEV0_FreeStorage(&connection->MetafileName);
  // A client that does not take its reply is not waited for again.
  if (sent == 0 && count > 0) drop(connection, "Reply not taken by the client DP, connection dropped");
}

// A clock set back makes a connection's idle time count from now.
void Server::endIdle() {
  const int64_t now = nowSeconds();
  for (MetaServerConnection* connection = connections; connection != nullptr;) {
    // Read before drop can free the connection.
    MetaServerConnection* next = connection->next;
    // If the clock goes from 500 back to 100, LastHeard becomes 100 and the full idle time starts
    // again. Left at 500, it would keep the connection for 400 seconds longer.
    if (connection->LastHeard > now) connection->LastHeard = now;
    if (now - connection->LastHeard >= ZEVP_META_IDLE_SECONDS) drop(connection, "Idle client DP connection ended");
    connection = next;
  }
}

// Runs once after the loop has returned, whether a stop was asked or poll failed. The connections
// are freed directly, without the log entry that drop writes for each client.
void Server::end() {
  while (connections != nullptr) {
    MetaServerConnection* connection = connections;
    connections = connection->next;
    ZEVP_FreeMetafileRecords(&connection->Records);
    ZEV0_FreeStorage(&connection->MetafileName);
    ZEV0_CloseTheSocket(connection->Socket);
    ZEV0_FreeStorage(&connection);
  }
  anchor->metaServerListening = 0;
  ZEV0_CloseTheSocket(listenSocket);
  ZEV0_CloseTheSocket(udpSocket);
  zevp::MetaServerDPlog(anchor, ZEVP_DPLOG_META_SERVER_ENDED);
}

}  // namespace

namespace zevp {

// The wait in seconds for sending a reply. A setting of zero or less counts as unset and gives 30.
int MetafileReplyWait() {
  constexpr int kDefaultWait = 30;
  int seconds = zev0::NumberSetting("ZEVP_META_IO_WAIT", kDefaultWait);
  return seconds > 0 ? seconds : kDefaultWait;
}

bool ServesMetafile(const DPAB* anchor, const char* metafileName) {
  // A name with '&' is itself the text of an in-memory metafile, so there is no file to serve for
  // it.
  if (metafileName == nullptr || metafileName[0] == '\0' || metafileName[0] == '&') return false;
  if (zev0::HoldsControlBytes(metafileName)) return false;
  const char* directory = anchor->metafileDirectory;
  // Without a metafile directory there is nothing to compare the path with, and every name is
  // refused.
  if (directory == nullptr) return false;
  std::string path = MetafilePath(anchor, metafileName);
  size_t length = std::strlen(directory);
  return path.size() > length && path.compare(0, length, directory) == 0 && !hasClimb(path.substr(length));
}

}  // namespace zevp

// False means one thing only: no descriptor was left to open the file. A refused name, a missing
// file and a lack of storage all return true with an empty list, which becomes the "not found"
// reply.
bool ZEVP_ConstructMetaFileRecordBuffers(DPAB* anchor, MetaServerConnection* connection) {
  // Records left from an earlier request would otherwise be sent in front of the new ones.
  ZEVP_FreeMetafileRecords(&connection->Records);
  const char* name = connection->MetafileName;
  if (!zevp::ServesMetafile(anchor, name)) {
    TRC(TRC_ERROR, "*** Metafile <%s> is not one of the metafile directory, not served",
        zev::ShownText(name != nullptr ? name : "").c_str());
    return true;
  }
  int openError = 0;
  // Opened with validate 0, so that serving a client shows no validation messages about the file
  // found.
  std::FILE* file = zevp::OpenLocalMetafile(anchor, name, 0, &openError);
  if (file == nullptr) {
    if (zev0::NoDescriptorLeft(openError)) return false;
    zevp::ReportMetafileNotFound(name);
    return true;
  }
  int32_t size = ZEVP_MetaRecordSize();
  std::vector<char> line(static_cast<size_t>(size) + 1);
  while (zevp::ReadMetafileLine(file, line.data(), size) != nullptr) {
    std::string record = line.data();
    // Empty lines are neither sent nor counted: a file "A\n\nB" gives the records "A\n" and "B\n"
    // and a count of 2.
    if (record == "\n") continue;
    // The client gets its records in one stream, where the line feed marks the end of each. With a
    // size of 81, a cut line has 80 characters and becomes a record of 81.
    if (record.back() != '\n') record += '\n';  // a cut line, or the last one without its line end
    if (!ZEVP_AppendMetafileRecord(&connection->Records, record.c_str(), static_cast<uint32_t>(record.size()))) {
      TRC(TRC_ERROR, "*** unable to obtain storage for metafile record, %s not served", name);
      // A part of the metafile must not pass for the whole, so the records read so far are dropped
      // and the client is told "not found".
      ZEVP_FreeMetafileRecords(&connection->Records);
      break;
    }
  }
  std::fclose(file);
  return true;
}

// Returns the number of records sent, or 0 when the send failed or there were none; the caller
// tells these apart by the count it took before. The records are freed in either case.
int32_t ZEVP_SendMetFileReply(DPAB* anchor, MetaServerConnection* connection) {
  int32_t count = connection->Records.count;
  size_t length = 0;
  char* reply = replyBytes(connection, &length);
  int error = 0;
  bool sent;
  if (reply == nullptr) {
    TRC(TRC_ERROR, "*** unable to obtain storage for file send buffer. send aborted");
    zevp::MetaServerDPlog(anchor, ZEVP_DPLOG_META_SEND_NO_STORAGE,
                          connection->MetafileName != nullptr ? connection->MetafileName : "");
    // The conversion works in place, so the constant text is copied first.
    char notFound[sizeof kNotFoundReply];
    std::memcpy(notFound, kNotFoundReply, sizeof notFound);
    ZEV0_ConvertDataToNetwork(notFound, static_cast<int32_t>(std::strlen(notFound)));
    zevp::SendWithin(connection->Socket, notFound, std::strlen(notFound), zevp::MetafileReplyWait(), &error);
    // Even if the short reply went out, the records did not. The 0 returned makes the caller drop
    // a client whose metafile had records.
    sent = false;
  } else {
    sent = zevp::SendWithin(connection->Socket, reply, length, zevp::MetafileReplyWait(), &error);
    if (!sent) TRC(TRC_ERROR, "*** send metafile to client failed. errno %d", error);
    ZEV0_FreeStorage(&reply);
  }
  ZEVP_FreeMetafileRecords(&connection->Records);
  return sent ? count : 0;
}

int ZEVP_MetaServerSockServerRoutine(DPAB* anchor, ProcessEntry* entry) {
  Server server{anchor, entry};
  uint16_t port = htons(zevp::MetafilePort());
  sockaddr_in address{};
  // Without address reuse on the UDP socket: it marks the port as taken (ZEVP_IsMetaServerActive).
  server.udpSocket = ZEV0_OpenLocalSocket(SOCK_DGRAM, port, &address, 1);
  // The TCP socket is tried only once the UDP socket is held, so a port already marked as taken
  // leads straight to the "already running" branch.
  server.listenSocket = server.udpSocket < 0 ? -1 : ZEV0_OpenLocalSocket(SOCK_STREAM, port, &address, 0);
  bool listening = false;
  if (server.listenSocket < 0) {
    TRC(TRC_ERROR, "***** Meta Server already running. Exit *****");
    zevp::MetaServerDPlog(anchor, ZEVP_DPLOG_META_ALREADY_ACTIVE);
  } else if (listen(server.listenSocket, kListenBacklog) != 0) {
    // Saved at once, because closing the socket may change errno.
    int error = errno;
    ZEV0_CloseTheSocket(server.listenSocket);
    server.listenSocket = -1;
    zevp::MetaServerDPlog(anchor, ZEVP_DPLOG_META_LISTEN_FAILED, "TCP Socket", std::to_string(error).c_str());
  } else {
    listening = true;
  }
  // Reported after both sockets are settled and before either return, so a failed start is
  // reported as well.
  zevp::ReportMetaServerStart(entry, false);
  if (!listening) {
    // Server::end does not run on this path. The listening socket is already closed or was never
    // opened, which leaves the UDP socket to close.
    if (server.udpSocket >= 0) ZEV0_CloseTheSocket(server.udpSocket);
    return 1;
  }
  zevp::MetaServerDPlog(anchor, ZEVP_DPLOG_META_SERVER_READY);
  // Set only once the socket listens; Server::end clears it again.
  anchor->metaServerListening = 1;
  server.run();
  server.end();
  return 1;
}
