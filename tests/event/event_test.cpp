// MVEvent's passes on real files in a temporary board, with the clock set.
#include "event/event.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "event/event_helpers.h"
#include "event/stored_files.h"
#include "harness/board_lock.h"
#include "platform/clock.h"

namespace mv {
namespace {

using namespace mvtest;

// The passes work in the current directory: the board's.
struct EventTest : ::testing::Test {
  // Members are destroyed in reverse order, so in_board goes before the board whose path it was
  // built from. Swapping the two declarations would also build in_board from a board that does not
  // exist yet.
  Board board;
  CurrentDir in_board{board.path};
  // The clock replacement is kept outside the fixture, so an empty one is put in after each test.
  // Without this a test's date would carry over into the next one.
  void TearDown() override { clock_replace({}); }
  // Takes MM-DD-YYYY. The lambda holds its own copy of the date because it is called after this
  // function has returned.
  void today(const std::string& date) {
    clock_replace([date] { return ClockReading{date, "03:00:00"}; });
  }
  // The run's standard output; its result and standard error are kept.
  std::string run(const std::string& date, int wait_ms = 1000) {
    // The date has to be in place before run_event, since every age in the run is counted from it.
    today(date);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The run is given "." and so works on whatever directory is current. That is how tests with a
    // second Board and CurrentDir reuse this helper without passing a path.
    done = run_event(".", wait_ms);
    err = ::testing::internal::GetCapturedStderr();
    return ::testing::internal::GetCapturedStdout();
  }
  // Belongs to the latest run() only. A test that calls run_event directly must check the returned
  // value itself.
  bool done = false;
  std::string err;
};

// Expected at the head of the output even when a run is refused, so failing cases compare against
// banner plus the error.
const std::string banner = "\r\nMVEvent.Exe v1.0\r\n";

// The line a run that got through every pass ends with.
std::string summary(int expired, int deleted, int files_dropped, int files_kept, int users_dropped,
                    int users_kept) {
  // The counts follow the order of the text: summary(2, 0, 1, 3, 1, 1) reads 2 expired, 0 stored
  // files deleted, files 1 dropped 3 kept, users 1 dropped 1 kept.
  auto n = [](int count) { return std::to_string(count); };
  return "Done! - " + n(expired) + " Expired, " + n(deleted) +
         " Stored Files Deleted, MVFiles.Dat " + n(files_dropped) + " Dropped " + n(files_kept) +
         " Kept, MVUsers.Dat " + n(users_dropped) + " Dropped " + n(users_kept) + " Kept\r\n";
}

// The current directory as the board's log names it.
std::string here() {
  // Canonical gives an absolute path with symbolic links resolved, so the expected messages hold
  // even where the temporary directory is reached through a link. It is evaluated at the call, so
  // the board in question must be current then.
  return fs::canonical(".").string();
}

TEST_F(EventTest, ThirtyDayExample) {
  // The ages count from 01-01-1995: January gives 31 days, February 28 and March 31, so 04-01 is
  // day 90 and 04-02 day 91. Both limits are exclusive: 30 still waits and 90 is still told.
  struct Case {
    const char* date;
    int16_t downloaded, informed;
    bool kept;
  } cases[] = {
      {"01-31-1995", 0, 0, true},     // age 30: still waiting
      {"02-01-1995", -1, 3, true},    // age 31: expired, the sender is to be told
      {"04-01-1995", -1, 3, true},    // age 90 is not more than three times 30
      {"04-02-1995", -1, -1, false},  // age 91: expired untold and dropped at once
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    // All the cases share one board, so the configuration, both data files and the stored file are
    // laid out anew each round. The run before may have marked, dropped or deleted them.
    board.write_config(event_config("STORE\\", "30"));
    board.write_users({user_record("Sysop"), user_record("Mary Jones", 1, 1000)});
    board.write_file_records(
        {file_record("Mary Jones", "Sysop", "1.MVN", "01-01-1995", 0, 0, 1000)});
    board.write_file("STORE/1.MVN", "data");
    // The one record is also the only one naming 1.MVN, so the same 0 or 1 serves as the expired
    // count and the deleted count.
    const int expired = c.downloaded == -1 ? 1 : 0;
    EXPECT_EQ(run(c.date),
              banner + summary(expired, expired, c.kept ? 0 : 1, c.kept ? 1 : 0, 0, 2));
    EXPECT_TRUE(done);
    EXPECT_EQ(err, "");

    // The backup holds the records as the expiry left them, before any are dropped. For the 91-day
    // case it is the only place where the flags can still be read.
    auto backup = board.file_records("MVFiles.Bak");
    ASSERT_EQ(backup.size(), 1u);
    EXPECT_EQ(backup[0].downloaded, c.downloaded);
    EXPECT_EQ(backup[0].informed, c.informed);
    EXPECT_EQ(board.file_records().size(), c.kept ? 1u : 0u);
    EXPECT_EQ(board.exists("STORE/1.MVN"), !expired);
    // Mary starts with 1 file and 1000 bytes, exactly this record, so one debit brings both to 0
    // whether or not she is to be told.
    EXPECT_EQ(board.users()[1].active_files, expired ? 0 : 1);
    EXPECT_EQ(board.users()[1].active_bytes, expired ? 0 : 1000);
  }
}

TEST_F(EventTest, VeryOldNeedsThreeTimesTheMaximumWithoutWrapping) {
  // 3 x 20000 wraps to -5536 in 16 bits, which would make every expiry untold.
  board.write_config(event_config("", "20000"));
  board.write_file_records({file_record("A", "B", "1.MVN", "01-01-1980", 0, 0),
                            file_record("A", "B", "2.MVN", "01-01-1900", 0, 0)});
  run("01-01-2040");  // age 21915: expired, but far from three times the maximum
  // 21915 is over 20000 but under 60000, so both are expired with the sender still to be told.
  // Against a limit of -5536 they would have got -1 and been dropped.
  auto backup = board.file_records("MVFiles.Bak");
  EXPECT_EQ(backup[0].informed, 3);
  EXPECT_EQ(backup[1].informed, 3);  // years before 1980 add no days: the same age
  EXPECT_EQ(board.file_records().size(), 2u);
}

TEST_F(EventTest, DateWithoutDigitsIsDayZeroAndExpiresAtOnce) {
  board.write_config(event_config("", "30"));
  board.write_file_records({file_record("A", "B", "1.MVN", "", 0, 0),
                            file_record("A", "B", "2.MVN", "garbage!", 0, 0),
                            file_record("A", "B", "3.MVN", "12-20-2026", 0, 0)});
  // Three days after the dated record, which therefore waits. The other two count from day zero
  // and are far beyond the 90 days after which a record is dropped untold.
  run("12-23-2026");
  auto kept = board.file_records();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].stored_as, pad_to("3.MVN", 12));
  // The flags are read from the backup because the record has already left MVFiles.Dat.
  EXPECT_EQ(board.file_records("MVFiles.Bak")[0].informed, -1);
}

