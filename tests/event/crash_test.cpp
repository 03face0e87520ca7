// MVEvent killed with SIGKILL at many instants of a large run, each time
// followed by a complete run: no record of the data before the run may be
// lost, and the end state must be that of one or two complete runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "event/test_board.h"

namespace mv {
namespace {

using namespace mv::test;
using Clock = std::chrono::steady_clock;

// Smaller under the sanitizers, which slow every run several times over.
#if defined(__SANITIZE_ADDRESS__)
constexpr int file_records = 40000;
constexpr int kills = 25;
#else
constexpr int file_records = 150000;
constexpr int kills = 40;
#endif
constexpr int user_records = 20000;

// The data before the run and what a complete run must make of it. Ages keep
// far from the limits (30 and 90 days), so the date turning makes no change.
struct Model {
  std::string files_before, files_expired, files_after;
  std::string users_before, users_after;
  std::string backup_before = encode_all(
      std::vector<FileRecord>{file_record("Old", "Backup", "0.MVN", "01-01-1990", -1, 1)});
};

Model make_model() {
  Model m;
  std::vector<FileRecord> before, expired, after;
  for (int i = 0; i < file_records; ++i) {
    // Senders without a user record, so counters play no part in the model
    // (a run killed between a debit and its record may debit twice).
    FileRecord r = file_record("Sender " + std::to_string(i % 97), "Recipient",
                               std::to_string(i % 3000 + 1) + ".MVN", "", 0, 0);
    r.description_line1 = pad_to("record " + std::to_string(i), 40);
    FileRecord e = r;
    switch (i % 5) {
      case 0:
        r.date_uploaded = days_ago(5);
        e = r;
        break;  // waits on
      case 1:
        r.date_uploaded = days_ago(50);
        e = r;
        e.downloaded = -1;
        e.informed = 3;
        break;
      case 2:
        r.date_uploaded = days_ago(200);
        e = r;
        e.downloaded = -1;
        e.informed = -1;
        break;
      case 3:
        r.date_uploaded = days_ago(10);
        r.downloaded = r.informed = -1;
        e = r;
        break;  // told: dropped
      case 4:
        r.date_uploaded = days_ago(10);
        r.downloaded = -1;
        r.informed = 1;
        e = r;
        break;
    }
    before.push_back(r);
    expired.push_back(e);
    if (!(e.downloaded == -1 && e.informed == -1)) after.push_back(e);
  }
  m.files_before = encode_all(before);
  m.files_expired = encode_all(expired);
  m.files_after = encode_all(after);
  std::vector<UserRecord> users, kept;
  for (int i = 0; i < user_records; ++i) {
    UserRecord u = user_record("User " + std::to_string(i), 1, 100, i % 7 == 0 ? -1 : 0);
    users.push_back(u);
    if (u.deleted != -1) kept.push_back(u);
  }
  m.users_before = encode_all(users);
  m.users_after = encode_all(kept);
  return m;
}

void lay_out(const Board& board, const Model& m) {
  board.config("STORE\\", "30");
  spill(board.at("MVFiles.Dat"), m.files_before);
  spill(board.at("MVFiles.Bak"), m.backup_before);
  spill(board.at("MVUsers.Dat"), m.users_before);
}

pid_t start_mvevent(const fs::path& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    freopen("/dev/null", "w", stdout);
    execl(MORVANTO_BUILD_DIR "/MVEvent", "MVEvent", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void finish(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
}

// Each record of the data file is either as it was or as the expiry made it.
bool partly_expired(const std::string& dat, const Model& m) {
  if (dat.size() != m.files_before.size()) return false;
  for (size_t at = 0; at < dat.size(); at += file_record_size) {
    if (dat.compare(at, file_record_size, m.files_before, at, file_record_size) != 0 &&
        dat.compare(at, file_record_size, m.files_expired, at, file_record_size) != 0)
      return false;
  }
  return true;
}

TEST(MVEventCrash, KilledAnywhereThenRunAgainLosesNothing) {
  Model m = make_model();

  // One complete run gives the model's result, and its duration.
  Board reference(false);
  lay_out(reference, m);
  auto start = Clock::now();
  finish(start_mvevent(reference.dir));
  auto duration = Clock::now() - start;
  ASSERT_EQ(slurp(reference.at("MVFiles.Dat")), m.files_after);
  ASSERT_EQ(slurp(reference.at("MVFiles.Bak")), m.files_expired);
  ASSERT_EQ(slurp(reference.at("MVUsers.Dat")), m.users_after);
  ASSERT_EQ(slurp(reference.at("MVUsers.Bak")), m.users_before);

  int replaced_files = 0, replaced_users = 0;
  for (int k = 0; k < kills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    Board board(false);
    lay_out(board, m);
    pid_t pid = start_mvevent(board.dir);
    std::this_thread::sleep_for(duration * (k + 0.5) / kills);
    kill(pid, SIGKILL);
    finish(pid);

    // Right after the kill: complete data files, every record still there.
    std::string dat = slurp(board.at("MVFiles.Dat"));
    std::string bak = slurp(board.at("MVFiles.Bak"));
    bool files_done = dat == m.files_after;
    ASSERT_TRUE(files_done || partly_expired(dat, m));
    if (files_done) {
      ASSERT_EQ(bak, m.files_expired);  // the dropped records are in the backup
    } else {
      ASSERT_TRUE(bak == m.backup_before || bak == m.files_expired);
    }
    std::string users = slurp(board.at("MVUsers.Dat"));
    bool users_done = users == m.users_after;
    ASSERT_TRUE(users_done || users == m.users_before);
    if (users_done) {
      ASSERT_EQ(slurp(board.at("MVUsers.Bak")), m.users_before);
    }
    replaced_files += files_done;
    replaced_users += users_done;

    // A complete run ends as one run (or, where the killed run got that far, two runs) would.
    finish(start_mvevent(board.dir));
    EXPECT_EQ(slurp(board.at("MVFiles.Dat")), m.files_after);
    EXPECT_EQ(slurp(board.at("MVFiles.Bak")), files_done ? m.files_after : m.files_expired);
    EXPECT_EQ(slurp(board.at("MVUsers.Dat")), m.users_after);
    EXPECT_EQ(slurp(board.at("MVUsers.Bak")), users_done ? m.users_after : m.users_before);
    for (const char* name : {"MVFiles.New", "MVFiles.Old", "MVUsers.New", "MVUsers.Old"})
      EXPECT_FALSE(board.has(name)) << name;
  }
  // The kills fell before, inside and after the rewrite.
  EXPECT_GT(replaced_files, 0);
  EXPECT_LT(replaced_users, kills);
  std::printf("run %.0f ms; files replaced in %d, users in %d of %d kills\n",
              std::chrono::duration<double, std::milli>(duration).count(), replaced_files,
              replaced_users, kills);
}

}  // namespace
}  // namespace mv
