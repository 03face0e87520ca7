// The end-to-end harness: a real program run on ptys with the test as the
// caller (the line) and as the sysop (the console), on a board of files.h.
//
// Both sides of a run are read into an 80 x 25 libvterm screen and kept as raw
// bytes. The caller's side is CP437 unless asked otherwise: its bytes are
// shown as their CP437 glyphs. Both screens answer what a program asks a
// terminal (a cursor-position report), as terminal programs do, unless told
// to keep silent. Every wait has a deadline; a run that is still alive at
// teardown is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/files.h"

namespace mvtest {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

// CP437 byte to its glyph as UTF-8 (bytes below 128 as they are).
std::string cp437_to_utf8(std::string_view bytes);

// The door information file as the BBS writes it (41 lines, CR LF).
struct DoorInfo {
  std::string name = "SYSOP";           // line 2
  std::string speed = "2400";           // line 5 ("0": local)
  std::string port = "1";               // line 6
  std::string bbs_dir;                  // line 9 (the board directory + "/" when empty)
  std::string ansi = "TRUE";            // line 10
  std::string security = "10";          // line 11
  std::string minutes = "60";           // line 14
  std::string logon_time;               // line 15 (now when empty)
  std::string extra = "0";              // line 16
  std::string use_port_speed = "TRUE";  // line 19 ("FALSE": open at line 20)
  std::string port_speed = "38400";     // line 20
  std::vector<std::pair<int, std::string>> extra_lines;  // (line number, text)
  std::vector<std::string> lines(const std::string& board_dir) const;
};

// Seconds since midnight now, from the local clock.
int seconds_now();

// Writes the door information file on the board.
void write_door_info(Board& board, const DoorInfo& info, std::string_view name = "DOOR.INF");

// A test's terminal: whether it shows a program's bytes as UTF-8 or as
// their CP437 glyphs, and whether it answers a program's questions.
struct TermKind {
  bool utf8 = false;
  bool answers = true;
};

// A terminal screen (80 x 25 unless given) fed through libvterm.
class Screen {
 public:
  explicit Screen(int rows = 25, int cols = 80);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  void feed(std::string_view utf8);
  // What the terminal answers (a cursor-position report) goes to `reply`;
  // without one it is dropped.
  void answer_with(std::function<void(std::string_view)> reply);
  void resize(int rows, int cols);
  // Row r (1 to the screen's rows) as UTF-8, trailing blanks removed.
  std::string row(int r) const;
  std::string text() const;  // all rows, "\n" between
  bool contains(std::string_view utf8) const;
  // PC colour numbers of a cell (1-based): foreground with +8 bright and
  // +16 blink, background 0-7; -1 when the colour is not a PC colour.
  int fg(int r, int c) const;
  int bg(int r, int c) const;
  std::pair<int, int> cursor() const;  // 1-based row, column

 private:
  struct Impl;
  Impl* impl_;
};

struct ProcessOptions {
  std::string program;                                   // path
  std::vector<std::string> args;                         // argv[1..]
  std::string cwd;                                       // "" stays in the test's directory
  std::vector<std::pair<std::string, std::string>> env;  // added or replaced
  std::vector<std::string> unset_env;
  std::vector<std::string> wrapper;  // e.g. {"faketime", "-f", "+0 x10"}
  bool line = true;                  // a pty pair as the caller's line, MORVANTO_COM<port>
  int port = 1;
  TermKind line_term;    // the caller's terminal on that line
  bool console = false;  // a pty as controlling terminal, stdin and stdout
  bool console_answers = true;
  int console_rows = 25, console_cols = 80;
};

// One run of a program.
class Process {
 public:
  explicit Process(ProcessOptions options);
  ~Process();  // kills the child if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // The caller types on the line; the sysop types on the console.
  void type(std::string_view bytes);
  void type_local(std::string_view bytes);

