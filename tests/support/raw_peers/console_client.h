// A raw client of a data provider's console, on loopback unless told otherwise: it
// writes command datagrams in the network code and reads the replies back into the
// local code, with the utility library's code tables and nothing of the engine.
#pragma once

#include <netinet/in.h>

#include <string>

class ConsoleClient {
 public:
  // A UDP socket on a port of its own at ownAddress, for a console that listens at
  // consoleAddress (both IPv4 texts): a client of another host sends from its address.
  explicit ConsoleClient(const std::string& ownAddress = "127.0.0.1", const std::string& consoleAddress = "127.0.0.1");
  ~ConsoleClient();
  ConsoleClient(const ConsoleClient&) = delete;
  ConsoleClient& operator=(const ConsoleClient&) = delete;

  // The command text, converted to the network code, to the console port.
  bool send(unsigned short port, const std::string& command);
  // Bytes as they are.
  bool sendRaw(unsigned short port, const std::string& bytes);
  // The next reply datagram in the local code; empty when none came within the time.
  // A reply comes from the console port the last command went to: a datagram from any
  // other port is another console's late reply to a client that had this client's port
  // before, and is dropped.
  std::string receive(int waitMs);
  // send, then the first reply that is not the interim one ("99 ").
  std::string exchange(unsigned short port, const std::string& command, int waitMs);
  // Replies to commands sent to commandPort come from replyPort: an ASFS data provider
  // answers on its API port from its own console port.
  void takeRepliesFrom(unsigned short replyPort, unsigned short commandPort);

 private:
  int socket_;
  in_addr console_{};
  unsigned short replyPort_ = 0;  // network byte order; of the last command sent
  // Set by takeRepliesFrom: the port whose commands are answered from another.
  unsigned short commandPort_ = 0;
  unsigned short otherReplyPort_ = 0;
};

// GETPORT's reply once a console answers it with status 0 (a console serves once its
// data provider's start is done, and a link just made passes datagrams), within the
// time; else the last reply. Each try has a client of its own, so that a late reply to
// one try is not taken for another's; the clients send from ownAddress (empty: the
// console's address).
std::string AwaitConsole(unsigned short port, int waitMs, const std::string& consoleAddress = "127.0.0.1",
                         const std::string& ownAddress = "");

// What a console of the given data provider type answers GETPORT with when it serves
// at port: status 0, the type and the port.
std::string GetPortReply(int type, unsigned short port);
