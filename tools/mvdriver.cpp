// mvdriver: the protocol driver that the door starts for a file transfer.
//
// Its arguments are the door's command text split at blanks, the path kept
// whole as the last one:
//   port N speed S rx|sx|rb|sb|rz|sz PATH
// and the caller's line is its stdin and stdout. It runs Debian's lrzsz
// (rx/sx X-Modem, rb/sb Y-Modem, rz/sz ZModem) with pipes as lrzsz's stdin and
// stdout and pumps the bytes between those pipes and the line. lrzsz is not
// given the line itself for two reasons seen on ptys: on exit it drains and
// then flushes the tty both ways, and a pty's drain does not wait for the
// reader, so its last bytes (ZModem's "OO") are lost and the other side waits
// 30 s for them; and it turns IXON on, which swallows the XON/XOFF bytes that
// X- and Y-Modem data carries unescaped. Through pipes lrzsz never touches the
// line; we make the line transparent for the transfer, keep it so (on a pty
// the far end's program shares the line's modes and may change them), and
// restore it after.
//
// On a telnet line (the door says so in MORVANTO_LINE) the pump has the
// telnet codec of platform/telnet.h between the line and lrzsz: it asks for
// BINARY both ways first, doubles every 255 that lrzsz sends, takes the
// telnet commands out of what arrives (its state kept across reads, so an
// IAC split between two reads is one command) and turns off again the
// BINARY it turned on. lrzsz sees the protocol's bytes and nothing else.
//
// A receive goes into a private directory beside PATH, and the one file that
// arrived there is renamed to PATH, never over a file that is there: the
// sender's file name never chooses a path. MORVANTO_SECONDS_LEFT, when set,
// is the caller's time: line noise can keep a transfer alive for as long as
// it lasts, so when the time runs out lrzsz is stopped. Exit status 0 means
// the file was sent from PATH, or received at exactly PATH; anything else is
// nonzero (lrzsz's own code when it failed).
//
// MORVANTO_PROGRESS_FD, when set, names a descriptor for progress reports:
// the pump counts the protocol's bytes on their way to the receiver (taken
// off the line for rz on a receive, put on the line from sz on a send) and
// writes "bytes N" lines there, five a second at most and once more at the
// end; "bytes N TOTAL" once a Y- or ZModem sender has announced the file's
// length on a receive.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/program_info.h"
#include "platform/path.h"
#include "platform/telnet.h"

