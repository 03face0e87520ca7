// The end-to-end harness; see harness.h.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <tuple>
#include <vector>

// Runs a program on pseudo-terminals and pipes while the test plays the people at both ends. The
// Process constructor opens the descriptors, builds the arguments and environment, then forks and
// execs. Nothing is read in the background: output moves only when a wait calls pump(), which
// appends the bytes to a raw string and, for the two terminals, feeds them to a libvterm screen.
// reap() records the child's end, after which drain() collects the last output once. The remaining
// functions prepare a door run or ask /proc and pidfds about processes.
extern char** environ;

namespace mvtest {

namespace {

// CP437 128-255 as Unicode code points.
constexpr char32_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

void put_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+2588 gives E2 96 88: the top 4 bits, then two groups of 6.
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // The CP437 table stays below 0x10000, so this branch serves only the cells that Screen::row()
    // reads back.
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void write_all(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // The masters are non-blocking, so a full pty buffer ends up here. Polling until there is room
    // again, 100 ms at a time, avoids a busy loop.
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0)
      throw std::runtime_error("harness: write failed: " + std::string(std::strerror(errno)));
    done += static_cast<size_t>(n);
  }
}

// A pty pair: the master non-blocking in the test, the slave's path for the program.
void open_pty(int& master, int& slave, std::string& slave_path, int rows = 25, int cols = 80) {
  // O_NOCTTY keeps the pty from becoming the test's own controlling terminal. O_CLOEXEC keeps the
  // master out of the child, where a copy would hold the line open after close_line().
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    throw std::runtime_error("harness: no pty");
  char name[128];
  if (ptsname_r(master, name, sizeof name) != 0) throw std::runtime_error("harness: ptsname");
  slave_path = name;
  // Holding a slave here keeps reads of the master from failing with EIO while the program has
  // none open. drain() also needs it to write its marker.
  slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave < 0) throw std::runtime_error("harness: cannot open pty slave");
  struct winsize ws = {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // The size is set before the program starts, so its first query already sees it.
  ioctl(master, TIOCSWINSZ, &ws);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
}

// The steady clock keeps deadlines right when the system's date or time is changed.
int64_t now_ms() {
  return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Each byte is translated on its own, so the input may be cut anywhere between two reads. Control
// bytes and escape sequences are below 128 and reach the terminal unchanged. Byte 0xDB is entry
// 219 - 128 = 91, U+2588.
std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    if (b < 128)
      out.push_back(static_cast<char>(b));
    else
      put_utf8(out, cp437_high[b - 128]);
  }
  return out;
}

// ---- DoorInfo

int seconds_now() {
  std::time_t t = std::time(nullptr);
  std::tm tm = {};
  localtime_r(&t, &tm);
  // At 01:02:03 this is 3600 + 120 + 3 = 3723.
  return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

std::vector<std::string> DoorInfo::lines(const std::string& board_dir) const {
  // Index n holds line n + 1. Lines that are not set below are written empty.
  std::vector<std::string> l(41);
  l[0] = "COM" + port + ":";
  l[1] = name;
  l[4] = speed;
  l[5] = port;
  l[8] = bbs_dir.empty() ? board_dir + "/" : bbs_dir;
  l[9] = ansi;
  l[10] = security;
  l[13] = minutes;
  l[14] = logon_time.empty() ? std::to_string(seconds_now()) : logon_time;
  l[15] = extra;
  l[18] = use_port_speed;
  l[19] = port_speed;
  // These come last so that they can replace any line set above; for a repeated number the later
  // entry wins, and numbers outside 1 to 41 are ignored.
  for (const auto& [n, text] : extra_lines) {
    if (n >= 1 && n <= 41) l[static_cast<size_t>(n - 1)] = text;
  }
  return l;
}

void write_door_info(Board& board, const DoorInfo& info, std::string_view name) {
  board.write_lines(name, info.lines(board.path));
}

// ---- Screen

struct Screen::Impl {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  // Kept in step with libvterm's size by the constructor and resize(), as row(), text() and
  // contains() loop over them.
  int rows = 25, cols = 80;
  // libvterm holds the address of this member, so answer_with() can replace the function without
  // registering the callback again.
  std::function<void(std::string_view)> reply;
};

namespace {
// Called by libvterm in the middle of feed(), so an answer is sent before the feed returns.
void to_reply(const char* bytes, size_t size, void* user) {
  auto& reply = *static_cast<std::function<void(std::string_view)>*>(user);
  if (reply) reply(std::string_view(bytes, size));
}

// ANSI colour index 0-7 to the PC colour number.
constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
}  // namespace

Screen::Screen(int rows, int cols) : impl_(new Impl) {
  impl_->rows = rows;
  impl_->cols = cols;
  impl_->vt = vterm_new(rows, cols);
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, to_reply, &impl_->reply);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  vterm_screen_reset(impl_->screen, 1);
}