TEST_F(EventTest, DebitReachesEverySameNamedUserWithoutFloor) {
  board.write_config(event_config("", "30"));
  // The length is given because a string built from the bare literal would stop at the NUL, making
  // both names plain "Bob" and hiding the difference under test.
  const std::string bob_two("Bob\0Two", 7), bob_one("Bob\0One", 7);
  // Two users share the exact name Mary Jones, and two others differ from it only in case or in
  // text after the spaces. The debit must reach the first pair and leave the others as they are.
  board.write_users({user_record("Mary Jones", 0, 100), user_record("mary jones", 5, 5000),
                     user_record("Mary Jones", 2, 9000), user_record("Mary Jones  x", 3, 3000),
                     user_record(bob_two, 1, 500), user_record(bob_one, 1, 500)});
  board.write_file_records({file_record("Mary Jones", "Sysop", "1.MVN", "01-01-1995", 0, 0, 5000),
                            file_record("Mary Jones", "Bob", "1.MVN", "01-01-1995", 0, 0, 5000),
                            file_record("Mary Jones", "Bob", "2.MVN", "01-01-1995", -1, 1,
                                        7000),  // finished: untouched
                            file_record(bob_two, "Sysop", "3.MVN", "01-01-1995", 0, 0, 500),
                            file_record("Nobody", "Sysop", "4.MVN", "01-01-1995", 0, 0, 500)});
  // The records are 59 days old, so the four unfinished ones expire but stay to be told. "Nobody"
  // matches no user, and that expiry must pass without a debit.
  run("03-01-1995");
  auto users = board.users();
  ASSERT_EQ(users.size(), 6u);
  EXPECT_EQ(users[4].active_files, 0);  // the bytes after a NUL are part of the name
  EXPECT_EQ(users[4].active_bytes, 0);
  EXPECT_EQ(users[5].active_files, 1);
  EXPECT_EQ(users[5].active_bytes, 500);
  // Two expired records of 5000 bytes each take 2 files and 10000 bytes from each user of that
  // name. Starting at 0 and 100, this one ends at -2 and -9900, and nothing stops at zero.
  EXPECT_EQ(users[0].active_files, -2);
  EXPECT_EQ(users[0].active_bytes, 100 - 10000);
  EXPECT_EQ(users[1].active_files, 5);  // names compare case-sensitively
  // The second user of the same name gets the whole debit too, not a share of it: 2 - 2 files and
  // 9000 - 10000 bytes.
  EXPECT_EQ(users[2].active_files, 0);
  EXPECT_EQ(users[2].active_bytes, -1000);
  EXPECT_EQ(users[3].active_files, 3);
  EXPECT_EQ(board.users("MVUsers.Bak")[0].active_files,
            -2);  // the backup is taken after the expiry
}

