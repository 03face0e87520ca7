// The door's own functions under a fuzzer: a Session set up the way the unit
// tests set one up (tests/harness/session_fixture.h), in one private board
// directory for the whole process, on a clock that stands still.
//
// The sysop's keys come from a pipe the target fills before the call. When
// the pipe and the decoder have been empty for a while, the clock jumps ahead
// at every reading, so the idle guard ends the visit instead of the door
// waiting for a key for ever (EndReason::no_input). When a target wants to
// see what the caller was sent, the line is a fresh pty whose master a thread
// reads all the while, so nothing the door sends can block it.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "door/output/local_ansi.h"
#include "door/session/session.h"
#include "door/session/visit_end.h"
#include "fuzz/fuzz_check.h"
#include "platform/clock.h"
#include "records/user_record.h"

namespace mvfuzz {

// The process's board directory, made and entered on the first call. Standard
// input is taken away from a terminal, so that start-up never attaches the
// fuzzer's terminal as the sysop's console.
inline void enter_board() {
  static const bool entered = [] {
    if (isatty(STDIN_FILENO)) {
      int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
      check(null >= 0 && dup2(null, STDIN_FILENO) == STDIN_FILENO, "stdin from /dev/null");
      close(null);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mvfuzz-XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    check(chdir(pattern.c_str()) == 0, "chdir to the board");
    return true;
  }();
  (void)entered;
}

// Writes bytes as the whole file name in the board directory.
inline void put_file(const char* name, std::string_view bytes) {
  std::FILE* f = std::fopen(name, "wb");
  check(f != nullptr, "create a board file");
  check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(), "write a board file");
  check(std::fclose(f) == 0, "close a board file");
}

inline std::string repeated(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The lines of a text file as the door's reader ends them: at CR (an LF after
// it skipped) or at a lone LF; a last line without a line end still counts.
inline std::vector<std::string> lines_of(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      lines.push_back(line);
      line.clear();
      open = false;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

// One call of door code with a fresh session.
class DoorRun {
 public:
  mv::Session s;

  // with_line: the caller's line is a pty (else local mode). idle_jumps:
  // the clock jumps once no key is left to type.
  explicit DoorRun(bool with_line, bool idle_jumps = true) {
    enter_board();
    int fds[2];
    check(pipe2(fds, O_CLOEXEC) == 0, "keyboard pipe");
    keys_in_ = fds[0];
    keys_out_ = fds[1];
    mv::clock_replace([this, idle_jumps] {
      // Once every key is taken, a few readings more belong to the last key
      // (its time noted, the idle bell checked); after that the door is
      // polling for a key that will never come: let its time run out.
      dry_readings_ = keys_left() == 0 ? dry_readings_ + 1 : 0;
      if (idle_jumps && dry_readings_ > 20) idle_ += 400;
      int t = 12 * 3600 + idle_;
      char text[16];
      std::snprintf(text, sizeof text, "%02d:%02d:%02d", t / 3600 % 100, t / 60 % 60, t % 60);
      return mv::ClockReading{"12-23-2026", text};
    });
    s.local_mode = true;
    s.ansi_enabled = false;
    s.time_allowed = 24 * 3600;
    s.logon_time = 12 * 3600;
    s.last_key_time = 12 * 3600;
    s.user_record = mv::new_user_record("Tester");
    s.user_record_snapshot = s.user_record;
    s.user_record_number = 1;
    s.max_users = 3;
    s.max_bytes = 1024 * 1024;
    s.max_days = 30;
    s.bbs_name = "Test BBS";
    s.sysop_name = "Jim Sysop";
    mv::console_init(s.console);
    mv::local_ansi_init(s.ansi, s.console);
    mv::keyboard_open(s.keyboard, keys_in_);
    if (with_line) open_line();
  }

  ~DoorRun() {
    sent();
    mv::keyboard_close(s.keyboard);
    close(keys_in_);
    close(keys_out_);
    mv::clock_replace({});
  }

  DoorRun(const DoorRun&) = delete;
  DoorRun& operator=(const DoorRun&) = delete;

  // Keys the sysop types, all of them waiting before the call.
  void type(std::string_view bytes) {
    check(bytes.size() < 60000, "keys fit in the pipe");
    check(write(keys_out_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
          "type the keys");
  }

  // Bytes typed and not yet taken by the door (in the pipe or decoded).
  size_t keys_left() const {
    int in_pipe = 0;
    check(ioctl(keys_in_, FIONREAD, &in_pipe) == 0, "FIONREAD on the keyboard pipe");
    return static_cast<size_t>(in_pipe) + s.keyboard.decoder.keys.size() +
           s.keyboard.decoder.pending.size();
  }

  // The end reason when f ends the visit, nothing when it returns.
  template <typename F>
  std::optional<mv::EndReason> run(F f) {
    try {
      f();
    } catch (const mv::VisitEnd& end) {
      return end.reason;
    }
    return std::nullopt;
  }

  // Everything the door sent on the line (and drew on the sysop's console);
  // the line is closed by this. A
  // marker written behind the door's bytes (the pty keeps their order) says
  // when all of them have come through; it is new for every call, so no
  // input can hold it.
  std::string sent() {
    mv::flush_output(s);  // what the door gathered and would send at its next wait
    if (line_slave_ < 0) return received_;
    std::random_device random;
    const std::string marker =
        "\x1b]mvfuzz;" + std::to_string(random()) + "-" + std::to_string(random()) + "\x07";
    // The pty may take the marker in pieces, or a timer signal of the
    // fuzzer may cut a write short while the reader catches up.
    for (size_t done = 0; done < marker.size();) {
      ssize_t n = write(line_slave_, marker.data() + done, marker.size() - done);
      if (n < 0 && errno == EINTR) continue;
      check(n > 0, "write the marker");
      done += static_cast<size_t>(n);
    }
    size_t at;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      arrived_.wait(lock, [&] { return received_.find(marker) != std::string::npos || ended_; });
      at = received_.find(marker);
    }
    check(at != std::string::npos, "the line delivers the marker");
    mv::port_close(s.port);
    close(line_slave_);
    line_slave_ = -1;
    reader_.join();
    close(line_master_);
    line_master_ = -1;
    received_.resize(at);
    return received_;
  }

 private:
  void open_line() {
    check(openpty(&line_master_, &line_slave_, nullptr, nullptr, nullptr) == 0, "openpty");
    fcntl(line_master_, F_SETFD, FD_CLOEXEC);
    fcntl(line_slave_, F_SETFD, FD_CLOEXEC);
    char name[128];
    check(ptsname_r(line_master_, name, sizeof name) == 0, "ptsname");
    setenv("MORVANTO_COM1", name, 1);
    check(mv::port_open(s.port, "COM1:38400,N,8,1,RB512,RTS").ok(), "open the line");
    s.local_mode = false;
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        ssize_t n = read(line_master_, buf, sizeof buf);
        std::lock_guard<std::mutex> lock(mutex_);
        if (n <= 0) {
          ended_ = true;
        } else {
          received_.append(buf, static_cast<size_t>(n));
        }
        arrived_.notify_all();
        if (n <= 0) return;
      }
    });
  }

  int keys_in_ = -1;
  int keys_out_ = -1;
  int idle_ = 0;          // seconds the clock has jumped
  int dry_readings_ = 0;  // clock readings since the last key was taken
  int line_master_ = -1;
  int line_slave_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;  // guarded by mutex_ while the reader runs
  bool ended_ = false;
};

}  // namespace mvfuzz