Screen::~Screen() {
  // This frees the VTermScreen too, which belongs to the VTerm. It goes before impl_, which the
  // output callback points into.
  vterm_free(impl_->vt);
  delete impl_;
}

void Screen::feed(std::string_view utf8) {
  // libvterm keeps its parser state between calls, so an escape sequence or UTF-8 character split
  // over two reads still comes out whole.
  if (!utf8.empty()) vterm_input_write(impl_->vt, utf8.data(), utf8.size());
}

void Screen::answer_with(std::function<void(std::string_view)> reply) {
  impl_->reply = std::move(reply);
}

void Screen::resize(int rows, int cols) {
  impl_->rows = rows;
  impl_->cols = cols;
  vterm_set_size(impl_->vt, rows, cols);
}

std::string Screen::row(int r) const {
  std::string out;
  for (int c = 0; c < impl_->cols; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(impl_->screen, VTermPos{r - 1, c}, &cell);
    if (cell.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide glyph
    // A cell nothing was written to holds 0; it becomes a blank so that the text after it keeps
    // its column.
    if (cell.chars[0] == 0) {
      out.push_back(' ');
      continue;
    }
    // A cell may hold a base character and combining ones; the list ends at a 0 or at the array's
    // end.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
      put_utf8(out, cell.chars[i]);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string Screen::text() const {
  std::string out;
  for (int r = 1; r <= impl_->rows; ++r) out += row(r) + "\n";
  return out;
}

// A match must lie within one row: text that wraps onto the next row is not found.
bool Screen::contains(std::string_view utf8) const {
  for (int r = 1; r <= impl_->rows; ++r) {
    // Searched with the row's trailing blanks, so a prompt's last blank counts.
    std::string text = row(r);
    // row() returns "Name:" for a prompt "Name: ", so without this padding a search for the prompt
    // with its blank would fail.
    text.append(80, ' ');
    if (text.find(utf8) != std::string::npos) return true;
  }
  return false;
}

int Screen::fg(int r, int c) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(impl_->screen, VTermPos{r - 1, c - 1}, &cell);
  int base;
  // The default colour counts as light grey, 7. It is tested first because it also carries an
  // ordinary colour value, by which it would otherwise be judged.
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg))
    base = 7;
  else if (!VTERM_COLOR_IS_INDEXED(&cell.fg))
    return -1;
  else if (cell.fg.indexed.idx < 8)
    base = ansi_to_pc[cell.fg.indexed.idx];
  else if (cell.fg.indexed.idx < 16)
    base = ansi_to_pc[cell.fg.indexed.idx - 8] | 8;
  else
    return -1;
  // Bold and the bright indexes give the same result: index 1 (red) maps to 4, and bold makes it
  // 12, as does index 9. With blink as well it is 28.
  if (cell.attrs.bold) base |= 8;
  if (cell.attrs.blink) base |= 16;
  return base;
}

int Screen::bg(int r, int c) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(impl_->screen, VTermPos{r - 1, c - 1}, &cell);
  if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return 0;
  if (!VTERM_COLOR_IS_INDEXED(&cell.bg)) return -1;
  if (cell.bg.indexed.idx < 8) return ansi_to_pc[cell.bg.indexed.idx];
  // Bright backgrounds fold onto the plain ones: index 12 becomes ansi_to_pc[4], 1.
  if (cell.bg.indexed.idx < 16) return ansi_to_pc[cell.bg.indexed.idx - 8];
  return -1;
}

