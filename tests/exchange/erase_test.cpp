// The Erase command end to end: the question per waiting file with No as the
// default, Y or y erasing (informed 2, the sender's counters down with their
// zero floor, the caller-log line), exact letter case in the recipient's
// name, the "no files" text, and a record another line finished while the
// question waited.
#include <gtest/gtest.h>

#include "data/data_files.h"
#include "door/door_helpers.h"
#include "exchange/file_records.h"

namespace mvtest {
namespace {

const std::string heading = white + "\r\n<<<<<<<<<<<<<<< Erase Files >>>>>>>>>>>>>>>\r\n";
const std::string none = red + "There are no files waiting for you to download!\r\n";

std::string question(const std::string& from, const std::string& file) {
  return green + from + cyan + " sent you " + yellow + mv::pad_to(file, 12) + cyan +
         "  Delete? [y/N]: ";
}

mv::UserRecord sender(std::string_view name, int16_t files, int32_t bytes) {
  mv::UserRecord u = mv::new_user_record(name);
  u.files_uploaded = 9;
  u.bytes_uploaded = 9999;
  u.active_files = files;
  u.active_bytes = bytes;
  return u;
}

mv::FileRecord erased(mv::FileRecord r) {
  r.downloaded = -1;
  r.informed = 2;
  return r;
}

using EraseTest = DoorTest;

TEST_F(EraseTest, OnlyYesErasesAndLowersTheSendersCounts) {
  const std::vector<mv::FileRecord> records = {
      file_record("Mary Jones", "Sysop", "A.TXT", 100),
      file_record("Bob Brown", "Sysop", "B.TXT", 50),         // sender already at 0
      file_record("Ann Lee", "SYSOP", "CASE.TXT"),            // other letter case: not offered
      file_record("Mary Jones", "Sysop", "C.TXT", 200),       // ENTER
      file_record("Mary Jones", "Sysop", "D.TXT", 200),       // N
      file_record("Mary Jones", "Sysop", "E.TXT", 200),       // another letter
      file_record("Mary Jones", "Bob Brown", "F.TXT"),        // someone else's
      file_record("Mary Jones", "Sysop", "G.TXT", 5, -1, 1),  // already finished
      file_record("Mary Jones", "Sysop", "H.TXT", 200),       // a local function key
  };
  board->write_file_records(records);
  const std::vector<mv::UserRecord> users = {
      mv::new_user_record("Sysop"), sender("Mary Jones", 6, 900), sender("Bob Brown", 0, 0)};
  board->write_users(users);
  board->write_file("STORE/1.MVN", "stored");
  auto door = at_menu(true);
  door->take();
  door->type("E");
  struct Answer {
    const char* from;
    const char* file;
    std::string keys;
    bool local;
    bool yes;
  } answers[] = {
      {"Mary Jones", "A.TXT", "y", false, true},   {"Bob Brown", "B.TXT", "  Y", false, true},
      {"Mary Jones", "C.TXT", "\r", false, false}, {"Mary Jones", "D.TXT", "n", false, false},
      {"Mary Jones", "E.TXT", "q", false, false},  {"Mary Jones", "H.TXT", "\x1bOP", true, false},
  };
  std::string expected = "E\r\n" + heading;
  for (const auto& a : answers) {
    SCOPED_TRACE(a.file);
    // The space bar is no answer: the question waits for the Y after it.
    ASSERT_TRUE(door->wait_for_raw(question(a.from, a.file))) << door->dump();
    if (a.local)
      door->type_local(a.keys);
    else
      door->type(a.keys);
    expected += question(a.from, a.file) + magenta + (a.yes ? "Yes" : "No") + "\r\n";
  }
  ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
  std::string got = door->take();
  EXPECT_EQ(got.substr(0, expected.size()), expected);
  EXPECT_EQ(got.substr(expected.size(), 2), "\r\n");  // the menu follows: no "no files" text
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);

  std::vector<mv::FileRecord> after = records;
  after[0] = erased(after[0]);
  after[1] = erased(after[1]);
  EXPECT_EQ(board->read_file("MVFiles.Dat"), records_bytes(after));
  std::vector<mv::UserRecord> users_after = users;
  users_after[1].active_files = 5;
  users_after[1].active_bytes = 800;
  EXPECT_EQ(board->read_file("MVUsers.Dat"), records_bytes(users_after));
  EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") +
                                        "        Erased File -         A.TXT At hh:mm:ss\r\n" +
                                        "        Erased File -         B.TXT At hh:mm:ss\r\n" +
                                        log_line("Morvanto Door Closed"));
  EXPECT_EQ(board->read_file("STORE/1.MVN"), "stored");  // left for the maintenance event
}

TEST_F(EraseTest, ErasingEverythingThenAgainFindsNothing) {
  board->write_file_records({file_record("Mary Jones", "Sysop", "A.TXT", 100),
                             file_record("Mary Jones", "Sysop", "B.TXT", 100)});
  board->write_users({mv::new_user_record("Sysop"), sender("Mary Jones", 1, 150)});
  auto door = at_menu();
  door->take();
  door->type("E");
  ASSERT_TRUE(door->wait_for_raw(question("Mary Jones", "A.TXT"))) << door->dump();
  door->type("y");
  ASSERT_TRUE(door->wait_for_raw(question("Mary Jones", "B.TXT"))) << door->dump();
  door->type("y");
  ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
  door->take();
  door->type("e");
  ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
  EXPECT_TRUE(door->take().starts_with("E\r\n" + heading + none + "\r\n"));
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  // The second erase met an active count of 0: both counters stay at 0.
  auto mary = board->users().at(1);
  EXPECT_EQ(mary.active_files, 0);
  EXPECT_EQ(mary.active_bytes, 0);
}

TEST_F(EraseTest, RecordsFinishedElsewhereWhileTheQuestionWaitsAreLeftAlone) {
  mv::FileRecord a = file_record("Mary Jones", "Sysop", "A.TXT", 100);
  mv::FileRecord b = file_record("Mary Jones", "Sysop", "B.TXT", 100);
  board->write_file_records({a, b});
  board->write_users({mv::new_user_record("Sysop"), sender("Mary Jones", 2, 200)});
  auto door = at_menu();
  door->take();
  door->type("E");
  ASSERT_TRUE(door->wait_for_raw(question("Mary Jones", "A.TXT"))) << door->dump();
  // The caller's downloads on another line finish both meanwhile.
  for (auto* r : {&a, &b}) {
    r->downloaded = -1;
    r->informed = 1;
  }
  board->write_file_records({a, b});
  board->write_users({mv::new_user_record("Sysop"), sender("Mary Jones", 0, 0)});
  const std::string files_before = board->read_file("MVFiles.Dat");
  const std::string users_before = board->read_file("MVUsers.Dat");
  door->type("y");
  ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
  // The Yes is shown; B, no longer waiting, is not asked about.
  EXPECT_TRUE(door->take().starts_with("E\r\n" + heading + question("Mary Jones", "A.TXT") +
                                       magenta + "Yes\r\n\r\n"));
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  EXPECT_EQ(board->read_file("MVFiles.Dat"), files_before);  // informed 1 survives
  EXPECT_EQ(board->read_file("MVUsers.Dat"), users_before);
  EXPECT_EQ(log_with_times(*board),
            log_line("Entered Morvanto Door") + log_line("Morvanto Door Closed"));
}

}  // namespace
}  // namespace mvtest