  // Waits (poll, no spinning) until the caller's screen, the line's bytes not
  // yet take()n, the local screen or standard output (when there is no
  // console) hold the text.
  bool wait_for(std::string_view utf8, Millis timeout = 10s);
  bool wait_for_raw(std::string_view bytes, Millis timeout = 10s);
  bool wait_for_local(std::string_view utf8, Millis timeout = 10s);
  bool wait_until(const std::function<bool()>& done, Millis timeout = 10s);

  Screen& screen() { return line_screen_; }
  Screen& local() { return local_screen_; }
  const std::string& raw() const { return line_raw_; }         // all bytes on the line
  const std::string& local_raw() const { return local_raw_; }  // all bytes on the console
  const std::string& out() const { return out_raw_; }          // stdout without a console
  const std::string& err() const { return err_raw_; }          // stderr
  // Stderr without the door's one report of the caller's terminal ("node N:
  // the caller's terminal is ..."), which every visit writes: what failed.
  std::string failures() const;
  // Bytes on the line since the last call of take().
  std::string take();
  // The caller's end of the line, for a protocol program run on it meanwhile.
  int line_fd() const { return line_master_; }
  // While such a program runs in a thread of the test's own, the waits here
  // leave the line to it and read only the console, stdout and stderr.
  void lend_line(bool lent) { line_lent_ = lent; }
  // Bytes such a program took off the line that belong to the caller's
  // screen: they are shown and kept as if read here.
  void seen_on_line(std::string_view bytes);

  // Carrier loss: the caller's side closes the line.
  void close_line();
  // The console's line discipline is in its ordinary cooked mode (echo and
  // line editing on), as a program leaves the sysop's terminal.
  bool console_cooked() const;
  // Closes the console (the sysop's terminal goes away: SIGHUP).
  void close_console();
  // The console's terminal takes a new size, as a window does (SIGWINCH).
  void resize_console(int rows, int cols);
  void signal(int sig);

  // Exit code (128 + n for signal n), or -1 when it has not ended in time.
  int wait_exit(Millis timeout = 10s);
  bool exited() const { return exited_; }
  // Text of everything seen so far, for failure messages.
  std::string dump() const;

 private:
  void pump(int timeout_ms);
  void reap();
  // Once the program has ended: reads everything it wrote.
  void drain();

  ProcessOptions options_;
  pid_t pid_ = -1;
  int line_master_ = -1;
  int line_slave_ = -1;
  int console_master_ = -1;
  int console_slave_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool exited_ = false;
  bool line_lent_ = false;
  bool drained_ = false;
  int exit_code_ = -1;
  std::string line_raw_, local_raw_, out_raw_, err_raw_;
  size_t taken_ = 0;
  Screen line_screen_, local_screen_;
};

// A shell command line run to its end, for what needs the shell's redirections.
struct ProgramRun {
  int exit_code = -1;  // -1: did not exit normally
  std::string output;  // standard output
};
ProgramRun run_command(const std::string& command);

// The door on a board: cwd the board, the tail split at blanks as argv.
ProcessOptions door_options(const Board& board, std::string_view tail);

// The number after key on its line of /proc/PID/FILE ("VmHWM:" in status,
// in KiB; "rchar:" in io), or -1 when there is none (the process is gone).
long long proc_number(pid_t pid, std::string_view file, std::string_view key);
// The children of pid's main thread, oldest first.
std::vector<pid_t> children_of(pid_t pid);
// The children the calling thread forked, oldest first.
std::vector<pid_t> children_of_this_thread();

// A watch on the end of a process that need not be our child (a pidfd),
// taken before whatever should end it.
class ProcessEnd {
 public:
  explicit ProcessEnd(pid_t pid);
  ~ProcessEnd();
  ProcessEnd(const ProcessEnd&) = delete;
  ProcessEnd& operator=(const ProcessEnd&) = delete;
  // True once the process has ended (a zombie has), within the timeout; one
  // already gone when the watch was taken has ended too.
  bool ended(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  int fd_ = -1;  // -1: the process was gone already
};

}  // namespace mvtest
