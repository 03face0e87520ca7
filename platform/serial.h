// The serial port layer: six operations on the caller's line.
//
// port_open takes the descriptor "COMn:speed,N,8,1,RB512,RTS|XON". Port n is
// the line named by MORVANTO_COMn (default /dev/ttyS(n-1)): a tty device
// (termios raw 8N1 at the speed, RTS/CTS or XON/XOFF, carrier from DCD), a pty
// (carrier: the other side still holds it open), or "fd:N", an inherited
// socket or tty (carrier: not closed or hung up). port_open_fds takes a line
// the process already holds: a descriptor handed over by the board, or its
// stdin and stdout. A port that is not open reports no carrier, holds no
// bytes and drops what is sent.
//
// What is sent is gathered and written as one reply by port_flush (the door
// flushes whenever it is about to wait, and every 4 KiB), or at the latest
// once 64 KiB are pending. On
// a telnet line (port_start_telnet) the codec of platform/telnet.h sits
// between the line and the port: the port's bytes are always plain data.
#pragma once

#include <poll.h>
#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/telnet.h"
#include "platform/unique_fd.h"

namespace mv {

// The line, closed when it goes out of scope. It stays where it was opened
// (the session's output owns it for the whole visit), so it is neither
// copied nor moved.
struct Port {
  enum class Kind { closed, tty, pty, inherited, stdio };
  Kind kind = Kind::closed;
  UniqueFd owned;                 // the descriptor the port closes (none for stdio)
  int fd = -1;                    // read side (and write side, but for stdio)
  int out_fd = -1;                // write side
  bool rts = false;               // RTS/CTS flow control, else XON/XOFF
  bool hung_up = false;           // the line was seen closed or hung up
  bool socket = false;            // sent with MSG_NOSIGNAL, hang-up seen as POLLRDHUP
  int saved_flags[2] = {-1, -1};  // file status flags of a line that is not ours, put back at close
  bool restore_mode = false;      // a terminal line whose modes are put back at close
  struct termios saved_mode = {};
  uint8_t buffer[512];  // receive buffer (plain data)
  int head = 0;
  int count = 0;
  std::string pending;  // sent, not yet written
  // Present on a telnet line (boxed: libtelnet keeps a pointer to it).
  std::unique_ptr<TelnetCodec> telnet;

  Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  ~Port();
};

// The line that serial port n is: MORVANTO_COMn's value (a device, or
// "fd:N"), else /dev/ttyS(n-1).
std::string port_device(int number);
// The setting that names it: "MORVANTO_COMn".
std::string port_setting(int number);
// The descriptor a line of "fd:N" names, N a plain number; none for any
// other text (then port_open refuses it with EINVAL).
std::optional<int> port_inherited_fd(std::string_view device);

// An error names the setting (MORVANTO_COMn) and the line it gave.
[[nodiscard]] Result<> port_open(Port& port, std::string_view descriptor);
// A line the process holds: in_fd read, out_fd written (the same descriptor
// but for stdin/stdout). Stdin and stdout are never closed by the port; the
// mode of a descriptor shared with the board is put back at close. False
// when a descriptor is not open.
[[nodiscard]] Result<> port_open_fds(Port& port, int in_fd, int out_fd);
// The line speaks telnet from now on; the server's opening is queued.
// TCP_NODELAY is set on a TCP socket line whatever it speaks.
[[nodiscard]] bool port_start_telnet(Port& port);
bool port_is_telnet(const Port& port);
int port_waiting(Port& port);
int port_take_byte(Port& port);
// Queues the text; written by port_flush, or at once when 64 KiB are pending.
void port_send(Port& port, std::string_view text);
// Writes what is pending as one write (more only when the line takes less);
// gives up on the rest after about five seconds without progress.
void port_flush(Port& port);
bool port_carrier(Port& port);
// Flushes what is pending, then closes.
void port_close(Port& port);
// The descriptors a wait for the line polls, with the events that show a
// byte or a lost carrier (a hang-up, a closed socket or pipe); how many
// (at most 2) were put in fds. None for a port that is closed or hung up.
int port_poll_set(const Port& port, struct pollfd* fds);
// Whether a lost carrier shows on port_poll_set by itself. True but for a
// tty with modem control off (CLOCAL): there the kernel neither hangs the
// line up nor signals when DCD drops, and only port_carrier's TIOCMGET sees
// it. On a tty with modem control on (as port_open sets it), DCD loss hangs
// the line up and poll(2) wakes with POLLHUP.
bool port_carrier_wakes(const Port& port);
// The line's descriptor, for poll(2) and for the protocol driver (-1 when closed).
int port_fd(const Port& port);
int port_out_fd(const Port& port);
// What the protocol driver is told the line is: "telnet", "raw" or "tty".
const char* port_line_kind(const Port& port);
// The port works non-blocking; a child given the line as stdin/stdout (the
// protocol driver) shares that mode, so run_program_on_line switches it to
// blocking around the child and back afterwards. A line whose mode cannot be
// set is of no more use: false, and it counts as hung up from then on, so
// the carrier guard ends the visit.
[[nodiscard]] bool port_set_blocking(Port& port, bool blocking);

}  // namespace mv
