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
  std::string receive(int waitMs);
  // send, then the first reply that is not the interim one ("99 ").
  std::string exchange(unsigned short port, const std::string& command, int waitMs);

 private:
  int socket_;
  in_addr console_{};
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