TEST_F(EventTest, StoredFileSharedByThreeRecordsGoesWhenNoneWaits) {
  board.write_config(event_config("STORE\\", "30"));
  board.write_file("store/5.mvn", "data");  // case-blind, as the door's names reach the disk
  // One upload sent to three recipients, as three records with one stored name. At four days old
  // nothing expires, so only the downloaded flags decide whether the file stays.
  std::vector<FileRecord> upload = {file_record("A", "B", "5.MVN", "12-01-2026", -1, 1),
                                    file_record("A", "C", "5.MVN", "12-01-2026", -1, 1),
                                    file_record("A", "D", "5.MVN", "12-01-2026", 0, 0)};
  board.write_file_records(upload);
  run("12-05-2026");
  EXPECT_TRUE(board.exists("store/5.mvn"));

  // The last recipient is now finished as well, which brings the count of waiting records for
  // 5.MVN to zero.
  upload[2].downloaded = -1;
  upload[2].informed = 2;
  board.write_file_records(upload);
  run("12-05-2026");
  EXPECT_FALSE(board.exists("store/5.mvn"));
  EXPECT_EQ(board.file_records().size(), 3u);  // kept until the sender has been told
}

TEST_F(EventTest, ReusedStoredNameStaysWhileANewerRecordWaits) {
  board.write_config(event_config("STORE\\", "30"));
  board.write_file("STORE/5.MVN", "new upload");
  board.write_file("STORE/6.MVN", "data");
  board.write_file("STORE/7.MVN", "data");
  // The finished record for 5.MVN comes before the waiting one, so a pass that decided on each
  // record alone would delete the file before reaching the newer upload.
  board.write_file_records(
      {file_record("A", "B", "5.MVN", "01-01-2025", -1, 1),   // the old upload, finished
       file_record("A", "B", "6.MVN", "12-01-2026", -1, -1),  // nothing waits: goes
       file_record("C", "D", "5.MVN", "12-20-2026", 0, 0),    // the newer upload waits
       file_record("C", "D", "7.MVN", "12-20-2026", 5,
                   0),  // odd flag: finished, but counts as waiting
       file_record("C", "D", "5.MVN  x", "12-20-2026", -1, 1)});
  run("12-23-2026");
  EXPECT_TRUE(board.exists("STORE/5.MVN"));
  EXPECT_FALSE(board.exists("STORE/6.MVN"));
  EXPECT_TRUE(board.exists("STORE/7.MVN"));
  // Existence alone would not show whose data is there, so the content is compared too.
  EXPECT_EQ(board.read_file("STORE/5.MVN"), "new upload");
}

TEST_F(EventTest, StorageTextIsAPrefixEvenWithoutSeparator) {
  board.write_config(event_config("KEEP", "30"));  // the name follows the text directly: KEEP9.MVN
  board.write_file("KEEP9.MVN", "data");
  // A decoy: this is the file that would go if a separator were put between the storage text and
  // the stored name.
  board.write_file("KEEP/9.MVN", "data");
  board.write_file_records({file_record("A", "B", "9.MVN", "12-01-2026", -1, 1)});
  run("12-23-2026");
  EXPECT_FALSE(board.exists("KEEP9.MVN"));
  EXPECT_TRUE(board.exists("KEEP/9.MVN"));
}

TEST_F(EventTest, DeletedUsersDropWithLaterRecordsMovingDown) {
  board.write_config(event_config("", "30"));
  // The last argument is the deleted flag. John's -1 is to be dropped, while Bob's 1 is nonzero
  // and must still be kept.
  std::vector<UserRecord> users = {user_record("Sysop"), user_record("John Smith", 0, 0, -1),
                                   user_record("Mary Jones"), user_record("Bob Brown", 0, 0, 1)};
  board.write_users(users);
  std::string before = board.read_file("MVUsers.Dat");
  run("12-23-2026");
  // The order of the remaining users is checked as well as their number: Mary moves from place 2
  // to 1 and Bob from 3 to 2.
  auto now = board.users();
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0].user_name, pad_to("Sysop", 30));
  EXPECT_EQ(now[1].user_name, pad_to("Mary Jones", 30));
  EXPECT_EQ(now[2].user_name, pad_to("Bob Brown", 30));  // only -1 means deleted
  // No file record exists here to cause a debit, so the backup must equal the original bytes, the
  // deleted user included.
  EXPECT_EQ(board.read_file("MVUsers.Bak"), before);
}

