// In-process tests of the door's dialogues and guards: a Session on a
// replaced clock, the caller's line a real pty (the test holds the master),
// and optionally a local keyboard on a second pty. A guard that trips ends
// the visit by throwing VisitEnd, which the test catches.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "door/output/local_ansi.h"
#include "door/output/output.h"
#include "door/session/session.h"
#include "door/session/visit_end.h"
#include "harness/harness.h"
#include "platform/clock.h"

namespace mvtest {

struct SessionFixture : ::testing::Test {
  Board dir;                    // empty: each test writes the files it needs
  CurrentDir in_dir{dir.path};  // the session's files are relative to it
  mv::Session s;
  int now = 12 * 3600;  // the clock, seconds since midnight
  int line_master = -1;
  int keyboard_master = -1;
  int keyboard_slave = -1;

  void SetUp() override {
    mv::clock_replace([this] {
      char t[16];
      std::snprintf(t, sizeof t, "%02d:%02d:%02d", (now / 3600) % 100, now / 60 % 60, now % 60);
      return mv::ClockReading{"12-23-2026", t};
    });
    s.caller_log_path = dir.path + "/Callers.Tmp";
    s.local_mode = true;
    s.ansi_enabled = true;
    s.time_allowed = 3600;
    s.logon_time = now;
    s.last_key_time = now;
    s.user_record = mv::new_user_record("Tester");
    s.user_record_snapshot = s.user_record;
    s.user_record_number = 1;
    mv::console_init(s.console);
    mv::local_ansi_init(s.ansi, s.console);
  }

  void TearDown() override {
    mv::port_close(s.port);
    for (int fd : {line_master, keyboard_master, keyboard_slave})
      if (fd >= 0) close(fd);
    mv::clock_replace({});
  }

  static int open_master(std::string& slave) {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    grantpt(m);
    unlockpt(m);
    char name[128];
    ptsname_r(m, name, sizeof name);
    slave = name;
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    return m;
  }

  // The caller's line: a pty opened through the serial layer.
  void open_line() {
    std::string slave;
    line_master = open_master(slave);
    setenv("MORVANTO_COM1", slave.c_str(), 1);
    ASSERT_TRUE(mv::port_open(s.port, "COM1:2400,N,8,1,RB512,RTS"));
    s.local_mode = false;
  }

  void open_keyboard() {
    std::string slave;
    keyboard_master = open_master(slave);
    keyboard_slave = open(slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios raw;
    tcgetattr(keyboard_slave, &raw);
    cfmakeraw(&raw);  // as console_attach leaves the sysop's terminal
    tcsetattr(keyboard_slave, TCSANOW, &raw);
    mv::keyboard_open(s.keyboard, keyboard_slave);
  }

  static void put(int fd, std::string_view bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Typed, and arrived: the next poll can see it.
  void type_line(std::string_view bytes) {
    put(line_master, bytes);
    pollfd p{mv::port_fd(s.port), POLLIN, 0};
    poll(&p, 1, 2000);
  }
  void type_local(std::string_view bytes) {
    put(keyboard_master, bytes);
    pollfd p{keyboard_slave, POLLIN, 0};
    poll(&p, 1, 2000);
  }

  // What the door sent on the line since the last call, once it flushed as
  // it does before every wait.
  std::string sent() {
    mv::flush_output(s);
    std::string out;
    char buf[4096];
    for (;;) {
      pollfd p{line_master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) break;
      ssize_t n = read(line_master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  // The end reason when f ends the visit, nothing when it returns.
  template <typename F>
  std::optional<mv::EndReason> end_reason_of(F f) {
    try {
      f();
    } catch (const mv::VisitEnd& end) {
      return end.reason;
    }
    return std::nullopt;
  }
};

}  // namespace mvtest
