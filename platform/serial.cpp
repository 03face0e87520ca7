// The serial port layer on Linux: a tty device, a pty slave, an inherited
// descriptor or stdin/stdout, always non-blocking. Received bytes are topped
// up into the 512-byte buffer by short reads whenever the door asks what is
// waiting; the kernel keeps whatever does not fit. What is sent waits in
// `pending` until the door flushes it as one write. Writing never blocks the
// door for more than about five seconds without progress, and a closed line
// (socket, pipe or pty) only ever shows up as lost carrier, never as a signal.
// On a telnet line reads go through the decoder before they reach the buffer
// (decoded data is never longer than what was read) and every send through
// the encoder.
#include "platform/serial.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "platform/clock.h"

namespace mv {

namespace {

constexpr int buffer_size = sizeof(Port::buffer);
// Pending output is written once this much has gathered, whoever sends: the
// door's output path flushes sooner, at 4 KiB.
constexpr size_t flush_threshold = size_t{64} * 1024;
// The telnet codec's answers join pending only while it holds no more than
// this: a caller who never stops asking (a flood of requests the codec
// refuses) loses the answers past it rather than the door growing.
constexpr size_t answer_limit = flush_threshold;
// The most one top_up reads: commands that carry no data never fill the
// buffer, and a flood of them must not keep the door from its guards.
constexpr size_t top_up_budget = size_t{64} * 1024;
// About 90 BIOS timer ticks: how long a send may go without progress.
// MORVANTO_SEND_PATIENCE_MS shortens it, for tests of a stalled line.
int64_t send_patience_ms() {
  const char* setting = std::getenv("MORVANTO_SEND_PATIENCE_MS");
  long ms = setting && *setting ? std::strtol(setting, nullptr, 10) : 0;
  return ms > 0 && ms < 5000 ? ms : 5000;
}

struct Speed {
  long bps;
  speed_t code;
};

constexpr Speed standard_speeds[] = {
    {50, B50},         {75, B75},         {110, B110},        {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},        {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},      {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},  {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

speed_t nearest_speed(long bps) {
  const Speed* best = &standard_speeds[0];
  for (const Speed& s : standard_speeds) {
    if (std::labs(s.bps - bps) < std::labs(best->bps - bps)) best = &s;
  }
  return best->code;
}

// Leading decimal digits of text as a number (saturated), and how many there were.
long leading_number(std::string_view text, size_t* used = nullptr) {
  long value = 0;
  size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < 100000000) value = value * 10 + (text[i] - '0');
  }
  if (used) *used = i;
  return value;
}

struct Descriptor {
  int number = 0;
  long speed = 0;
  bool rts = false;
};

// "COMn:speed,N,8,1,RB512,RTS|XON". Only the port number, the speed and the
// flow-control word mean anything on this host; the rest is fixed 8N1.
bool parse_descriptor(std::string_view text, Descriptor& out) {
  if (text.substr(0, 3) != "COM") return false;
  text.remove_prefix(3);
  size_t used = 0;
  out.number = static_cast<int>(leading_number(text, &used));
  if (used == 0 || out.number < 1) return false;
  text.remove_prefix(used);
  if (!text.empty() && text[0] == ':') {
    text.remove_prefix(1);
    out.speed = leading_number(text);
  }
  size_t comma = text.rfind(',');
  std::string_view flow = comma == std::string_view::npos ? text : text.substr(comma + 1);
  out.rts = flow == "RTS";
  return true;
}

bool is_pty_slave(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;  // Unix98 pty slaves
}

// Raw 8N1 with the chosen flow control; modem control on, so DCD counts.
void configure_line(int fd, long speed, bool rts) {
  struct termios tio;
  if (tcgetattr(fd, &tio) != 0) return;
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CLOCAL | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD;
  tio.c_iflag &= ~tcflag_t{IXON | IXOFF | IXANY};
  if (rts) {
    tio.c_cflag |= CRTSCTS;
  } else {
    tio.c_iflag |= IXON | IXOFF;
  }
  // VMIN 1: with O_NONBLOCK an empty line reads as EAGAIN; with VMIN 0 it
  // would read as 0, which is indistinguishable from a hang-up.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (speed > 0) {
    cfsetispeed(&tio, nearest_speed(speed));
    cfsetospeed(&tio, nearest_speed(speed));
  }
  tcsetattr(fd, TCSANOW, &tio);
}

bool set_nonblocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return wanted == flags || fcntl(fd, F_SETFL, wanted) == 0;
}

