// MVEvent killed at each of its file-changing system calls in turn, then run
// again: the data files and the store must end exactly as after one run that
// was never killed, on a board of a few records and on one whose changes
// span several blocks and several journal writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "crash/kill_points.h"
#include "editor/file_editor.h"
#include "event/event_helpers.h"

namespace mv {
namespace {

using namespace mvtest;
using mvtest::crash::KillPoint;

// A board of `groups` copies of records with every kind of change: records
// that expire told and untold (their senders debited, twice over for Mary,
// who has two user records), one that waits on, finished ones told and
// untold, stored files shared, needed, not needed and named by nobody; and
// once a damaged name and a user marked deleted.
void lay_out(Board& board, int groups) {
  board.write_config(event_config("STORE\\", "30"));
  board.write_users({user_record("Sysop"), user_record("Mary Jones", 3, 3000),
                     user_record("Bob Brown", 1, 500), user_record("Gone", 2, 20, -1),
                     user_record("Mary Jones", 0, 0)});
  std::vector<FileRecord> files;
  for (int g = 0; g < groups; ++g) {
    auto name = [&](int n) { return std::to_string((g * 7 + n - 1) % 30000 + 1) + ".MVN"; };
    files.push_back(file_record("Mary Jones", "Sysop", name(1), days_ago(50), 0, 0, 100));
    files.push_back(file_record("Mary Jones", "Bob Brown", name(1), days_ago(50), 0, 0, 100));
    files.push_back(file_record("Mary Jones", "Sysop", name(2), days_ago(200), 0, 0, 70));
    files.push_back(file_record("Bob Brown", "Sysop", name(3), days_ago(5), 0, 0, 500));
    files.push_back(file_record("Sysop", "Mary Jones", name(4), days_ago(10), -1, -1, 10));
    files.push_back(file_record("Sysop", "Bob Brown", name(5), days_ago(10), -1, 1, 10));
    if (g == 0)
      files.push_back(file_record("Sysop", "Bob Brown", "../USERS.LST", days_ago(10), -1, 1, 10));
  }
  board.write_file_records(files);
  board.write_file("USERS.LST", "the BBS user list");
  for (int n = 1; n <= 7 * std::min(groups, 4); ++n)
    board.write_file("STORE/" + std::to_string(n) + ".MVN", "data");
}

struct Outcome {
  std::string files, users;
  std::set<std::string> store;
};

Outcome outcome_of(const Board& board) {
  Outcome o{board.read_file("MVFiles.Dat"), board.read_file("MVUsers.Dat"), {}};
  for (const auto& entry : fs::directory_iterator(board / "STORE"))
    o.store.insert(entry.path().filename().string());
  o.store.insert(board.read_file("USERS.LST"));
  return o;
}

// MVEvent in dir under strace; killed at the point when one is given.
ProgramRun traced_run(const Board& board, const fs::path& trace, const KillPoint* kill) {
  // LeakSanitizer cannot work under ptrace, and would end a sanitizer build with 1.
  return run_command("cd '" + board.path + "' && ASAN_OPTIONS=detect_leaks=0 " +
                     mvtest::crash::shell_quoted(mvtest::crash::strace_args(trace, {}, kill)) +
                     "'" MORVANTO_BUILD_DIR "/MVEvent' 2>/dev/null");
}

TEST(MVEventCrash, KilledAtEveryFileChangeThenRunAgainEndsAsOneRun) {
  for (int groups : {1, 1500}) {
    SCOPED_TRACE(std::to_string(groups) + " groups of records");
    Board clean;
    TempDir scratch;
    lay_out(clean, groups);
    ProgramRun run = traced_run(clean, scratch / "trace", nullptr);
    ASSERT_EQ(run.exit_code, 0);
    const Outcome expected = outcome_of(clean);
    const std::vector<KillPoint> points = mvtest::crash::kill_points(scratch / "trace");
    ASSERT_GT(points.size(), 20u);
    ASSERT_EQ(expected.files.size() % file_record_size, 0u);

    for (const KillPoint& point : points) {
      SCOPED_TRACE("killed at " + point.line);
      Board board;
      lay_out(board, groups);
      traced_run(board, scratch / "kill-trace", &point);
      ASSERT_TRUE(mvtest::crash::killed_by_injection(scratch / "kill-trace"));
      // A complete data file under each name at every instant.
      ASSERT_TRUE(board.exists("MVFiles.Dat") && board.exists("MVUsers.Dat"));

      ProgramRun again = run_mvevent(board.path);
      Outcome now = outcome_of(board);
      // (The output may differ: a compacted file numbers its records anew.)
      EXPECT_EQ(again.exit_code, 0);
      EXPECT_EQ(now.files, expected.files);
      EXPECT_EQ(now.users, expected.users);
      EXPECT_EQ(now.store, expected.store);
      for (const char* name :
           {"MVFiles.New", "MVFiles.Old", "MVUsers.New", "MVUsers.Old", "MVData.Jnl"})
        EXPECT_FALSE(board.exists(name)) << name;
      if (::testing::Test::HasFailure()) return;
    }
    std::printf("%d groups: %zu kill points\n", groups, points.size());
  }
}

TEST(MVEventCrash, AChangeLeftHalfMadeIsFinishedByTheNextProgramThatLocksAFile) {
  // Killed once its journal is on disk and before any record changed: the
  // sysop's browser, the next to come, must show the change whole.
  Board clean;
  TempDir scratch;
  lay_out(clean, 1);
  ASSERT_EQ(traced_run(clean, scratch / "trace", nullptr).exit_code, 0);
  const std::vector<KillPoint> points = mvtest::crash::kill_points(scratch / "trace");
  auto journal = std::find_if(points.begin(), points.end(), [](const KillPoint& p) {
    return p.line.find("\"MVJ1") != std::string::npos;
  });
  ASSERT_NE(journal, points.end());
  auto first_record_write =
      std::find_if(journal, points.end(), [](const KillPoint& p) { return p.call == "pwrite64"; });
  ASSERT_NE(first_record_write, points.end());

  Board board;
  lay_out(board, 1);
  const std::string users_before = board.read_file("MVUsers.Dat");
  traced_run(board, scratch / "kill-trace", &*first_record_write);
  ASSERT_TRUE(mvtest::crash::killed_by_injection(scratch / "kill-trace"));
  ASSERT_TRUE(board.exists("MVData.Jnl"));
  ASSERT_EQ(board.read_file("MVUsers.Dat"), users_before);

  Editor ed;
  console_init(ed.console);
  ed.directory = board.path;
  ed.key_source = [] { return int{'Q'}; };
  browse_file_records(ed);
  EXPECT_FALSE(board.exists("MVData.Jnl"));
  std::vector<FileRecord> files = board.file_records();
  EXPECT_EQ(files[0].downloaded, -1);
  EXPECT_EQ(files[0].informed, 3);
  EXPECT_EQ(files[2].informed, -1);
  std::vector<UserRecord> users = board.users();
  EXPECT_EQ(users[1].active_files, 0);  // 3 less: two told of, one not
  EXPECT_EQ(users[1].active_bytes, 3000 - 270);
  EXPECT_EQ(users[4].active_files, -3);  // the second record of the same name, no floor

  // And the next run ends as one run would.
  run_mvevent(board.path);
  lay_out(clean, 1);
  run_mvevent(clean.path);
  EXPECT_EQ(board.read_file("MVFiles.Dat"), clean.read_file("MVFiles.Dat"));
  EXPECT_EQ(board.read_file("MVUsers.Dat"), clean.read_file("MVUsers.Dat"));
}

}  // namespace
}  // namespace mv