TEST_F(EventTest, SecondRunChangesNothingAndBacksUpTheDataFile) {
  board.write_config(event_config("STORE\\", "30"));
  board.write_users({user_record("A", 3, 3000), user_record("X", 0, 0, -1)});
  // The ages are 52, 22, 22 and 721 days. The first expires to be told, the second waits, the
  // third is finished already and the last is past 90 days.
  board.write_file_records({file_record("A", "B", "1.MVN", "11-01-2026", 0, 0),
                            file_record("A", "B", "2.MVN", "12-01-2026", 0, 0),
                            file_record("A", "B", "3.MVN", "12-01-2026", -1, 1),
                            file_record("A", "B", "4.MVN", "01-01-2025", 0, 0)});
  // The only stored file on disk belongs to the waiting record, so the deleted count stays 0
  // although two records expire.
  board.write_file("STORE/2.MVN", "data");
  // 1.MVN expires to be told, 4.MVN long ago and so is dropped; X is deleted.
  EXPECT_EQ(run("12-23-2026"), banner + summary(2, 0, 1, 3, 1, 1));
  // The state after the first run is the yardstick for the second, which must reproduce it byte
  // for byte.
  std::string files = board.read_file("MVFiles.Dat");
  std::string users = board.read_file("MVUsers.Dat");
  EXPECT_EQ(board.file_records().size(), 3u);
  // A had 3 active files and two expired. The users file is compared again after the second run,
  // so a repeated debit of 1.MVN would show.
  EXPECT_EQ(board.users()[0].active_files, 1);

  EXPECT_EQ(run("12-23-2026"), banner + summary(0, 0, 0, 3, 0, 1));
  EXPECT_TRUE(done);
  EXPECT_EQ(board.read_file("MVFiles.Dat"), files);
  // The second run replaces the backup, so 4.MVN, dropped by the first run, is no longer in it.
  EXPECT_EQ(board.read_file("MVFiles.Bak"), files);
  EXPECT_EQ(board.read_file("MVUsers.Dat"), users);
  EXPECT_EQ(board.read_file("MVUsers.Bak"), users);
  EXPECT_TRUE(board.exists("STORE/2.MVN"));
}

TEST_F(EventTest, MissingConfigurationTouchesNothing) {
  board.write_file_records({file_record("A", "B", "1.MVN", "01-01-1990", 0, 0)});
  std::string before = board.read_file("MVFiles.Dat");
  EXPECT_EQ(run("12-23-2026"), banner + "Error! - Can't Access Morvanto.Cfg!\r\n\r\n");
  EXPECT_FALSE(done);
  EXPECT_EQ(err, "MVEvent: can't open " + here() + "/Morvanto.Cfg: No such file or directory\n");
  EXPECT_EQ(board.read_file("MVFiles.Dat"), before);
  EXPECT_FALSE(board.exists("MVFiles.Bak"));
  // A complete run creates missing data files, so its absence shows that this run stopped before
  // reaching them.
  EXPECT_FALSE(board.exists("MVUsers.Dat"));
}

TEST_F(EventTest, MissingDataFilesGiveEmptyFilesAndBackups) {
  board.write_config(event_config("STORE\\", "30"));
  EXPECT_EQ(run("12-23-2026"), banner + summary(0, 0, 0, 0, 0, 0));
  EXPECT_TRUE(done);
  for (const char* name : {"MVFiles.Dat", "MVFiles.Bak", "MVUsers.Dat", "MVUsers.Bak"}) {
    EXPECT_TRUE(board.exists(name)) << name;
    EXPECT_EQ(fs::file_size(board / name), 0u) << name;
  }
  // The four data files and the lock file.
  EXPECT_EQ(std::distance(fs::directory_iterator(board.path), fs::directory_iterator()), 5 + 1);
}

