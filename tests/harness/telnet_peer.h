// The caller's side of a socket line in tests: loopback TCP as a board gets
// it, a telnet client's codec written apart from the door's (so that neither
// can hide a fault of the other), a caller that reads the door through it
// onto a libvterm screen, and a relay that puts the codec between the socket
// and a plain descriptor for lrzsz.
#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "harness/harness.h"

namespace mvtest {

// A listening socket on 127.0.0.1 at a free port.
class Listener {
 public:
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  int port() const { return port_; }
  // The next connection, or -1 after the timeout. The descriptor is
  // inheritable (no close-on-exec): it is meant for the door, as the board's.
  int accept_one(Millis timeout = 10s);

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A connected loopback pair: `board` (inheritable, for the door) and `caller`.
struct TcpPair {
  int board = -1;
  int caller = -1;
};
TcpPair tcp_pair();

// A telnet client's codec: agrees to the server's ECHO, SGA and BINARY and
// to its own SGA and BINARY, refuses the rest, and answers a request only
// when it changes an option, so that it can never loop. Asked to, it also
// reports a window size (NAWS) and accepts a character set the server's
// CHARSET REQUEST offers.
struct TelnetPeer {
  std::array<bool, 256> ours{};    // options we WILL
  std::array<bool, 256> theirs{};  // options the server WILLs
  int state = 0;                   // the decoder's place in a command
  int verb = 0;
  std::string commands;              // every negotiation received, in order
  int naws_cols = 0, naws_rows = 0;  // nonzero: NAWS is agreed to and this size reported
  std::string charset;               // nonempty: CHARSET is agreed to and this name accepted
  std::string sub;                   // the subnegotiation being read
  std::string charset_requests;      // every CHARSET REQUEST's list, one per line

  // Data out of bytes from the server; answers appended to `answers`.
  std::string decode(std::string_view bytes, std::string& answers);
  // A whole subnegotiation from the server (`sub`): a CHARSET REQUEST is
  // answered ACCEPTED when it lists `charset`, else REJECTED.
  void answer_subnegotiation(std::string& answers);
  static std::string encode(std::string_view data);  // 255 doubled
};

// The door's bytes read on a descriptor the test holds, through a telnet
// codec when asked: a screen, the data seen and typing.
class Caller {
 public:
  Caller(int fd, bool telnet, TermKind term = {});
  ~Caller();
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;
  int fd() const { return fd_; }
  void type(std::string_view data);  // encoded when telnet
  void type_raw(std::string_view bytes);
  bool wait_for(std::string_view utf8, Millis timeout = 10s);
  bool wait_until(const std::function<bool()>& done, Millis timeout = 10s);
  // Reads until the door closes its end; false after the timeout.
  bool wait_closed(Millis timeout = 10s);
  const std::string& data() const { return data_; }  // decoded
  const std::string& wire() const { return wire_; }  // as received
  Screen& screen() { return screen_; }
  TelnetPeer& peer() { return peer_; }
  // Data a protocol program took off the line that belongs to the screen.
  void seen(std::string_view data);
  void close();

 private:
  void pump(int timeout_ms);
  void show(std::string_view data);
  int fd_;
  bool telnet_;
  TermKind term_;
  bool closed_ = false;
  TelnetPeer peer_;
  std::string data_, wire_;
  Screen screen_;
};

// Writes unit on fd over and over until total bytes (whole units) have
// gone, reading back all the other side sends meanwhile and after, until
// consumed() says it has taken everything (or the timeout); returns what
// came back.
std::string flood(int fd, std::string_view unit, size_t total,
                  const std::function<bool()>& consumed, Millis timeout = 120s);

// Pumps between a telnet socket and a plain descriptor (a socketpair end
// given to lrzsz) on a thread of its own, the codec in between; either side
// closing closes the other.
class TelnetRelay {
 public:
  explicit TelnetRelay(int socket_fd);
  ~TelnetRelay();
  TelnetRelay(const TelnetRelay&) = delete;
  TelnetRelay& operator=(const TelnetRelay&) = delete;
  int plain_fd() const { return plain_; }  // the test's end
  // Every negotiation the server sent so far (IAC verb option triples).
  std::string commands() const;
  void stop();

 private:
  void run();
  int socket_;
  int plain_ = -1;
  int inner_ = -1;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  TelnetPeer peer_;
  std::thread thread_;
};

}  // namespace mvtest
