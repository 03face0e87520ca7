// start_session in-process: the session context derived from the door
// information file and Morvanto.Cfg, and the port descriptor it opens with.
#include "door/session/start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "door/session/end.h"
#include "harness/board_lock.h"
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
  void start() {
    dir.write_config(config);
    write_door_info(dir, info);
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
  EXPECT_EQ(s.caller_log_path, dir.path + "/Callers.Tmp");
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
  std::vector<std::string> lines = info.lines(dir.path);
  for (int n = 42; n <= 60; ++n) lines.push_back("line " + std::to_string(n));
  dir.write_config(config);
  dir.write_lines("DOOR.INF", lines);
  ASSERT_EQ(mv::start_session(s, "DOOR.INF WORK").outcome, mv::StartOutcome::ready);
  EXPECT_EQ(s.door_lines.size(), 41u);
  EXPECT_TRUE(s.local_mode);
  EXPECT_EQ(mv::port_fd(s.port), -1);  // local mode opens no line
}

// A first step that fails refuses the visit, as the result and never by
// throwing: the message is told, and nothing of the board is touched.
TEST_F(StartSession, ARefusalIsTheResultAndTouchesNothing) {
  info.speed = "0";
  struct Case {
    const char* what;
    const char* tail;
    bool config;
    std::string driver;
  } cases[] = {
      {"blank tail", " \t ", true, dir / "Morvanto.Cfg"},
      {"no door file", "NOSUCH.INF WORK", true, dir / "Morvanto.Cfg"},
      {"no configuration", "DOOR.INF WORK", false, dir / "Morvanto.Cfg"},
      {"no driver", "DOOR.INF WORK", true, dir / "NO.DRIVER"},
  };
  write_door_info(dir, info);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "Morvanto.Cfg");
    config[8] = c.driver;
    if (c.config) dir.write_config(config);
    mv::Session fresh;
    ::testing::internal::CaptureStdout();
    mv::StartResult result = mv::start_session(fresh, c.tail);
    EXPECT_NE(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(result.outcome, mv::StartOutcome::refused);
    EXPECT_FALSE(std::filesystem::exists(dir / "MVUsers.Dat"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Callers.Tmp"));
    EXPECT_FALSE(fresh.usage.fd);
  }
}

// What ends the visit during start-up comes back as the result, with the
// reason end_session is to be given; the record was found first.
TEST_F(StartSession, AnEndDuringStartUpIsTheResultWithItsReason) {
  info.speed = "0";
  info.minutes = "1";
  info.logon_time = std::to_string(now - 200);  // 140 seconds over a minute's allowance
  dir.write_config(config);
  write_door_info(dir, info);
  mv::StartResult used_up = mv::start_session(s, "DOOR.INF WORK");
  EXPECT_EQ(used_up.outcome, mv::StartOutcome::ended);
  EXPECT_EQ(used_up.end.reason, mv::EndReason::time_expired);
  EXPECT_EQ(s.user_record_number, 1);
  EXPECT_EQ(std::filesystem::file_size(dir / "MVUsers.Dat"),
            static_cast<uintmax_t>(mv::user_record_size));
  EXPECT_FALSE(std::filesystem::exists(dir / "Callers.Tmp"));  // not "Entered Morvanto Door"

  std::filesystem::remove(dir / "MVUsers.Dat");
  std::filesystem::create_directory(dir / "MVUsers.Dat");
  mv::Session fresh;
  mv::StartResult failed = mv::start_session(fresh, "DOOR.INF WORK");
  EXPECT_EQ(failed.outcome, mv::StartOutcome::ended);
  EXPECT_EQ(failed.end.reason, mv::EndReason::failure);
  EXPECT_EQ(failed.end.failure, "   Error! - Can't Access MVUsers.Dat!");
}

// The board directory holds the configuration, the data files with their
// journal, and the usage lock, wherever the door runs; the door file is the
// command tail's.
TEST_F(StartSession, TheBoardsFilesAreThoseOfItsDirectory) {
  TempDir board;
  s.board_dir = board.path;
  info.speed = "0";
  config[8] = board / "Morvanto.Cfg";
  std::string cfg;
  for (const auto& l : config) cfg += l + "\r\n";
  write_file(board / "Morvanto.Cfg", cfg);
  write_file(board / "MVData.Jnl", "cut short");  // a killed change
  write_door_info(dir, info);
  ASSERT_EQ(mv::start_session(s, "DOOR.INF WORK").outcome, mv::StartOutcome::ready);
  EXPECT_EQ(std::filesystem::file_size(board / "MVUsers.Dat"),
            static_cast<uintmax_t>(mv::user_record_size));
  EXPECT_FALSE(std::filesystem::exists(dir / "MVUsers.Dat"));
  EXPECT_FALSE(std::filesystem::exists(board / "MVData.Jnl"));  // the lock finished it

  auto lockable = [](const std::string& directory) {
    return BoardLockHold(directory, false, false).held();
  };
  EXPECT_FALSE(lockable(board.path));  // MVEvent would wait for this door
  EXPECT_TRUE(lockable(dir.path));

  ++s.user_record.files_uploaded;
  mv::end_session(s, mv::EndReason::normal);
  const std::string bytes = read_file(board / "MVUsers.Dat");
  ASSERT_EQ(bytes.size(), size_t{mv::user_record_size});
  EXPECT_EQ(mv::decode_user_record(reinterpret_cast<const uint8_t*>(bytes.data())).files_uploaded,
            1);
  EXPECT_TRUE(lockable(board.path));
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