TEST_F(EventTest, MaximumBelowOneDayIsAnErrorAndTouchesNothing) {
  // Each of these once expired every file sent before today untold.
  const std::string lines_1_to_7 = "Demo BBS\r\nSysop\r\n10\r\n1024\r\n3\r\n100\r\nSTORE\\\r\n";
  // 40000 becomes -25536 in 16 bits, so it must fail as the plainly negative value does. The last
  // case shows that 1 is the smallest maximum taken and that a leading space does no harm.
  struct Case {
    const char* name;
    std::string config;  // the whole Morvanto.Cfg
    bool accepted;
  } cases[] = {
      {"blank", lines_1_to_7 + "\r\nMVDRIVER\r\n", false},
      {"zero", lines_1_to_7 + "0\r\n", false},
      {"negative", lines_1_to_7 + "-5\r\n", false},
      {"no digits", lines_1_to_7 + "thirty\r\n", false},
      {"wraps negative in 16 bits", lines_1_to_7 + "40000\r\n", false},
      {"only seven lines", lines_1_to_7, false},
      {"one day", lines_1_to_7 + " 1\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an untouched board, because the accepted one changes its files. run()
    // follows the current directory, so it works on this board and not the fixture's.
    Board fresh;
    CurrentDir in_fresh(fresh.path);
    fresh.write_file("Morvanto.Cfg", c.config);
    fresh.write_users({user_record("A", 2, 2000)});
    // Two days and one day old. With a maximum of 1 only the first expires, and as 2 is not more
    // than three times 1 its sender is to be told and the record is kept.
    fresh.write_file_records({file_record("A", "B", "1.MVN", "12-21-2026", 0, 0),
                              file_record("A", "B", "2.MVN", "12-22-2026", 0, 0)});
    fresh.write_file("STORE/1.MVN", "data");
    // A run that gets going removes this leftover, so finding it afterwards shows that the refusal
    // came before any cleaning up.
    fresh.write_file("MVFiles.New", "left over");
    const std::string files = fresh.read_file("MVFiles.Dat");
    const std::string users = fresh.read_file("MVUsers.Dat");
    std::string output = run("12-23-2026");
    EXPECT_EQ(done, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(output, banner + summary(1, 1, 0, 2, 0, 1));
      EXPECT_EQ(fresh.file_records()[0].downloaded, -1);  // two days old: expired
      EXPECT_EQ(fresh.file_records()[1].downloaded, 0);
      continue;
    }
    EXPECT_EQ(output, banner + "Error! - Line 8 Of Morvanto.CFG Is Incorrect!\r\n\r\n");
    // Only the start of the message is fixed here; what follows the path is left open and shown if
    // the check fails.
    EXPECT_NE(err.find("MVEvent: line 8 of " + here() + "/Morvanto.Cfg: "), std::string::npos)
        << err;
    EXPECT_EQ(fresh.read_file("MVFiles.Dat"), files);
    EXPECT_EQ(fresh.read_file("MVUsers.Dat"), users);
    EXPECT_TRUE(fresh.exists("STORE/1.MVN"));
    EXPECT_TRUE(fresh.exists("MVFiles.New"));
    EXPECT_FALSE(fresh.exists("MVFiles.Bak") || fresh.exists("MVUsers.Bak"));
  }
}

TEST_F(EventTest, DataFileNamesMatchWithoutRegardToCase) {
  board.write_config(event_config("", "30"));
  board.write_file("MVFILES.DAT", records_bytes(std::vector<FileRecord>{
                                      file_record("A", "B", "1.MVN", "01-01-1990", -1, -1),
                                      file_record("A", "B", "2.MVN", "12-22-2026", 0, 0)}));
  run("12-23-2026");
  // The rewritten file must take the place of the one found, under its spelling on disk. A new
  // MVFiles.Dat beside it would leave the board with two data files.
  EXPECT_EQ(board.file_records("MVFILES.DAT").size(), 1u);
  EXPECT_FALSE(board.exists("MVFiles.Dat"));
  EXPECT_EQ(board.file_records("MVFiles.Bak").size(), 2u);
}

TEST_F(EventTest, UsageLockHeldElsewhereRefusesAndTouchesNothing) {
  board.write_config(event_config("STORE\\", "30"));
  board.write_file_records({file_record("A", "B", "1.MVN", "01-01-1990", 0, 0)});
  board.write_file("STORE/1.MVN", "data");
  // Even removing leftovers has to wait for the lock, so this file must survive the refused run.
  board.write_file("MVFiles.New", "left over");
  mvtest::BoardLockHold door(".", true);  // a running door holds the lock shared
  ASSERT_TRUE(door.held());
  // The time stamp would give away a rewrite that put the same bytes back, which comparing
  // contents cannot do.
  auto before = fs::last_write_time(board / "MVFiles.Dat");
  // A short wait keeps the test quick. The same 300 must come back in the message on standard
  // error.
  EXPECT_EQ(run("12-23-2026", 300),
            banner + "Error! - Morvanto Or MVEdit Is Running, Nothing Was Changed!\r\n\r\n");
  EXPECT_FALSE(done);
  EXPECT_EQ(err, "MVEvent: the board " + here() +
                     " is in use by a door or MVEdit after 300 ms; nothing was changed\n");
  EXPECT_EQ(fs::last_write_time(board / "MVFiles.Dat"), before);
  EXPECT_EQ(board.file_records()[0].downloaded, 0);
  EXPECT_TRUE(board.exists("STORE/1.MVN"));
  EXPECT_TRUE(board.exists("MVFiles.New"));
  EXPECT_FALSE(board.exists("MVFiles.Bak"));
  EXPECT_FALSE(board.exists("MVUsers.Dat"));
  door.release();

  // With the lock free the same board is processed, which shows that the held lock alone stopped
  // the first run.
  run("12-23-2026");
  EXPECT_FALSE(board.exists("STORE/1.MVN"));
  EXPECT_FALSE(board.exists("MVFiles.New"));  // the leftover of a killed run is removed
}

TEST_F(EventTest, FailedRewriteKeepsTheDataFileAndSaysSo) {
  board.write_config(event_config("", "30"));
  board.write_file_records({file_record("A", "B", "1.MVN", "01-01-1990", -1, -1),
                            file_record("A", "B", "2.MVN", "12-22-2026", 0, 0)});
  std::string before = board.read_file("MVFiles.Dat");
  // On Linux a file cannot be renamed over a directory, so the rewrite fails at the step that puts
  // the backup in place, after MVFiles.New and MVFiles.Old have come into play.
  fs::create_directory(board / "MVFiles.Bak");  // the backup cannot take its place
  // A failed pass leaves out the summary line, so the error is the last thing printed.
  EXPECT_EQ(run("12-23-2026"), banner + "Error! - Can't Rewrite MVFiles.Dat!\r\n");
  EXPECT_FALSE(done);
  EXPECT_EQ(err, "MVEvent: can't rename " + here() + "/MVFiles.Old to " + here() +
                     "/MVFiles.Bak: Is a directory\n");
  // The finished record 1 must still be in the data file: without a backup nothing may be dropped.
  EXPECT_EQ(board.read_file("MVFiles.Dat"), before);
  EXPECT_FALSE(board.exists("MVFiles.New") || board.exists("MVFiles.Old"));
  EXPECT_TRUE(board.exists("MVUsers.Bak"));  // the other file is still compacted
}

TEST_F(EventTest, DataFileThatCannotBeOpenedStopsTheRunBeforeAnyChange) {
  // Expiring a record whose sender's record cannot be reached would leave the
  // sender's active counters too high for good.
  for (const char* blocked : {"MVFiles.Dat", "MVUsers.Dat"}) {
    SCOPED_TRACE(blocked);
    Board fresh;  // a board per case; the fixture's own is left behind
    CurrentDir in_fresh(fresh.path);
    fresh.write_config(event_config("STORE\\", "30"));
    fresh.write_users({user_record("A", 1, 1000)});
    fresh.write_file_records({file_record("A", "B", "1.MVN", "01-01-1990", 0, 0),
                              file_record("A", "B", "2.MVN", "01-01-1990", -1, -1)});
    fresh.write_file("STORE/1.MVN", "data");
    fresh.write_file("STORE/2.MVN", "data");
    // The file that can be opened is the one at risk: a run that started on it before finding the
    // other blocked would leave the two out of step.
    const char* other = std::string(blocked) == "MVFiles.Dat" ? "MVUsers.Dat" : "MVFiles.Dat";
    std::string other_before = fresh.read_file(other);
    fs::remove(fresh / blocked);
    // A directory under the file's name makes the opening fail for every user, whereas permission
    // bits would not stop a test run as root.
    fs::create_directory(fresh / blocked);
    EXPECT_EQ(run("12-23-2026"), banner + "Error! - Can't Access " + blocked + "!\r\n");
    EXPECT_FALSE(done);
    EXPECT_EQ(err, "MVEvent: can't open " + here() + "/" + blocked + ": Is a directory\n");
    EXPECT_EQ(fresh.read_file(other), other_before);
    EXPECT_TRUE(fresh.exists("STORE/1.MVN") && fresh.exists("STORE/2.MVN"));
    EXPECT_FALSE(fresh.exists("MVFiles.Bak") || fresh.exists("MVUsers.Bak"));
  }
}

TEST_F(EventTest, IndexCountsWaitingRecordsByStoredNameAndNotesDamagedOnes) {
  // The good names are a number from 1 to 30000 without leading zeros, then .MVN in capitals, then
  // only padding. Paths, lower case, inner or leading spaces and bytes after a NUL are damage,
  // whatever the downloaded flag says.
  struct Case {
    std::string stored_as;
    int16_t downloaded;
    bool damaged;
  } cases[] = {
      {"1.MVN", 0, false},        {"1.MVN", 0, false},
      {"1.MVN", -1, false},       {"2.MVN", 5, false},  // an odd flag counts as waiting
      {"30000.MVN", 0, false},    {"", -1, false},      // blank: names no file, no damage
      {"../USERS.LST", -1, true}, {"..\\DOOR.SYS", 0, true},
      {"C:\\X.MVN", -1, true},    {"01.MVN", -1, true},
      {"0.MVN", -1, true},        {"30001.MVN", -1, true},
      {"123456.MVN", -1, true},   {"1.mvn", 0, true},
      {"1.MVNX", -1, true},       {std::string("7.MVN\0A", 7), 0, true},
      {" 1.MVN", -1, true},       {"1 .MVN", -1, true},
  };
  std::vector<FileRecord> records;
  std::vector<int32_t> damaged;
  for (const Case& c : cases) {
    // The date is no date at all, since the index is built from the stored name and the downloaded
    // flag.
    records.push_back(file_record("A", "B", c.stored_as, "x", c.downloaded, 0));
    // Taking the size after the push gives record numbers that count from 1, as the messages do.
    // The first damaged one, ../USERS.LST, is number 7.
    if (c.damaged) damaged.push_back(static_cast<int32_t>(records.size()));
  }
  board.write_file_records(records);
  RecordFile files;
  ASSERT_TRUE(record_open(files, files_file_name, file_record_size));
  Result<StoredNames> names = index_stored_names(files);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->damaged, damaged);
  // Three records name 1.MVN, but the one with -1 is finished and does not count.
  EXPECT_EQ(count_waiting_by_stored_name(*names, pad_to("1.MVN", 12)), 2);
  EXPECT_EQ(count_waiting_by_stored_name(*names, pad_to("2.MVN", 12)), 1);
  EXPECT_EQ(count_waiting_by_stored_name(*names, pad_to("30000.MVN", 12)), 1);
  EXPECT_EQ(count_waiting_by_stored_name(*names, pad_to("3.MVN", 12)), 0);
  // A record with this name does wait, but its name is damaged, so it is noted in the damaged list
  // and never counted.
  EXPECT_EQ(count_waiting_by_stored_name(*names, pad_to("1.mvn", 12)), 0);
}

