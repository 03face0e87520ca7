// The committed demo board: it is what its generator writes, and MVEvent
// does on it what demo/board/README.md says.
#include <gtest/gtest.h>

#include "event/event_helpers.h"

namespace mv {
namespace {

using namespace mvtest;

const fs::path demo = fs::path(MORVANTO_SOURCE_DIR) / "demo" / "board";

TEST(DemoBoard, IsTheGeneratorsOutput) {
  Board fresh;
  ASSERT_EQ(
      run_command("'" MORVANTO_BUILD_DIR "/tools/make_demo_board' '" + fresh.path + "'").exit_code,
      0);
  for (const char* name : {"MVUsers.Dat", "MVFiles.Dat", "USERS.LST", "store/1.MVN", "store/2.MVN",
                           "store/3.MVN", "store/4.MVN"}) {
    EXPECT_EQ(fresh.read_file(name), read_file(demo / name))
        << name << ": run tools/make_demo_board demo/board";
  }
}

TEST(DemoBoard, EventExpiresBobsOldFileAndKeepsTheRest) {
  Board board;
  fs::copy(demo, board.path, fs::copy_options::recursive);
  auto users_before = board.users();
  ASSERT_EQ(users_before.size(), 4u);
  EXPECT_EQ(users_before[3].user_name, pad_to("Bob Brown", 30));
  EXPECT_EQ(users_before[3].active_files, 1);

  ProgramRun run = run_mvevent(board.path, "2026-12-23");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.output,
            "\r\nMVEvent.Exe v1.0\r\nDone! - 1 Expired, 2 Stored Files Deleted, MVFiles.Dat 1 "
            "Dropped 3 Kept, MVUsers.Dat 0 Dropped 4 Kept\r\n");
  auto files = board.file_records();
  ASSERT_EQ(files.size(), 3u);  // Bob's six-year-old file is dropped untold
  EXPECT_EQ(files[0].stored_as, pad_to("1.MVN", 12));
  EXPECT_EQ(files[2].informed, 1);  // Sysop is still to be told of Mary's download
  EXPECT_EQ(board.file_records("MVFiles.Bak")[3].informed, -1);
  EXPECT_EQ(board.users()[3].active_files, 0);
  EXPECT_EQ(board.users()[3].active_bytes, 0);
  EXPECT_TRUE(board.exists("store/1.MVN") && board.exists("store/2.MVN"));
  EXPECT_FALSE(board.exists("store/3.MVN") ||
               board.exists("store/4.MVN"));  // nobody waits for them
}

}  // namespace
}  // namespace mv