bool is_socket(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Errors after which the line is gone for good.
bool line_gone(int err) {
  return err == EPIPE || err == EIO || err == ECONNRESET || err == ENOTCONN || err == EBADF ||
         err == ENXIO || err == ESHUTDOWN || err == ETIMEDOUT;
}

// Telnet: the bytes just read at the buffer's tail are replaced by the data
// they carry; the codec's answers join what is pending, all of this read's
// or none (answer_limit).
ssize_t decode_in_place(Port& port, int tail, ssize_t n) {
  std::string data;
  const size_t pending = port.pending.size();
  telnet_decode(
      *port.telnet,
      std::string_view(reinterpret_cast<char*>(port.buffer + tail), static_cast<size_t>(n)), data,
      port.pending);
  if (port.pending.size() > answer_limit) port.pending.resize(pending);
  size_t kept = std::min(data.size(), static_cast<size_t>(n));
  std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(kept), port.buffer + tail);
  return static_cast<ssize_t>(kept);
}

// Reads what fits into the buffer without waiting, top_up_budget at most.
void top_up(Port& port) {
  if (port.fd < 0 || port.hung_up) return;
  size_t budget = top_up_budget;
  while (port.count < buffer_size && budget > 0) {
    if (port.count == 0) port.head = 0;
    int tail = (port.head + port.count) % buffer_size;
    int room = tail >= port.head ? buffer_size - tail : port.head - tail;
    ssize_t n = read(port.fd, port.buffer + tail, static_cast<size_t>(room));
    if (n > 0) {
      budget -= std::min(budget, static_cast<size_t>(n));
      ssize_t got = port.telnet ? decode_in_place(port, tail, n) : n;
      port.count += static_cast<int>(got);
      if (n < room) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    port.hung_up = true;  // end of file, or the other side is gone (EIO on a pty)
    return;
  }
}

}  // namespace

Port::~Port() {
  port_close(*this);
}

namespace {

// Whole replies on a TCP line: no waiting for the previous segment's ACK.
void set_no_delay(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // fails harmlessly off TCP
}

void start_port(Port& port, Port::Kind kind, int in_fd, int out_fd) {
  port.kind = kind;
  if (kind != Port::Kind::stdio) port.owned.reset(in_fd);
  port.fd = in_fd;
  port.out_fd = out_fd;
  port.hung_up = false;
  port.socket = is_socket(out_fd);
  port.head = 0;
  port.count = 0;
  port.pending.clear();
  port.telnet.reset();
  if (port.socket) set_no_delay(out_fd);
}

}  // namespace

std::string port_setting(int number) {
  return "MORVANTO_COM" + std::to_string(number);
}

std::string port_device(int number) {
  const char* setting = std::getenv(port_setting(number).c_str());
  return setting && *setting ? setting : "/dev/ttyS" + std::to_string(number - 1);
}

std::optional<int> port_inherited_fd(std::string_view device) {
  if (device.rfind("fd:", 0) != 0) return std::nullopt;
  size_t used = 0;
  const long n = leading_number(device.substr(3), &used);
  if (used == 0 || used != device.size() - 3 || n > 1000000) return std::nullopt;
  return static_cast<int>(n);
}