TEST_F(EventTest, OnlyStoredNamesInsideTheStoreAreDeleted) {
  // Finished records naming files outside the store were once followed there.
  board.write_config(event_config("STORE\\SUB\\", "30"));
  board.write_file("USERS.LST", "the BBS user list");
  board.write_file("DOOR.SYS", "door information");
  board.write_file("x", "two levels up");
  board.write_file("STORE/SUB/1.MVN", "data");
  board.write_file_records({file_record("A", "B", "../USERS.LST", "12-20-2026", -1, 1),
                            file_record("A", "B", "..\\DOOR.SYS", "12-20-2026", -1, -1),
                            file_record("A", "B", "../../x", "12-20-2026", -1, 1),
                            file_record("A", "B", "1.MVN", "12-20-2026", -1, 1)});
  // A damaged name only keeps the record from deleting a file. The records still pass through the
  // rewrite, so record 2, already told, is the one dropped and the other three are kept.
  EXPECT_EQ(run("12-23-2026"), banner + "Error! - Record 1 Of MVFiles.Dat Is Damaged!\r\n" +
                                   "Error! - Record 2 Of MVFiles.Dat Is Damaged!\r\n" +
                                   "Error! - Record 3 Of MVFiles.Dat Is Damaged!\r\n" +
                                   summary(0, 1, 1, 3, 0, 0));
  // Told, and passed over: the run has done its work.
  EXPECT_TRUE(done);
  EXPECT_EQ(err.find("MVEvent: record 1 of " + here() + "/MVFiles.Dat is damaged"), 0u) << err;
  EXPECT_EQ(board.read_file("USERS.LST"), "the BBS user list");
  EXPECT_EQ(board.read_file("DOOR.SYS"), "door information");
  EXPECT_EQ(board.read_file("x"), "two levels up");
  EXPECT_FALSE(board.exists("STORE/SUB/1.MVN"));
  EXPECT_EQ(board.file_records().size(), 3u);  // the told one is dropped as any other
}

