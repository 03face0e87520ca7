// The line's modes and the driver's writes on it outside the pump. All
// functions here work on descriptors 0 and 1, which are the caller's line.
#include "tools/mvdriver/line.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"

namespace mv::driver {

namespace {

constexpr int discard_limit_ms = 2000;
constexpr int discard_quiet_ms = 250;
constexpr int send_patience_ms = 1000;

bool same_mode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Says what failed on the line, with errno's reason; false.
bool line_failed(const char* what) {
  std::fprintf(stderr, "mvdriver: %s: %s\n", what, std::strerror(errno));
  return false;
}

}  // namespace

bool line_setup(LineMode& mode, bool keep_xon, bool shared) {
  if (tcgetattr(0, &mode.saved) == 0) {
    mode.is_tty = true;
    struct termios t = mode.saved;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
    if (!keep_xon) t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= static_cast<tcflag_t>(CS8);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &t) != 0) return line_failed("cannot make the line transparent");
    // As the tty took it, bits it lacks dropped.
    if (tcgetattr(0, &mode.applied) != 0) mode.applied = t;
  }
  mode.flags0 = fcntl(0, F_GETFL);
  mode.flags1 = fcntl(1, F_GETFL);
  auto wanted = [shared](int flags) { return shared ? flags & ~O_NONBLOCK : flags | O_NONBLOCK; };
  if ((mode.flags0 >= 0 && fcntl(0, F_SETFL, wanted(mode.flags0)) != 0) ||
      (mode.flags1 >= 0 && fcntl(1, F_SETFL, wanted(mode.flags1)) != 0))
    return line_failed(shared ? "cannot make the line blocking"
                              : "cannot make the line non-blocking");
  return true;
}

// On a pty, lrzsz run on the other end sets its modes on the one tty both
// ends share: IXON there swallows the XON/XOFF bytes of X- and Y-Modem data,
// and any input processing makes the kernel handle every byte one by one,
// which slows a fast line to less than half its speed.
void line_keep(const LineMode& mode) {
  struct termios now;
  if (!mode.is_tty || tcgetattr(0, &now) != 0 || same_mode(now, mode.applied)) return;
  tcsetattr(0, TCSANOW, &mode.applied);
}

void line_restore(const LineMode& mode) {
  // Each side in turn, whatever became of the other.
  const bool flags0_back = mode.flags0 < 0 || fcntl(0, F_SETFL, mode.flags0) == 0;
  const bool flags1_back = mode.flags1 < 0 || fcntl(1, F_SETFL, mode.flags1) == 0;
  if (!flags0_back || !flags1_back) line_failed("cannot give the line its flags back");
  if (!mode.is_tty) return;
  // TCSADRAIN: a real port sends what it holds first; nothing is discarded.
  // A stop signal cuts the wait short, and the modes come back at once.
  if (tcsetattr(0, TCSADRAIN, &mode.saved) == 0) return;
  if (errno != EINTR || tcsetattr(0, TCSANOW, &mode.saved) != 0)
    line_failed("cannot give the line its modes back");
}

void line_send_now(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      struct pollfd p = {1, POLLOUT, 0};
      if (poll(&p, 1, send_patience_ms) <= 0) return;
    } else {
      return;
    }
  }
}

// Leftover protocol bytes (cancel strings, a late "OO") must not reach the
// door's next prompt.
void line_discard_input() {
  char buf[4096];
  const int64_t start = monotonic_ms();
  while (monotonic_ms() - start < discard_limit_ms) {
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, discard_quiet_ms) <= 0) return;
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) return;
  }
}

// lrzsz's own ten CANs and ten backspaces, after a ZPAD ("*"): a ZModem
// sender that is skipping line noise for an unexpected header (lrzsz's sz
// does after a second ZRINIT) reads past everything but a ZPAD, and takes
// the CANs after one for the receiver's cancel. X- and Y-Modem programs pass
// over the "*" as noise.
void line_cancel() {
  static const char cancel[] = "*\x18\x18\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b\b\b";
  ssize_t ignored = write(1, cancel, sizeof cancel - 1);
  (void)ignored;
}

}  // namespace mv::driver
