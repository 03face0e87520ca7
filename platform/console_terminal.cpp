// The console on the host terminal: raw mode while attached, frames from
// render_frame written whole, and the terminal put back however the program
// ends (console_detach, exit, or a fatal signal).
//
// The signal handlers can reach no Console, so the terminal to restore is
// kept in the one static below, filled before the handlers can look at it;
// a SIGWINCH only notes that the terminal changed its size.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"

namespace mv {

namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int fatal_count = sizeof fatal_signals / sizeof fatal_signals[0];

struct Restore {
  volatile sig_atomic_t fd = -1;    // the attached terminal; -1: nothing to restore
  volatile sig_atomic_t drawn = 0;  // something was drawn: the screen needs putting back
  struct termios mode = {};
  char bytes[64] = {};  // what puts the screen back: pen, cursor, wrap, position
  size_t size = 0;
  bool hooks_installed = false;
  struct sigaction previous[fatal_count] = {};
};

Restore restore;

// Set by SIGWINCH, taken by the next refresh.
volatile sig_atomic_t resized = 0;

// A terminal that is not the controlling one gets no SIGWINCH: its size is
// asked at a refresh this long after it was last asked.
constexpr int64_t size_check_ms = 500;

void on_resize(int) {
  resized = 1;
}

// Async-signal-safe: write(2) and tcsetattr(3) only.
void restore_terminal() {
  int fd = restore.fd;
  if (fd < 0) return;
  restore.fd = -1;
  size_t done = restore.drawn ? 0 : restore.size;
  while (done < restore.size) {
    ssize_t n = write(fd, restore.bytes + done, restore.size - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  tcsetattr(fd, TCSANOW, &restore.mode);
}

// Restores, then lets the signal take its course as it would have without
// us: the previous disposition (normally the default action) and a re-raise,
// delivered when the handler returns.
void on_fatal_signal(int sig) {
  int saved_errno = errno;
  restore_terminal();
  for (int i = 0; i < fatal_count; ++i) {
    if (fatal_signals[i] == sig) sigaction(sig, &restore.previous[i], nullptr);
  }
  raise(sig);
  errno = saved_errno;
}

void install_hooks() {
  if (restore.hooks_installed) return;
  restore.hooks_installed = true;
  std::atexit(restore_terminal);
  struct sigaction action = {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int i = 0; i < fatal_count; ++i) sigaction(fatal_signals[i], &action, &restore.previous[i]);
  // Not restarted where that matters: a poll(2) returns, and the program
  // refreshes on its way back to the wait.
  struct sigaction winch = {};
  winch.sa_handler = on_resize;
  sigemptyset(&winch.sa_mask);
  winch.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &winch, nullptr);
}

// The terminal's size; 25 x 80 when it gives none.
void ask_size(Console& console, int64_t now) {
  struct winsize ws = {};
  bool known = ioctl(console.term_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0;
  console.term_rows = known ? ws.ws_row : console_rows;
  console.term_cols = known ? ws.ws_col : console_cols;
  console.size_checked_ms = now;
}

// After a SIGWINCH, or when the size asked now differs from the one drawn
// for, everything is drawn again: the terminal may have moved or cut what
// it showed.
void follow_size(Console& console) {
  const int64_t now = monotonic_ms();
  const bool signalled = resized != 0;
  if (!signalled && now - console.size_checked_ms < size_check_ms) return;
  resized = 0;
  const int rows = console.term_rows, cols = console.term_cols;
  ask_size(console, now);
  if (signalled || rows != console.term_rows || cols != console.term_cols)
    console.shown_valid = false;
}

void set_restore_bytes(CursorStyle style) {
  const char* shape = style == CursorStyle::decscusr        ? "\x1b[0 q"
                      : style == CursorStyle::linux_console ? "\x1b[?0c"
                                                            : "";
  std::string s = std::string("\x1b[0m\x1b[?25h\x1b[?7h") + shape + "\x1b[25;1H\r\n";
  std::memcpy(restore.bytes, s.data(), s.size());
  restore.size = s.size();
}

CursorStyle cursor_style_for_terminal() {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return CursorStyle::none;
  if (std::strncmp(term, "linux", 5) == 0) return CursorStyle::linux_console;
  // The plain VT terminals know no cursor shapes; the rest speak DECSCUSR.
  if (std::strncmp(term, "vt", 2) == 0) return CursorStyle::none;
  return CursorStyle::decscusr;
}

enum class WriteResult { done, stalled, lost };

// Writes everything, across partial writes and interruptions. A descriptor
// that another part of the program made non-blocking is waited for, but not
// forever.
WriteResult write_all(int fd, const char* data, size_t size) {
  int waits = 0;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      waits = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (++waits > 5) return WriteResult::stalled;
      struct pollfd p = {fd, POLLOUT, 0};
      poll(&p, 1, 1000);
      continue;
    }
    return WriteResult::lost;
  }
  return WriteResult::done;
}

}  // namespace