TEST_F(EventTest, StoredFilesNoRecordNamesAreDeleted) {
  // An upload killed after storing its file and before its records leaves a
  // stored file nothing names; left there, the 30000 names would run out.
  board.write_config(event_config("STORE\\", "30"));
  board.write_file("USERS.LST", "the BBS user list");
  // Only 3.MVN is waited for. 08.MVN, NOTES.TXT and 30001.MVN are not names the door could have
  // given, so they must stay though no record names them.
  for (const char* name : {"STORE/3.MVN", "STORE/7.MVN", "STORE/8.mvn", "STORE/08.MVN",
                           "STORE/NOTES.TXT", "STORE/30001.MVN", "STORE/4.MVN"})
    board.write_file(name, "data");
  // A directory may bear a stored file's name, and it must be left alone and not counted.
  fs::create_directories(board / "STORE/9.MVN");
  fs::create_symlink(board / "USERS.LST", board / "STORE/10.MVN");
  board.write_file_records({file_record("A", "B", "3.MVN", "12-20-2026", 0, 0),  // waits: stays
                            file_record("A", "B", "4.MVN", "12-20-2026", -1, 1)});
  // 7.MVN, 8.mvn, 4.MVN and the link 10.MVN.
  EXPECT_EQ(run("12-23-2026"), banner + summary(0, 4, 0, 2, 0, 0));
  // A directory is listed in no particular order, so the names are gathered in a set before
  // comparing.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(board / "STORE"))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"3.MVN", "08.MVN", "NOTES.TXT", "30001.MVN", "9.MVN"}));
  EXPECT_EQ(board.read_file("USERS.LST"), "the BBS user list");  // the link went, not its target
}

