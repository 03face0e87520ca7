// The serial port layer: six operations on the caller's line.
//
// port_open takes the descriptor "COMn:speed,N,8,1,RB512,RTS|XON". Port n is
// the line named by MORVANTO_COMn (default /dev/ttyS(n-1)): a tty device
// (termios raw 8N1 at the speed, RTS/CTS or XON/XOFF, carrier from DCD), a pty
// (carrier: the other side still holds it open), or "fd:N", an inherited
// socket or tty (carrier: not closed or hung up). A port that is not open
// reports no carrier, holds no bytes and drops what is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

// Move-only owner of the line: closed when it goes out of scope.
struct Port {
  enum class Kind { closed, tty, pty, inherited };
  Kind kind = Kind::closed;
  int fd = -1;
  bool rts = false;       // RTS/CTS flow control, else XON/XOFF
  bool hung_up = false;   // the line was seen closed or hung up
  bool socket = false;    // sent with MSG_NOSIGNAL, hang-up seen as POLLRDHUP
  uint8_t buffer[512];    // receive buffer
  int head = 0;
  int count = 0;

  Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  Port(Port&& other) noexcept;
  Port& operator=(Port&& other) noexcept;
  ~Port();
};

[[nodiscard]] bool port_open(Port& port, std::string_view descriptor);
int port_waiting(Port& port);
int port_take_byte(Port& port);
// Sends the whole text; gives up on the rest after about five seconds without progress.
void port_send(Port& port, std::string_view text);
bool port_carrier(Port& port);
void port_close(Port& port);
// The line's descriptor, for poll(2) and for the protocol driver (-1 when closed).
int port_fd(const Port& port);
// The port works non-blocking; a child given the line as stdin/stdout (the
// protocol driver) shares that mode, so it is switched to blocking around the
// child and back afterwards.
void port_set_blocking(Port& port, bool blocking);

}  // namespace mv