std::pair<int, int> Screen::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &pos);
  return {pos.row + 1, pos.col + 1};
}

// ---- Process

Process::Process(ProcessOptions options)
    : options_(std::move(options)), local_screen_(options_.console_rows, options_.console_cols) {
  std::vector<std::pair<std::string, std::string>> env = options_.env;
  std::string line_path, console_path;
  if (options_.line) {
    open_pty(line_master_, line_slave_, line_path);
    // The program gets the line by name only, since the slave opened here is close-on-exec. With
    // port 2 the variable is MORVANTO_COM2.
    env.insert(env.begin(), {"MORVANTO_COM" + std::to_string(options_.port), line_path});
  }
  int console_slave = -1;
  if (options_.console)
    open_pty(console_master_, console_slave, console_path, options_.console_rows,
             options_.console_cols);
  // Answers go back the way the question came, while that side is open.
  if (options_.line_term.answers)
    line_screen_.answer_with([this](std::string_view b) {
      // Tested at the time of the answer, as close_line() may have set the descriptor to -1 since
      // the constructor ran.
      if (line_master_ >= 0) write_all(line_master_, b);
    });
  if (options_.console_answers)
    local_screen_.answer_with([this](std::string_view b) {
      if (console_master_ >= 0) write_all(console_master_, b);
    });
  if (!options_.wrapper.empty()) {
    // A preloaded library (libfaketime) before the sanitizer runtime is fine here.
    env.push_back({"ASAN_OPTIONS", "verify_asan_link_order=0"});
  }

  int out_pipe[2] = {-1, -1};
  int err_pipe[2];
  // With a console, stdout goes to its pty and this pipe stays at -1, which pump() and drain()
  // take as already ended.
  if (!options_.console && pipe2(out_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("harness: pipe");
  if (pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("harness: pipe");

  // Everything the child needs is built before fork.
  std::vector<std::string> argv_s = options_.wrapper;
  argv_s.push_back(options_.program);
  argv_s.insert(argv_s.end(), options_.args.begin(), options_.args.end());
  // These pointers lead into argv_s, which must not change or go away before the exec.
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string key = entry.substr(0, entry.find('='));
    bool replaced = false;
    // An inherited variable that is replaced or unset is left out here, and the replacements
    // follow below. A name in both env and unset_env therefore ends up set.
    for (const auto& [k, v] : env) replaced = replaced || k == key;
    for (const auto& k : options_.unset_env) replaced = replaced || k == key;
    if (!replaced) env_s.push_back(entry);
  }
  for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);

  // The test may have other threads, and a child forked from such a process may call only
  // async-signal-safe functions until it execs. Allocating memory is not among them.
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("harness: fork failed");
  if (pid_ == 0) {
    // Makes the child leader of a new session and process group. TIOCSCTTY below needs the first,
    // and the destructor's kill of the whole group needs the second.
    setsid();
    if (options_.console) {
      // dup2 clears close-on-exec on the copy, so descriptors 0 to 2 survive the exec while the
      // originals close.
      dup2(console_slave, 0);
      dup2(console_slave, 1);
      // As the controlling terminal, the console can deliver SIGWINCH on a resize and SIGHUP when
      // it is closed.
      ioctl(0, TIOCSCTTY, 0);
    } else {
      dup2(null_fd, 0);
      dup2(out_pipe[1], 1);
    }
    // Stderr has its own pipe even with a console, so messages do not mix with the local screen.
    dup2(err_pipe[1], 2);
    ::signal(SIGPIPE, SIG_DFL);
    if (!options_.cwd.empty() && chdir(options_.cwd.c_str()) != 0) _exit(126);
    execvpe(argv[0], argv.data(), envp.data());
    // wait_exit() shows 127 for a failed exec and 126 for a failed chdir. _exit keeps the child
    // from running the test's exit handlers or flushing its copied output buffers.
    _exit(127);
  }
  close(null_fd);
  // The console's slave stays open here too, so that its mode can still be
  // read after the program has ended.
  console_slave_ = console_slave;
  // The write ends must be closed on this side, or the pipes would never reach their end of file
  // and drain() would wait out its deadline.
  if (out_pipe[1] >= 0) close(out_pipe[1]);
  close(err_pipe[1]);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
}

Process::~Process() {
  if (!exited_ && pid_ > 0) {
    // The group takes along what the program itself started there. The second kill covers a child
    // that has not reached setsid() yet, when the group does not exist.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status;
    // Waiting after the kill leaves no zombie behind.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (int fd : {line_master_, line_slave_, console_master_, console_slave_, out_fd_, err_fd_}) {
    if (fd >= 0) close(fd);
  }
}

void Process::type(std::string_view bytes) {
  if (line_master_ < 0) throw std::runtime_error("harness: the line is closed");
  write_all(line_master_, bytes);
}

void Process::type_local(std::string_view bytes) {
  if (console_master_ < 0) throw std::runtime_error("harness: no console");
  write_all(console_master_, bytes);
}

void Process::reap() {
  if (exited_ || pid_ <= 0) return;
  int status;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    exited_ = true;
    // An exit code is kept as it is; death by signal 9 gives 137. Once the child is reaped its pid
    // may be reused, so the kills elsewhere test exited_ first.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
}

// One round of reading: waits at most timeout_ms for anything to read.
void Process::pump(int timeout_ms) {
  reap();
  struct Source {
    // Points to the member, so that closing a source in the loop below also marks it closed for
    // every later round.
    int* fd;
    std::string* raw;
    Screen* screen;
    bool cp437;
  } sources[] = {
      {&line_master_, &line_raw_, &line_screen_, !options_.line_term.utf8},
      {&console_master_, &local_raw_, &local_screen_, false},
      {&out_fd_, &out_raw_, nullptr, false},
      {&err_fd_, &err_raw_, nullptr, false},
  };
  pollfd fds[4];
  int n = 0;
  Source* which[4];
  for (auto& s : sources) {
    // With no source left, the poll below is simply a pause.
    if (*s.fd < 0 || (line_lent_ && s.fd == &line_master_)) continue;
    fds[n] = {*s.fd, POLLIN, 0};
    which[n++] = &s;
  }
  // Until the child is reaped, wake up now and then to notice its end.
  int wait = exited_ ? timeout_ms : std::min(timeout_ms, 20);
  int ready = poll(fds, static_cast<nfds_t>(n), wait);
  if (ready <= 0) {
    reap();
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[4096];
    // One read per source and round, so a program that floods one side does not hold up the
    // others. What is left over is found by the next poll.
    ssize_t got = read(fds[i].fd, buf, sizeof buf);
    if (got > 0) {
      std::string_view bytes(buf, static_cast<size_t>(got));
      which[i]->raw->append(bytes);
      if (which[i]->screen)
        which[i]->screen->feed(which[i]->cp437 ? cp437_to_utf8(bytes) : std::string(bytes));
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      // A pipe at its end, or a pty master whose slave side is all closed.
      if (which[i]->fd == &out_fd_ || which[i]->fd == &err_fd_ ||
          which[i]->fd == &console_master_) {
        // The line is not closed here on an error; that is left to close_line() and the
        // destructor.
        close(*which[i]->fd);
        *which[i]->fd = -1;
      }
    }
  }
  reap();
}

bool Process::wait_until(const std::function<bool()>& done, Millis timeout) {
  int64_t deadline = now_ms() + timeout.count();
  for (;;) {
    // Tested before any reading, so a condition that already holds succeeds even with a timeout of
    // 0.
    if (done()) return true;
    if (exited_) {
      // The program is gone: nothing more can come than what it left.
      drain();
      return done();
    }
    int64_t now = now_ms();
    if (now >= deadline) return false;
    // At most 50 ms at a time, so that a condition on something other than output, such as a file,
    // is looked at again soon.
    pump(static_cast<int>(std::min<int64_t>(deadline - now, 50)));
  }
}

// Looks at the screen as it stands between reads. Text drawn and cleared within one read is missed
// here, but wait_for_raw() finds it.
bool Process::wait_for(std::string_view utf8, Millis timeout) {
  std::string want(utf8);
  return wait_until([&] { return line_screen_.contains(want); }, timeout);
}

bool Process::wait_for_raw(std::string_view bytes, Millis timeout) {
  std::string want(bytes);
  // Bytes before taken_ do not count. A match does not move taken_, so waiting for the same bytes
  // again succeeds at once until take() is called.
  return wait_until([&] { return line_raw_.find(want, taken_) != std::string::npos; }, timeout);
}

bool Process::wait_for_local(std::string_view utf8, Millis timeout) {
  std::string want(utf8);
  return wait_until(
      [&] {
        return local_screen_.contains(want) ||
               (!options_.console && out_raw_.find(want) != std::string::npos);
      },
      timeout);
}

std::string Process::failures() const {
  std::string kept;
  for (size_t at = 0; at < err_raw_.size();) {
    size_t end = err_raw_.find('\n', at);
    // The newline stays with its line, and an unfinished last line counts too: "a\nb" is cut at 2
    // and then at 3.
    end = end == std::string::npos ? err_raw_.size() : end + 1;
    const std::string_view line(err_raw_.data() + at, end - at);
    const bool report = line.starts_with("Morvanto: node ") &&
                        line.find(": the caller's terminal is ") != std::string_view::npos;
    if (!report) kept.append(line);
    at = end;
  }
  return kept;
}

std::string Process::take() {
  // Returns only what the waits have read already; it does not read the line itself.
  std::string out = line_raw_.substr(taken_);
  taken_ = line_raw_.size();
  return out;
}

void Process::seen_on_line(std::string_view bytes) {
  // Added to the raw bytes as well, so take() and wait_for_raw() see them in the order of these
  // calls.
  line_raw_.append(bytes);
  line_screen_.feed(options_.line_term.utf8 ? std::string(bytes) : cp437_to_utf8(bytes));
}

void Process::close_line() {
  if (line_master_ >= 0) close(line_master_);
  if (line_slave_ >= 0) close(line_slave_);
  // From here on type() throws, terminal answers are dropped, and pump() and drain() pass over the
  // line.
  line_master_ = line_slave_ = -1;
}

bool Process::console_cooked() const {
  struct termios t;
  // Works after the program has ended because the slave is kept open here. Without a console, or
  // after close_console(), the result is false.
  if (console_slave_ < 0 || tcgetattr(console_slave_, &t) != 0) return false;
  return (t.c_lflag & ECHO) && (t.c_lflag & ICANON) && (t.c_lflag & ISIG) && (t.c_iflag & ICRNL);
}

void Process::close_console() {
  if (console_master_ >= 0) close(console_master_);
  if (console_slave_ >= 0) close(console_slave_);
  console_master_ = console_slave_ = -1;
}

void Process::resize_console(int rows, int cols) {
  if (console_master_ < 0) throw std::runtime_error("harness: no console");
  // The screen changes first, so that what the program redraws on SIGWINCH lands on the new size.
  local_screen_.resize(rows, cols);
  struct winsize ws = {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(console_master_, TIOCSWINSZ, &ws);  // the kernel sends the foreground SIGWINCH
}

void Process::signal(int sig) {
  if (!exited_ && pid_ > 0) kill(pid_, sig);
}

int Process::wait_exit(Millis timeout) {
  // Output is still read during the wait; otherwise a program with much to write could block on a
  // full pty or pipe and never end. At the deadline the program is left running.
  int64_t deadline = now_ms() + timeout.count();
  while (!exited_ && now_ms() < deadline) pump(50);
  if (!exited_) return -1;
  drain();
  return exit_code_;
}

// Bytes the program wrote last may still be on their way through a pty. A
// marker written behind them on each pty this side holds (a pty keeps the
// order of what is written to it) tells when all of them are read; the pipes
// are read to their end of file.
void Process::drain() {
  if (drained_ || !exited_) return;
  drained_ = true;
  // An operating system command ended by BEL, which the screens swallow without showing anything.
  // It has no newline, so the pty's output processing leaves it unchanged.
  static const std::string marker = "\x1b]4242;harness-drain\x07";
  struct Pending {
    std::string* raw;
    size_t from;
  };
  std::vector<Pending> pending;
  for (auto [slave, master, raw] : {std::tuple{line_slave_, line_master_, &line_raw_},
                                    std::tuple{console_slave_, console_master_, &local_raw_}}) {
    if (slave < 0 || master < 0) continue;
    // The search starts behind the bytes already read, so only what arrives from now on is looked
    // through.
    size_t from = raw->size();
    // A marker that was not written whole is not waited for.
    if (write(slave, marker.data(), marker.size()) == static_cast<ssize_t>(marker.size()))
      pending.push_back({raw, from});
  }
  auto all_read = [&] {
    for (const auto& p : pending) {
      if (p.raw->find(marker, p.from) == std::string::npos) return false;
    }
    // pump() sets these to -1 at end of file. A process the program left behind with stdout or
    // stderr open delays that, hence the deadline.
    return out_fd_ < 0 && err_fd_ < 0;
  };
  int64_t deadline = now_ms() + 10000;
  while (!all_read() && now_ms() < deadline) pump(50);
  // Taking the markers out leaves raw() with the program's own bytes. They lie at or behind
  // taken_, so that position stays valid.
  for (const auto& p : pending) {
    size_t at = p.raw->find(marker, p.from);
    if (at != std::string::npos) p.raw->erase(at, marker.size());
  }
}

std::string Process::dump() const {
  std::ostringstream s;
  s << "--- caller's screen\n" << line_screen_.text();
  if (options_.console) s << "--- local screen\n" << local_screen_.text();
  if (!out_raw_.empty()) s << "--- stdout\n" << out_raw_ << "\n";
  if (!err_raw_.empty()) s << "--- stderr\n" << err_raw_ << "\n";
  s << "--- exited: " << (exited_ ? std::to_string(exit_code_) : "no") << "\n";
  return s.str();
}

ProgramRun run_command(const std::string& command) {
  ProgramRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = pclose(pipe);
  // A shell ended by a signal leaves the exit code at -1.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

ProcessOptions door_options(const Board& board, std::string_view tail) {
  ProcessOptions o;
  o.program = program_path("Morvanto");
  o.cwd = board.path;
  std::string word;
  // Splits at white space without regard to quotes, so an argument that contains a blank has to be
  // added to args directly.
  std::istringstream words{std::string(tail)};
  while (words >> word) o.args.push_back(word);
  return o;
}

long long proc_number(pid_t pid, std::string_view file, std::string_view key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + std::string(file));
  std::string word;
  while (in >> word) {
    // The key must equal a whole word, its colon included: "VmHWM:" followed by "1234 kB" gives
    // 1234. A file that cannot be opened yields no words, and so -1.
    if (word != key) continue;
    long long value = -1;
    in >> value;
    return in ? value : -1;
  }
  return -1;
}

namespace {

// The pids of a task's "children" file under /proc.
std::vector<pid_t> read_children(const std::string& file) {
  std::ifstream in(file);
  std::vector<pid_t> out;
  for (pid_t child; in >> child;) out.push_back(child);
  return out;
}

}  // namespace

std::vector<pid_t> children_of(pid_t pid) {
  const std::string id = std::to_string(pid);
  // A process's main thread has the pid as its thread id, hence the same number twice.
  return read_children("/proc/" + id + "/task/" + id + "/children");
}

std::vector<pid_t> children_of_this_thread() {
  // The kernel lists children under the thread that forked them, so a child started by another
  // thread does not appear here.
  return read_children("/proc/thread-self/children");
}

ProcessEnd::ProcessEnd(pid_t pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {
  // ESRCH means the process is gone, which ended() reports as true at once. Any other error must
  // throw, or it would pass for an end as well.
  if (fd_ < 0 && errno != ESRCH)
    throw std::runtime_error("pidfd_open(" + std::to_string(pid) + "): " + std::strerror(errno));
}

ProcessEnd::~ProcessEnd() {
  if (fd_ >= 0) close(fd_);
}

bool ProcessEnd::ended(std::chrono::milliseconds timeout) const {
  if (fd_ < 0) return true;
  struct pollfd p = {fd_, POLLIN, 0};
  // A pidfd becomes readable when its process ends and stays tied to that process even if the pid
  // is reused. A timeout gives 0, and so false.
  return poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

}  // namespace mvtest