// Everything a run reads, writes, locks or leaves is the board directory's,
// wherever MVEvent runs; the storage directory is line 7 as written.
TEST_F(EventTest, EveryFileOfTheRunIsTheBoardDirectorysWhereverItRuns) {
  Board elsewhere;  // the fixture's board stays the current directory
  elsewhere.write_config(event_config(elsewhere / "STORE/", "30"));
  elsewhere.write_users({user_record("A", 2, 2000)});
  elsewhere.write_file_records(
      {file_record("A", "B", "1.MVN", "11-15-2026", 0, 0),  // 38 days: expires
       file_record("A", "B", "2.MVN", "12-22-2026", 0, 0)});
  elsewhere.write_file("STORE/1.MVN", "data");
  elsewhere.write_file("STORE/2.MVN", "data");
  elsewhere.write_file("MVFiles.New", "left over");
  elsewhere.write_file("MVData.Jnl", "cut short");  // a change killed while being written

  // The lock is held on the other board only. A run that locked its current directory instead
  // would find it free and go ahead.
  mvtest::BoardLockHold door(elsewhere.path, true);  // a door on that board
  ASSERT_TRUE(door.held());
  // run() always passes ".", so this test sets the date and captures the output itself to be able
  // to name another directory.
  today("12-23-2026");
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(run_event(elsewhere.path, 300));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            banner + "Error! - Morvanto Or MVEdit Is Running, Nothing Was Changed!\r\n\r\n");
  door.release();

  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(run_event(elsewhere.path, 1000));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), banner + summary(1, 1, 0, 2, 0, 1));
  ASSERT_EQ(elsewhere.file_records().size(), 2u);
  EXPECT_EQ(elsewhere.file_records()[0].downloaded, -1);
  EXPECT_EQ(elsewhere.file_records()[0].informed, 3);
  // A had 2 active files, and the one expired upload takes it to 1.
  EXPECT_EQ(elsewhere.users()[0].active_files, 1);
  EXPECT_EQ(elsewhere.file_records("MVFiles.Bak").size(), 2u);
  EXPECT_EQ(elsewhere.users("MVUsers.Bak").size(), 1u);
  EXPECT_FALSE(elsewhere.exists("STORE/1.MVN"));
  EXPECT_TRUE(elsewhere.exists("STORE/2.MVN"));
  EXPECT_FALSE(elsewhere.exists("MVFiles.New") || elsewhere.exists("MVData.Jnl"));
  // Nothing was ever written to the current directory, so a lock file, backup or new data file
  // placed there by mistake would show up here.
  EXPECT_TRUE(fs::is_empty(board.path));
}

// Whatever escapes a run is told on standard output as MVEvent's messages are,
// and on standard error with what it was; the run counts as failed.
TEST(EventEscapes, WhatARunThrowsIsShownAndTheRunHasFailed) {
  // No board or clock is needed, as the wrapper is given plain functions instead of a run. A
  // returned value must pass through without a word, while whatever is thrown becomes false plus
  // two messages.
  struct Case {
    const char* what;
    std::function<bool()> run;
    bool result;
    std::string out, err;
  } cases[] = {
      {"done", [] { return true; }, true, "", ""},
      {"failed", [] { return false; }, false, "", ""},
      {"std::exception", []() -> bool { throw std::runtime_error("disk on fire"); }, false,
       "Error! - MVEvent Stopped Unexpectedly!\r\n",
       "MVEvent: stopped by an exception: disk on fire\n"},
      {"anything else", []() -> bool { throw 42; }, false,
       "Error! - MVEvent Stopped Unexpectedly!\r\n",
       "MVEvent: stopped by an exception: (not a std::exception)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The call itself is part of the test: an exception that got through the wrapper would fail
    // the case here.
    EXPECT_EQ(run_reporting_escapes(c.run), c.result);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.out);
  }
}

}  // namespace
}  // namespace mv