Console::~Console() {
  console_detach(*this);
}

bool console_attach(Console& console, int fd) {
  if (console.attached) {
    if (console.term_fd == fd) return true;
    console_detach(console);
  }
  struct termios saved;
  if (fd < 0 || !isatty(fd) || tcgetattr(fd, &saved) != 0) return false;

  struct termios raw = saved;
  // cfmakeraw for input and line discipline; output processing is kept, so
  // that a message written to stderr meanwhile still ends its lines.
  raw.c_iflag &= ~tcflag_t{IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON};
  raw.c_lflag &= ~tcflag_t{ECHO | ECHONL | ICANON | ISIG | IEXTEN};
  raw.c_cflag &= ~tcflag_t{CSIZE | PARENB};
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;

  console.cursor_style = cursor_style_for_terminal();
  restore.fd = -1;
  restore.drawn = 0;
  restore.mode = saved;
  set_restore_bytes(console.cursor_style);
  install_hooks();
  restore.fd = fd;  // from here on, every way out restores
  if (tcsetattr(fd, TCSANOW, &raw) != 0) {
    restore.fd = -1;
    return false;
  }
  console.saved_mode = saved;
  console.term_fd = fd;
  console.attached = true;
  console.shown_valid = false;
  console.term_lost = false;
  console.pending_bells = 0;  // bells rung before there was a terminal are not rung late
  ask_size(console, monotonic_ms());
  return true;
}

void console_detach(Console& console) {
  if (!console.attached) return;
  if (console.shown_valid) console_refresh(console);
  if (restore.fd == console.term_fd) {
    restore_terminal();
  } else {
    tcsetattr(console.term_fd, TCSANOW, &console.saved_mode);
  }
  console.attached = false;
  console.term_fd = -1;
  console.shown_valid = false;
}

void console_refresh(Console& console) {
  if (!console.attached || console.term_lost) return;
  follow_size(console);
  RenderOptions options{console.monochrome, console.cursor_style, console.term_rows,
                        console.term_cols};
  std::string out;
  if (!console.shown_valid) {
    // No wrap (a cell in column 80 never scrolls a terminal of 80 columns),
    // then a clean screen to draw on.
    out = "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
    out += render_frame(console.shown, console.screen, true, options);
  } else {
    bool full = console.shown_monochrome != console.monochrome;
    out = render_frame(console.shown, console.screen, full, options);
  }
  if (console.pending_bells > 0)
    out.append(static_cast<size_t>(std::min(console.pending_bells, 8)), '\a');
  console.pending_bells = 0;
  if (out.empty()) return;
  switch (write_all(console.term_fd, out.data(), out.size())) {
    case WriteResult::done:
      console.shown = console.screen;
      console.shown_valid = true;
      console.shown_monochrome = console.monochrome;
      if (restore.fd == console.term_fd) restore.drawn = 1;
      break;
    case WriteResult::stalled:
      console.shown_valid = false;  // part of a frame went out: redraw it all next time
      break;
    case WriteResult::lost:
      console.term_lost = true;
      break;
  }
}

}  // namespace mv