namespace {

enum Exit {
  exit_ok = 0,
  exit_usage = 2,
  exit_setup = 3,
  exit_hangup = 4,
  exit_idle = 5,
  exit_no_file = 6,
  exit_time = 7,
};

// No byte either way for this long ends the transfer; lrzsz's own time-outs
// normally end a dead transfer well before.
constexpr int idle_limit_ms = 90 * 1000;
// After the receiver's closing ZFIN, the sender's "OO" should follow within
// one round trip of the line. The wait for it is four of the last round trips
// measured (the receiver's header out, the sender's first byte back; the last
// one is the ZRINIT that the sender answers with its ZFIN, the same exchange),
// kept between a floor for a pty or a local socket and a ceiling well below
// the receiver's own 10 s retry; without a measurement, the default. An "OO"
// later than that reaches the door's menu prompt, which takes no O.
constexpr long over_and_out_default_ms = 1500;
constexpr long over_and_out_min_ms = 20;
constexpr long over_and_out_max_ms = 5000;
// The pump's longest sleep when nothing happens: the idle limit and the wait
// above are checked at least this often.
constexpr int poll_ms = 250;
// Progress reports are at least this far apart.
constexpr long progress_interval_ms = 200;

struct Protocol {
  const char* option;
  bool receive;
  bool zmodem;
  std::vector<std::string> args;  // program first
};

bool protocol_for(const std::string& option, Protocol& p) {
  // -b: binary, whatever the other side asks; -q: no progress on stderr.
  if (option == "rx")
    p = {"rx", true, false, {"/usr/bin/rx", "-q", "-b", "-c", "received"}};
  else if (option == "sx")
    p = {"sx", false, false, {"/usr/bin/sx", "-q", "-b"}};
  else if (option == "rb")
    p = {"rb", true, false, {"/usr/bin/rb", "-q", "-b", "-R"}};
  else if (option == "sb")
    p = {"sb", false, false, {"/usr/bin/sb", "-q", "-b", "-k"}};
  else if (option == "rz")
    p = {"rz", true, true, {"/usr/bin/rz", "-q", "-b", "-R"}};
  else if (option == "sz")
    p = {"sz", false, true, {"/usr/bin/sz", "-q", "-b"}};
  else
    return false;
  return true;
}

long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

void remove_tree(const std::string& dir) {
  nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// The line made 8-bit transparent for the transfer. ZModem escapes XON/XOFF,
// so its software flow control may stay as the door set it.
struct LineMode {
  bool is_tty = false;
  struct termios saved = {};
  struct termios applied = {};  // the transfer's mode
  int flags0 = -1;
  int flags1 = -1;
};

void line_setup(LineMode& mode, bool keep_xon) {
  if (tcgetattr(0, &mode.saved) == 0) {
    mode.is_tty = true;
    struct termios t = mode.saved;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL);
    if (!keep_xon) t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(0, TCSANOW, &t);
    tcgetattr(0, &mode.applied);  // as the tty took it, bits it lacks dropped
  }
  mode.flags0 = fcntl(0, F_GETFL);
  mode.flags1 = fcntl(1, F_GETFL);
  if (mode.flags0 >= 0) fcntl(0, F_SETFL, mode.flags0 | O_NONBLOCK);
  if (mode.flags1 >= 0) fcntl(1, F_SETFL, mode.flags1 | O_NONBLOCK);
}

bool same_mode(const struct termios& a, const struct termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

// Puts the transfer's mode back when something else changed it. On a pty,
// lrzsz run on the other end sets its modes on the one tty both ends share:
// IXON there swallows the XON/XOFF bytes of X- and Y-Modem data, and any
// input processing makes the kernel handle every byte one by one, which
// slows a fast line to less than half its speed.
void line_keep(const LineMode& mode) {
  struct termios now;
  if (!mode.is_tty || tcgetattr(0, &now) != 0 || same_mode(now, mode.applied)) return;
  tcsetattr(0, TCSANOW, &mode.applied);
}

void line_restore(const LineMode& mode) {
  if (mode.flags0 >= 0) fcntl(0, F_SETFL, mode.flags0);
  if (mode.flags1 >= 0) fcntl(1, F_SETFL, mode.flags1);
  // TCSADRAIN: a real port sends what it holds first; nothing is discarded.
  if (mode.is_tty) tcsetattr(0, TCSADRAIN, &mode.saved);
}

// A byte queue for one direction of the pump.
struct Queue {
  static constexpr size_t capacity = 64 * 1024;
  std::vector<char> bytes = std::vector<char>(capacity);
  size_t head = 0;
  size_t tail = 0;
  size_t size() const { return tail - head; }
  size_t room() const { return capacity - tail; }
  void compact() {
    if (head == tail) head = tail = 0;
    if (head > capacity / 2) {
      std::memmove(bytes.data(), bytes.data() + head, size());
      tail -= head;
      head = 0;
    }
  }
};

// Reads what fd has into q; false at end of file or on a hard error.
bool fill(int fd, Queue& q) {
  q.compact();
  if (q.room() == 0) return true;
  ssize_t n = read(fd, q.bytes.data() + q.tail, q.room());
  if (n > 0) {
    q.tail += static_cast<size_t>(n);
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// Writes what q holds to fd; false on a hard error.
bool drain(int fd, Queue& q) {
  if (q.size() == 0) return true;
  ssize_t n = write(fd, q.bytes.data() + q.head, q.size());
  if (n > 0) {
    q.head += static_cast<size_t>(n);
    q.compact();
    return true;
  }
  return n < 0 && (errno == EAGAIN || errno == EINTR);
}

// The door tells the driver what its line is.
bool line_is_telnet() {
  const char* kind = std::getenv("MORVANTO_LINE");
  return kind && std::strcmp(kind, "telnet") == 0;
}

// Appends bytes to q when they fit; false when they must wait.
bool put(Queue& q, const std::string& bytes) {
  q.compact();
  if (bytes.size() > q.room()) return false;
  std::memcpy(q.bytes.data() + q.tail, bytes.data(), bytes.size());
  q.tail += bytes.size();
  return true;
}

// The telnet fills' buffers, kept for the whole pump: a fresh 64 KiB buffer
// per read cost a heap resize and page faults on every read.
struct Scratch {
  std::vector<char> raw = std::vector<char>(Queue::capacity);
  std::string coded;
};

// fill() on a telnet line: the data the bytes read carry goes to q (never
// more than was read, so it always fits), the codec's answers to `answers`.
bool fill_telnet(int fd, Queue& q, mv::TelnetCodec& telnet, std::string& answers, Scratch& s) {
  q.compact();
  if (q.room() == 0) return true;
  ssize_t n = read(fd, s.raw.data(), q.room());
  if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
  s.coded.clear();
  mv::telnet_decode(telnet, std::string_view(s.raw.data(), static_cast<size_t>(n)), s.coded,
                    answers);
  put(q, s.coded);
  return true;
}

// fill() of lrzsz's output for a telnet line: read no more than can be
// queued with every byte doubled.
bool fill_encoded(int fd, Queue& q, mv::TelnetCodec& telnet, Scratch& s) {
  q.compact();
  size_t want = q.room() / 2;
  if (want == 0) return true;
  ssize_t n = read(fd, s.raw.data(), want);
  if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EINTR);
  s.coded.clear();
  mv::telnet_encode(telnet, std::string_view(s.raw.data(), static_cast<size_t>(n)), s.coded);
  put(q, s.coded);
  return true;
}

// A few negotiation bytes for the line once the pump is over; a line that
// takes nothing for a second is left alone.
void send_now(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(1, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      struct pollfd p = {1, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}

void stop_child(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 40; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(50 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Leftover protocol bytes (cancel strings, a late "OO") must not reach the
// door's next prompt: drop what the line sends until it is quiet.
void discard_line_input() {
  char buf[4096];
  long start = now_ms();
  while (now_ms() - start < 2000) {
    struct pollfd p = {0, POLLIN, 0};
    if (poll(&p, 1, 250) <= 0) return;
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) return;
  }
}

// The caller's time. When it runs out, the running lrzsz is asked to stop,
// and made to two seconds later; the pump then ends as it does for any end
// of lrzsz.
volatile sig_atomic_t running_child = 0;
volatile sig_atomic_t time_is_up = 0;

void time_runs_out(int) {
  pid_t child = running_child;
  if (child > 0) kill(child, time_is_up ? SIGKILL : SIGTERM);
  time_is_up = 1;
  alarm(2);
}

// The seconds in MORVANTO_SECONDS_LEFT: -1 when it is not set, -2 when it is
// not a number of seconds.
long long seconds_left() {
  const char* text = std::getenv("MORVANTO_SECONDS_LEFT");
  if (!text) return -1;
  long long value = -1;
  const char* end = text + std::strlen(text);
  auto [at, error] = std::from_chars(text, end, value);
  if (error != std::errc() || at != end || at == text || value < 0) return -2;
  return value;
}

void start_the_clock(long long seconds) {
  struct sigaction sa = {};
  sa.sa_handler = time_runs_out;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(static_cast<unsigned>(std::min<long long>(seconds, UINT_MAX)));
}

// The cancel of X-, Y- and ZModem alike, so the caller's program stops too.
void cancel_on_line() {
  static const char cancel[] = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";
  ssize_t ignored = write(1, cancel, sizeof cancel - 1);
  (void)ignored;
}

// Puts the received file at path, never over a file that is there (another
// line's, or one the door did not expect): renameat2 with RENAME_NOREPLACE,
// or a link that fails where the name exists on a file system without it.
bool put_in_place(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

// The door's progress descriptor; -1 when it named none.
int progress_fd = -1;

// Takes the descriptor the door named: kept from lrzsz (close-on-exec) and
// never able to stall the pump (non-blocking: a report that does not fit is
// dropped, the next says more). The line and stderr are never one.
void progress_open() {
  const char* text = std::getenv("MORVANTO_PROGRESS_FD");
  if (!text) return;
  int fd = -1;
  const char* end = text + std::strlen(text);
  auto [at, error] = std::from_chars(text, end, fd);
  unsetenv("MORVANTO_PROGRESS_FD");
  if (error != std::errc() || at != end || at == text || fd < 3 || fcntl(fd, F_GETFD) < 0) return;
  int flags = fcntl(fd, F_GETFL);
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0 || flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    return;
  progress_fd = fd;
}

// The length a sender announces before the file, in ZModem's ZFILE data and
// Y-Modem's block 0 alike: the file's name, a NUL, the length in decimal,
// then a blank or a NUL. Looked for in the first bytes toward the receiver
// only (both come before any of the file), so that a receive's reports can
// carry the total; X-Modem announces nothing.
struct AnnouncedLength {
  static constexpr size_t scan_limit = 8192;
  size_t scanned = 0;
  size_t name_chars = 0;  // printable bytes just before, while in the name
  bool in_digits = false;
  int digits = 0;
  long long pending = 0;
  long long length = -1;  // once found
  bool over() const { return length >= 0 || scanned >= scan_limit; }
};

void scan_announced_length(AnnouncedLength& a, const char* bytes, size_t n) {
  for (size_t i = 0; i < n && !a.over(); ++i, ++a.scanned) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (a.in_digits) {
      if (c >= '0' && c <= '9' && a.digits < 18) {
        a.pending = a.pending * 10 + (c - '0');
        ++a.digits;
        continue;
      }
      if ((c == ' ' || c == 0) && a.digits > 0) {
        a.length = a.pending;
        return;
      }
      a.in_digits = false;
      a.name_chars = 0;
    }
    if (c == 0 && a.name_chars > 0) {
      a.in_digits = true;
      a.digits = 0;
      a.pending = 0;
    } else {
      a.name_chars = c > ' ' && c < 0x7F ? a.name_chars + 1 : 0;
    }
  }
}

struct Progress {
  long long bytes = 0;  // toward the receiver
  long long reported = -1;
  long reported_at = 0;
  AnnouncedLength announced;
};

void progress_report(Progress& p, long now, bool last) {
  if (progress_fd < 0 || p.bytes == p.reported) return;
  if (!last && now - p.reported_at < progress_interval_ms) return;
  char line[64];
  int n = p.announced.length >= 0
              ? std::snprintf(line, sizeof line, "bytes %lld %lld\n", p.bytes, p.announced.length)
              : std::snprintf(line, sizeof line, "bytes %lld\n", p.bytes);
  if (write(progress_fd, line, static_cast<size_t>(n)) < 0 && errno != EAGAIN && errno != EINTR)
    progress_fd = -1;  // the door stopped listening; the transfer goes on
  p.reported = p.bytes;
  p.reported_at = now;
}

// In lrzsz's child: even with -q, lrzsz writes a CR (sx and rx their
// prompts) on stderr for a user at a terminal. Here stderr is the board's
// log, and the driver's exit status tells how the transfer went.
void quiet_lrzsz_stderr() {
  if (int null_fd = open("/dev/null", O_WRONLY); null_fd >= 0) dup2(null_fd, 2);
}

// Runs lrzsz and pumps bytes until it ends; the driver's exit status.
int pump(const Protocol& protocol, const std::string& workdir, const LineMode& mode) {
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return exit_setup;
  if (pipe2(from_child, O_CLOEXEC) != 0) return exit_setup;

  std::vector<char*> argv;
  std::vector<std::string> args = protocol.args;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) return exit_setup;
  if (pid == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    quiet_lrzsz_stderr();
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(exit_setup);
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(exit_setup);
  }
  running_child = pid;
  close(to_child[0]);
  close(from_child[1]);
  int child_in = to_child[1];
  int child_out = from_child[0];
  fcntl(child_in, F_SETFL, O_NONBLOCK);
  fcntl(child_out, F_SETFL, O_NONBLOCK);

  Queue to_line;
  Queue to_lrzsz;
  // A telnet line: binary both ways before anything else.
  std::unique_ptr<mv::TelnetCodec> telnet;
  std::string answers;  // the codec's answers to the caller's program, queued when they fit
  Scratch scratch;
  if (line_is_telnet()) {
    telnet = std::make_unique<mv::TelnetCodec>();
    if (!mv::telnet_open(*telnet, false)) return exit_setup;
    mv::telnet_binary(*telnet, true, answers);
  }
  const size_t lrzsz_room = telnet ? 2 : 1;  // the least room worth a read of lrzsz's output
  bool child_out_open = true;
  long last_traffic = now_ms();
  long last_line_byte = last_traffic;
  // Recognises the receiver's ZFIN hex header ("ZDLE B 0 8") in rz's output.
  std::string tail_seen;
  long zfin_at = -1;
  bool over_and_out_sent = false;
  // The line's round trip: from the moment all of lrzsz's output was on the
  // line until the next byte from the line.
  long answer_awaited_since = -1;
  long round_trip = -1;
  int result = -1;
  Progress progress;
  // Y- and ZModem senders announce the file's length; X-Modem's first block
  // is the file itself.
  const bool scan_length =
      progress_fd >= 0 && protocol.receive && std::strcmp(protocol.option, "rx") != 0;

  while (child_out_open || to_line.size() > 0) {
    line_keep(mode);
    if (!answers.empty() && put(to_line, answers)) answers.clear();
    long over_and_out_wait =
        round_trip < 0 ? over_and_out_default_ms
                       : std::clamp(4 * round_trip, over_and_out_min_ms, over_and_out_max_ms);
    int timeout = poll_ms;
    if (zfin_at >= 0 && !over_and_out_sent && child_in >= 0) {
      long left = std::max(zfin_at, last_line_byte) + over_and_out_wait - now_ms();
      timeout = static_cast<int>(std::clamp(left, 1L, long{poll_ms}));
    }
    struct pollfd fds[4] = {
        {0, static_cast<short>(child_in >= 0 && to_lrzsz.room() > 0 ? POLLIN : 0), 0},
        {1, static_cast<short>(to_line.size() > 0 ? POLLOUT : 0), 0},
        {child_out, static_cast<short>(child_out_open && to_line.room() >= lrzsz_room ? POLLIN : 0),
         0},
        {child_in, static_cast<short>(child_in >= 0 && to_lrzsz.size() > 0 ? POLLOUT : 0), 0},
    };
    int ready = poll(fds, 4, timeout);
    if (ready < 0 && errno != EINTR) {
      result = exit_setup;
      break;
    }
    long now = now_ms();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      size_t before = to_lrzsz.size();
      if (!(telnet ? fill_telnet(0, to_lrzsz, *telnet, answers, scratch) : fill(0, to_lrzsz))) {
        result = exit_hangup;
        break;
      }
      if (to_lrzsz.size() != before) {
        if (protocol.receive) {
          size_t added = to_lrzsz.size() - before;
          progress.bytes += static_cast<long long>(added);
          if (scan_length && !progress.announced.over())
            scan_announced_length(progress.announced, to_lrzsz.bytes.data() + to_lrzsz.tail - added,
                                  added);
        }
        last_traffic = last_line_byte = now;
        if (answer_awaited_since >= 0) round_trip = now - answer_awaited_since;
        answer_awaited_since = -1;
      }
    }
    if (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) {
      size_t queued = to_line.size();
      if (!drain(1, to_line)) {
        result = exit_hangup;
        break;
      }
      if (!protocol.receive) progress.bytes += static_cast<long long>(queued - to_line.size());
      last_traffic = now;
      if (to_line.size() == 0) answer_awaited_since = now;
    }
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
      to_line.compact();
      size_t before = to_line.tail;
      if (!(telnet ? fill_encoded(child_out, to_line, *telnet, scratch)
                   : fill(child_out, to_line))) {
        child_out_open = false;
      } else if (to_line.tail != before) {
        last_traffic = now;
        if (protocol.zmodem && protocol.receive && zfin_at < 0) {
          tail_seen.append(to_line.bytes.data() + before, to_line.tail - before);
          if (tail_seen.find("\x18"
                             "B08") != std::string::npos)
            zfin_at = now;
          if (tail_seen.size() > 8) tail_seen.erase(0, tail_seen.size() - 8);
        }
      }
    }
    if (child_in >= 0 && (fds[3].revents & (POLLOUT | POLLERR | POLLHUP))) {
      if (!drain(child_in, to_lrzsz)) {
        close(child_in);
        child_in = -1;
      }
    }
    // The sender flushes its line when it ends, so on a pty its "OO" may
    // never come; the file is complete once rz has sent ZFIN, so we say it.
    if (zfin_at >= 0 && !over_and_out_sent && child_in >= 0 &&
        now - std::max(zfin_at, last_line_byte) >= over_and_out_wait) {
      to_lrzsz.compact();
      if (to_lrzsz.room() >= 2) {  // else once rz has read some of what waits
        to_lrzsz.bytes[to_lrzsz.tail++] = 'O';
        to_lrzsz.bytes[to_lrzsz.tail++] = 'O';
        over_and_out_sent = true;
      }
    }
    if (now - last_traffic > idle_limit_ms) {
      result = exit_idle;
      break;
    }
    progress_report(progress, now, false);
  }
  progress_report(progress, now_ms(), true);
  running_child = 0;  // about to be reaped: its number may be reused after
  if (child_in >= 0) close(child_in);
  close(child_out);
  if (telnet) {
    // Back to the modes the door had: off again what this transfer turned on.
    std::string restore;
    mv::telnet_binary(*telnet, false, restore);
    send_now(restore);
  }
  if (result >= 0) {
    stop_child(pid);
    return result;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return exit_setup;
}

// The one regular file in dir, or empty when there is not exactly one entry.
std::string only_file(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  int entries = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    ++entries;
    found = dir + "/" + e->d_name;
  }
  closedir(d);
  struct stat st;
  if (entries != 1 || lstat(found.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return found;
}

}  // namespace

constexpr const char* usage_text =
    "Usage: mvdriver port N speed S rx|sx|rb|sb|rz|sz PATH\n"
    "Morvanto's protocol driver: the door starts it for a transfer, with the\n"
    "caller's line as standard input and output. It runs lrzsz there: rx/sx\n"
    "X-Modem, rb/sb Y-Modem, rz/sz ZModem, receiving into or sending PATH.\n"
    "mvdriver --help shows this text, mvdriver --version the version.";

int main(int argc, char** argv) {
  if (int code = mv::answer_help_or_version(argc, argv, "mvdriver", usage_text); code >= 0)
    return code;
  signal(SIGPIPE, SIG_IGN);
  if (argc < 7 || std::strcmp(argv[1], "port") != 0 || std::strcmp(argv[3], "speed") != 0) {
    std::fprintf(stderr, "usage: mvdriver port N speed S rx|sx|rb|sb|rz|sz PATH\n");
    return exit_usage;
  }
  Protocol protocol;
  if (!protocol_for(argv[5], protocol)) {
    std::fprintf(stderr, "mvdriver: unknown protocol option %s\n", argv[5]);
    return exit_usage;
  }
  // The path is one argument, blanks and all; pieces of one are never joined
  // again, which could only guess at the blanks between them.
  if (argc > 7) {
    std::fprintf(stderr, "mvdriver: the path must be one argument\n");
    return exit_usage;
  }
  std::string path = mv::host_path(argv[6]);
  if (path.empty() || path.back() == '/') return exit_usage;
  long long seconds = seconds_left();
  if (seconds == -2) {
    std::fprintf(stderr, "mvdriver: MORVANTO_SECONDS_LEFT is not a number of seconds\n");
    return exit_usage;
  }
  if (seconds == 0) return exit_time;
  if (seconds > 0) start_the_clock(seconds);
  progress_open();

  LineMode mode;
  int status;
  if (protocol.receive) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (dir.empty()) dir = "/";
    std::string pattern = dir + "/.mvdriver-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
      std::fprintf(stderr, "mvdriver: no private directory beside %s: %s\n", path.c_str(),
                   std::strerror(errno));
      return exit_setup;
    }
    std::string temp(buf.data());
    line_setup(mode, protocol.zmodem);
    status = pump(protocol, temp, mode);
    line_restore(mode);
    if (status == exit_ok) {
      std::string got = only_file(temp);
      if (got.empty() || !put_in_place(got, path)) {
        status = exit_no_file;
      } else {
        // The sender may have sent its own permission bits.
        chmod(path.c_str(), 0644);
      }
    }
    remove_tree(temp);
  } else {
    if (!mv::file_exists(path)) return exit_no_file;
    // A path beginning with "-" must not read as an option.
    if (path[0] == '-') path.insert(0, "./");
    protocol.args.push_back(path);
    line_setup(mode, protocol.zmodem);
    status = pump(protocol, "", mode);
    line_restore(mode);
  }
  alarm(0);
  if (time_is_up && status != exit_ok) {
    status = exit_time;
    cancel_on_line();
  }
  // A finished transfer leaves nothing behind; a failed one may.
  if (status != exit_ok) discard_line_input();
  return status > 255 ? 255 : status;
}
