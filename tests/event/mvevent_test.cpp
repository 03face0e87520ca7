// The built MVEvent program run in a temporary board, its date set by faketime.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include "event/event_helpers.h"
#include "harness/board_lock.h"

namespace mv {
namespace {

using namespace mvtest;

const std::string banner = "\r\nMVEvent.Exe v1.0\r\n";

TEST(MVEventProgram, ExpiresCountsDeletesAndCompacts) {
  Board board;
  board.write_config(event_config("STORE\\", "30"));
  board.write_users(
      {user_record("Sysop"), user_record("Mary Jones", 2, 3000), user_record("Gone", 0, 0, -1)});
  board.write_file_records({file_record("Mary Jones", "Sysop", "1.MVN", "01-01-1995", 0, 0, 1000),
                            file_record("Mary Jones", "Sysop", "2.MVN", "11-01-1994", 0, 0, 2000),
                            file_record("Sysop", "Mary Jones", "3.MVN", "01-20-1995", -1, -1, 10)});
  for (const char* name : {"STORE/1.MVN", "STORE/2.MVN", "STORE/3.MVN"})
    board.write_file(name, "data");

  ProgramRun run = run_mvevent(board.path, "1995-02-01");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            banner +
                "Done! - 2 Expired, 3 Stored Files Deleted, MVFiles.Dat 2 Dropped 1 Kept, "
                "MVUsers.Dat 1 Dropped 2 Kept\r\n");

  auto files = board.file_records();
  ASSERT_EQ(files.size(), 1u);  // 2.MVN was 92 days old: dropped untold; 3.MVN told: dropped
  EXPECT_EQ(files[0].stored_as, pad_to("1.MVN", 12));
  EXPECT_EQ(files[0].informed, 3);
  EXPECT_EQ(board.file_records("MVFiles.Bak").size(), 3u);
  auto users = board.users();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].active_files, 0);
  EXPECT_EQ(users[1].active_bytes, 0);
  EXPECT_EQ(board.users("MVUsers.Bak").size(), 3u);
  EXPECT_FALSE(board.exists("STORE/1.MVN") || board.exists("STORE/2.MVN") ||
               board.exists("STORE/3.MVN"));
  EXPECT_FALSE(board.exists("MVFiles.New") || board.exists("MVFiles.Old") ||
               board.exists("MVUsers.New"));
}

TEST(MVEventProgram, MissingConfigurationEndsWithCodeOne) {
  Board board;
  ProgramRun run = run_mvevent(board.path);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output, banner + "Error! - Can't Access Morvanto.Cfg!\r\n\r\n");
  EXPECT_TRUE(mvtest::nothing_but_lock_file(board.path));
}

TEST(MVEventProgram, WaitsForARunningDoorThenRefuses) {
  Board board;
  board.write_config(event_config("STORE\\", "30"));
  board.write_file_records({file_record("A", "B", "1.MVN", "01-01-1995", 0, 0)});
  std::string before = board.read_file("MVFiles.Dat");
  mvtest::BoardLockHold door(board.path, true);
  ASSERT_TRUE(door.held());
  // Ten seconds on a board; a test needs less to see the wait end.
  setenv("MORVANTO_EVENT_WAIT_MS", "300", 1);
  auto start = std::chrono::steady_clock::now();
  ProgramRun run = run_mvevent(board.path);
  auto waited = std::chrono::steady_clock::now() - start;
  unsetenv("MORVANTO_EVENT_WAIT_MS");
  door.release();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.output,
            banner + "Error! - Morvanto Or MVEdit Is Running, Nothing Was Changed!\r\n\r\n");
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  EXPECT_LT(waited, std::chrono::seconds(30));
  EXPECT_EQ(board.read_file("MVFiles.Dat"), before);
  EXPECT_FALSE(board.exists("MVFiles.Bak"));
}

// A FIFO where the journal or a data file belongs would block MVEvent's open
// for ever (a run from cron that never ends); it is told as the file it
// stands for, and the run changes nothing.
TEST(MVEventProgram, AFifoInPlaceOfTheJournalOrADataFileIsToldNotWaitedOn) {
  for (const char* name : {"MVData.Jnl", "MVFiles.Dat", "MVUsers.Dat"}) {
    SCOPED_TRACE(name);
    Board board;
    board.write_config(event_config("STORE\\", "30"));
    board.write_users({user_record("Mary Jones", 1, 1000)});
    board.write_file_records({file_record("Mary Jones", "Sysop", "1.MVN", "01-01-1995", 0, 0)});
    board.write_file("STORE/1.MVN", "data");
    const std::string users = board.read_file("MVUsers.Dat"),
                      files = board.read_file("MVFiles.Dat");
    fs::remove(board / name);
    ASSERT_EQ(mkfifo((board / name).c_str(), 0600), 0);
    // Bounded, so that a run that waits fails here instead of hanging the suite.
    ProgramRun run =
        run_command("cd '" + board.path + "' && timeout 20 '" MORVANTO_BUILD_DIR "/MVEvent'");
    EXPECT_EQ(run.exit_code, 1);  // it could not do its work
    EXPECT_EQ(run.output, banner + "Error! - Can't Access " + name + "!\r\n");
    EXPECT_TRUE(fs::is_fifo(board / name));
    for (auto [file, bytes] : {std::pair{"MVUsers.Dat", users}, std::pair{"MVFiles.Dat", files}})
      if (std::string_view(file) != name) {
        EXPECT_EQ(board.read_file(file), bytes) << file;
      }
    EXPECT_TRUE(board.exists("STORE/1.MVN"));
    EXPECT_FALSE(board.exists("MVFiles.Bak") || board.exists("MVUsers.Bak"));
  }
}

}  // namespace
}  // namespace mv