Result<> port_open(Port& port, std::string_view descriptor) {
  using Step = DataError::Step;
  port_close(port);
  Descriptor d;
  if (!parse_descriptor(descriptor, d))
    return DataError{Step::open, std::string(descriptor), "", EINVAL};

  const std::string name = port_setting(d.number);
  const std::string line = port_device(d.number);

  const auto failed = [&](int error) { return DataError{Step::open, name, line, error}; };
  int fd = -1;
  Port::Kind kind = Port::Kind::inherited;
  if (line.rfind("fd:", 0) == 0) {
    const std::optional<int> inherited = port_inherited_fd(line);
    if (!inherited) return failed(EINVAL);
    fd = *inherited;
    if (fcntl(fd, F_GETFD) < 0 || !set_nonblocking(fd, true)) return failed(errno);
  } else {
    fd = open(line.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(errno);
    if (isatty(fd)) {
      kind = is_pty_slave(fd) ? Port::Kind::pty : Port::Kind::tty;
      configure_line(fd, d.speed, d.rts);
    }
  }
  start_port(port, kind, fd, fd);
  port.rts = d.rts;
  return {};
}

Result<> port_open_fds(Port& port, int in_fd, int out_fd) {
  port_close(port);
  const auto failed = [&](int error) {
    const std::string name = "descriptor " + std::to_string(in_fd);
    return DataError{DataError::Step::open, name, name, error};
  };
  int flags[2] = {fcntl(in_fd, F_GETFL), fcntl(out_fd, F_GETFL)};
  if (flags[0] < 0 || flags[1] < 0) return failed(errno);
  // Non-blocking on an open file description the board shares with us; the
  // flags it had go back at close.
  if (!set_nonblocking(in_fd, true) || !set_nonblocking(out_fd, true)) {
    const int error = errno;
    fcntl(in_fd, F_SETFL, flags[0]);
    return failed(error);
  }
  bool stdio = in_fd == STDIN_FILENO && out_fd == STDOUT_FILENO;
  Port::Kind kind = stdio ? Port::Kind::stdio : Port::Kind::inherited;
  if (!stdio && isatty(in_fd)) kind = is_pty_slave(in_fd) ? Port::Kind::pty : Port::Kind::tty;
  start_port(port, kind, in_fd, out_fd);
  port.saved_flags[0] = flags[0];
  port.saved_flags[1] = flags[1];
  // The caller's terminal as the board left it would echo and edit lines itself.
  struct termios mode;
  if (tcgetattr(in_fd, &mode) == 0) {
    port.saved_mode = mode;
    port.restore_mode = true;
    speed_t in_speed = cfgetispeed(&mode), out_speed = cfgetospeed(&mode);
    cfmakeraw(&mode);
    cfsetispeed(&mode, in_speed);
    cfsetospeed(&mode, out_speed);
    mode.c_cc[VMIN] = 1;  // with O_NONBLOCK: EAGAIN when empty, 0 only at a hang-up
    mode.c_cc[VTIME] = 0;
    tcsetattr(in_fd, TCSANOW, &mode);
  }
  return {};
}

bool port_start_telnet(Port& port) {
  if (port.fd < 0) return false;
  auto codec = std::make_unique<TelnetCodec>();
  if (!telnet_open(*codec, true)) return false;
  telnet_offer_server_modes(*codec, port.pending);
  port.telnet = std::move(codec);
  return true;
}

bool port_is_telnet(const Port& port) {
  return port.telnet != nullptr;
}

int port_waiting(Port& port) {
  top_up(port);
  return port.count;
}

int port_take_byte(Port& port) {
  if (port.count == 0) top_up(port);
  if (port.count == 0) return -1;
  int byte = port.buffer[port.head];
  port.head = (port.head + 1) % buffer_size;
  --port.count;
  return byte;
}

void port_send(Port& port, std::string_view text) {
  if (port.fd < 0 || port.hung_up) return;
  if (port.telnet)
    telnet_encode(*port.telnet, text, port.pending);
  else
    port.pending.append(text);
  if (port.pending.size() >= flush_threshold) port_flush(port);
}

void port_flush(Port& port) {
  if (port.pending.empty()) return;
  if (port.out_fd < 0 || port.hung_up) {
    port.pending.clear();
    return;
  }
  const char* data = port.pending.data();
  size_t left = port.pending.size();
  const int64_t patience = send_patience_ms();
  int64_t deadline = monotonic_ms() + patience;
  int fd = port.out_fd;
  while (left > 0) {
    ssize_t n = port.socket ? send(fd, data, left, MSG_NOSIGNAL) : write(fd, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<size_t>(n);
      deadline = monotonic_ms() + patience;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (line_gone(errno)) port.hung_up = true;
      break;
    }
    const int64_t wait = deadline - monotonic_ms();
    if (wait <= 0) break;  // no progress for too long: the rest is dropped
    struct pollfd pfd = {fd, POLLOUT, 0};
    int r = poll(&pfd, 1, static_cast<int>(wait) + 1);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && !(pfd.revents & POLLOUT) && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      port.hung_up = true;
      break;
    }
  }
  port.pending.clear();
}

