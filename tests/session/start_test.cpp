// start_session in-process: the session context derived from the door
// information file and Morvanto.Cfg, and the port descriptor it opens with.
#include "door/session/start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "harness/session_fixture.h"

namespace mvtest {
namespace {

struct StartSession : SessionFixture {
  DoorInfo info;
  std::vector<std::string> config;
  int saved_stdin = -1;

  void SetUp() override {
    SessionFixture::SetUp();
    config = {"BBS", "Sys",   "10", "100", "3", "50", "STORE/", "30", dir / "Morvanto.Cfg",
              "RTS", "U.LST", ""};
    info.logon_time = std::to_string(now);
    // No terminal for the console: start_session must not take the test's.
    saved_stdin = dup(0);
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    close(null_fd);
  }
  void TearDown() override {
    dup2(saved_stdin, 0);
    close(saved_stdin);
    SessionFixture::TearDown();
  }
  void write(const std::string& name, const std::vector<std::string>& lines) {
    std::ofstream f(dir / name, std::ios::binary);
    for (const auto& l : lines) f << l << "\r\n";
  }
  void start() {
    write("Morvanto.Cfg", config);
    write("DOOR.INF", info.lines(dir.path()));
    ASSERT_EQ(mv::start_session(s, "DOOR.INF WORK").outcome, mv::StartOutcome::ready);
  }
};

TEST_F(StartSession, DerivesLimitsAndFlags) {
  open_line();           // MORVANTO_COM1 is the test's pty
  info.security = "50";  // equal to line 6: a sysop
  info.speed = "14400";
  info.use_port_speed = "FALSE";
  info.port_speed = "38400";
  info.minutes = "45";
  info.extra = "30";
  start();
  EXPECT_TRUE(s.is_sysop);
  EXPECT_EQ(s.max_users, 10);  // whatever line 5 says
  EXPECT_EQ(s.max_bytes, 100 * 1024);
  EXPECT_EQ(s.max_active_files, 10);
  EXPECT_EQ(s.max_days, 30);
  EXPECT_EQ(s.time_allowed, 45 * 60);
  EXPECT_EQ(s.extra_time, 30);
  EXPECT_EQ(s.connect_speed, 14400);
  EXPECT_TRUE(s.rts_flow);
  EXPECT_TRUE(s.ansi_enabled);
  EXPECT_FALSE(s.local_mode);
  EXPECT_EQ(s.open_speed, 38400);
  EXPECT_EQ(s.caller_log_path, dir.path() + "/Callers.Tmp");
  EXPECT_EQ(s.minutes_left, 46);
  EXPECT_TRUE(mv::port_carrier(s.port));
}

TEST_F(StartSession, LineNineteenOtherThanFalseOpensAtTheConnectSpeed) {
  open_line();
  info.speed = "14400";
  info.use_port_speed = "false";
  info.port_speed = "38400";
  config[9] = "rts";
  config[4] = "3";
  start();
  EXPECT_FALSE(s.is_sysop);
  EXPECT_EQ(s.max_users, 3);
  EXPECT_EQ(s.open_speed, 14400);
  EXPECT_EQ(mv::build_port_descriptor(s), "COM1:14400,N,8,1,RB512,XON");
}

TEST_F(StartSession, ReadsFortyOneDoorLinesAtMost) {
  info.speed = "0";
  std::vector<std::string> lines = info.lines(dir.path());
  for (int n = 42; n <= 60; ++n) lines.push_back("line " + std::to_string(n));
  write("Morvanto.Cfg", config);
  write("DOOR.INF", lines);
  ASSERT_EQ(mv::start_session(s, "DOOR.INF WORK").outcome, mv::StartOutcome::ready);
  EXPECT_EQ(s.door_lines.size(), 41u);
  EXPECT_TRUE(s.local_mode);
  EXPECT_EQ(mv::port_fd(s.port), -1);  // local mode opens no line
}

TEST(PortDescriptor, NamesPortSpeedAndFlowControl) {
  mv::Session s;
  s.com_port = 2;
  s.connect_speed = 19200;
  s.rts_flow = true;
  EXPECT_EQ(mv::build_port_descriptor(s), "COM2:19200,N,8,1,RB512,RTS");
  EXPECT_EQ(s.open_speed, 19200);
  s.use_port_speed = true;
  s.port_speed = 115200;
  s.rts_flow = false;
  EXPECT_EQ(mv::build_port_descriptor(s), "COM2:115200,N,8,1,RB512,XON");
  EXPECT_EQ(mv::detect_desqview(), 0);
}

}  // namespace
}  // namespace mvtest