bool port_carrier(Port& port) {
  if (port.fd < 0 || port.hung_up) return false;
  struct pollfd pfd[2] = {
      {port.fd, static_cast<short>(POLLIN | (port.socket ? POLLRDHUP : 0)), 0},
      {port.out_fd, 0, 0},  // a pipe whose reader is gone shows POLLERR
  };
  nfds_t n = port.out_fd != port.fd ? 2 : 1;
  if (poll(pfd, n, 0) > 0) {
    bool gone = pfd[0].revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP);
    if (n == 2) gone = gone || (pfd[1].revents & (POLLHUP | POLLERR | POLLNVAL));
    if (gone) {
      port.hung_up = true;
      return false;
    }
  }
  if (port.kind == Port::Kind::tty) {
    int status = 0;
    if (ioctl(port.fd, TIOCMGET, &status) == 0) return (status & TIOCM_CAR) != 0;
  }
  return true;
}

void port_close(Port& port) {
  if (port.fd < 0) return;
  port_flush(port);
  if (port.kind == Port::Kind::tty && !port.hung_up) {
    // close(2) on a tty waits for the output to drain, for up to 30 seconds
    // and more with flow control held; let it drain while it makes progress,
    // then drop the rest.
    const int64_t patience = send_patience_ms();
    int64_t deadline = monotonic_ms() + patience;
    int last = -1;
    for (;;) {
      int queued = 0;
      if (ioctl(port.fd, TIOCOUTQ, &queued) != 0 || queued == 0) break;
      if (last < 0 || queued < last) deadline = monotonic_ms() + patience;
      last = queued;
      if (monotonic_ms() >= deadline) {
        tcflush(port.fd, TCOFLUSH);
        break;
      }
      poll(nullptr, 0, 10);
    }
  }
  if (port.restore_mode && !port.hung_up) tcsetattr(port.fd, TCSANOW, &port.saved_mode);
  port.restore_mode = false;
  if (port.saved_flags[0] >= 0) fcntl(port.fd, F_SETFL, port.saved_flags[0]);
  if (port.saved_flags[1] >= 0 && port.out_fd != port.fd)
    fcntl(port.out_fd, F_SETFL, port.saved_flags[1]);
  port.owned.reset();
  port.kind = Port::Kind::closed;
  port.fd = port.out_fd = -1;
  port.saved_flags[0] = port.saved_flags[1] = -1;
  port.hung_up = false;
  port.socket = false;
  port.head = 0;
  port.count = 0;
  port.pending.clear();
  port.telnet.reset();
}

int port_poll_set(const Port& port, struct pollfd* fds) {
  if (port.fd < 0 || port.hung_up) return 0;
  fds[0] = {port.fd, static_cast<short>(POLLIN | (port.socket ? POLLRDHUP : 0)), 0};
  if (port.out_fd == port.fd || port.out_fd < 0) return 1;
  fds[1] = {port.out_fd, 0, 0};  // a pipe whose reader is gone shows POLLERR
  return 2;
}

bool port_carrier_wakes(const Port& port) {
  if (port.kind != Port::Kind::tty || port.fd < 0 || port.hung_up) return true;
  struct termios mode;
  return tcgetattr(port.fd, &mode) == 0 && (mode.c_cflag & CLOCAL) == 0;
}

int port_fd(const Port& port) {
  return port.fd;
}

int port_out_fd(const Port& port) {
  return port.out_fd;
}

const char* port_line_kind(const Port& port) {
  if (port.telnet) return "telnet";
  return port.kind == Port::Kind::tty || port.kind == Port::Kind::pty ? "tty" : "raw";
}

bool port_set_blocking(Port& port, bool blocking) {
  bool ok = port.fd < 0 || set_nonblocking(port.fd, !blocking);
  if (port.out_fd >= 0 && port.out_fd != port.fd)
    ok = set_nonblocking(port.out_fd, !blocking) && ok;
  if (!ok) port.hung_up = true;
  return ok;
}

}  // namespace mv
