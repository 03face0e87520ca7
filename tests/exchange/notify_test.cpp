// The logon notifications end to end: the three outcome lines with the
// current configuration's days, records marked as told (waiting ones too,
// other callers' and other letter cases left alone), each outcome reported
// once, a record set back to informed 0, the MORE question after the 21st
// report, and an outcome that another line writes while the question waits.
#include <gtest/gtest.h>

#include "data/data_files.h"
#include "door/door_helpers.h"
#include "exchange/file_records.h"

namespace mvtest {
namespace {

const char* logon = "DOOR.INF WORK /SFLOGON";
// The end of every run: putting the status line away ends the line.
const std::string run_end = "\r\n";

mv::FileRecord told(mv::FileRecord r) {
  r.informed = -1;
  return r;
}

std::string downloaded_line(const std::string& to, const std::string& file) {
  return green + to + magenta + " downloaded " + yellow + mv::pad_to(file, 12) + "\r\n";
}

struct NotifyTest : DoorTest {
  // One logon run to its end, answering the pause; everything it sent.
  std::string logon_run(const std::string& keys = "") {
    auto door = start(logon);
    if (!keys.empty()) {
      EXPECT_TRUE(door->wait_for_raw("< ENTER > ")) << door->dump();
      door->type(keys);
    }
    EXPECT_EQ(door->wait_exit(), 0) << door->dump();
    return door->raw();
  }
};

TEST_F(NotifyTest, OutcomesAreReportedOnceAndEveryOwnRecordIsMarked) {
  auto config = board->default_config();
  config[7] = "45";  // the days as configured now, not when the file expired
  board->write_config(config);
  const std::vector<mv::FileRecord> records = {
      file_record("Sysop", "John Smith", "GAME.ZIP", 10, -1, 1),
      file_record("Sysop", "Mary Jones", "NOTES.TXT", 10, -1, 2),
      file_record("Sysop", "Bob Brown", "README.TXT", 10, -1, 3),
      file_record("Sysop", "Ann Lee", "WAIT.TXT", 10, 0, 0),   // still waiting: marked, not told
      file_record("SYSOP", "Ann Lee", "CASE.TXT", 10, -1, 1),  // another name's record
      file_record("Mary Jones", "Sysop", "THEIRS.TXT", 10, -1, 1),
      file_record("Sysop", "Ann Lee", "TOLD.TXT", 10, -1, -1),
      file_record("Sysop", "Ann Lee", "ODD.TXT", 10, 0, 2),  // waiting with a value: not told
  };
  board->write_file_records(records);
  EXPECT_EQ(logon_run("\r"), "\r\n\r\n" + downloaded_line("John Smith", "GAME.ZIP") + green +
                                 "Mary Jones" + magenta + " erased " + yellow + "NOTES.TXT   \r\n" +
                                 green + "README.TXT" + magenta + " was not downloaded within" +
                                 red + " 45" + magenta +
                                 " days, and has therefore been deleted!\r\n" + "\r\n" + white +
                                 "< ENTER > " + rub_out(10) + run_end);
  auto after = records;
  for (int i : {0, 1, 2, 3, 7}) after[i] = told(after[i]);
  EXPECT_EQ(board->read_file("MVFiles.Dat"), records_bytes(after));
  EXPECT_EQ(board->read_file("Callers.Tmp"), "");

  // The next logon has nothing to tell: no line, no pause, nothing written.
  EXPECT_EQ(logon_run(), run_end);
  EXPECT_EQ(board->read_file("MVFiles.Dat"), records_bytes(after));
}

TEST_F(NotifyTest, AFinishedRecordSetBackToZeroCountsButShowsNothing) {
  board->write_file_records({file_record("Sysop", "Ann Lee", "RESET.TXT", 10, -1, 0)});
  EXPECT_EQ(logon_run("x"), "\r\n\r\n\r\n" + white + "< ENTER > " + rub_out(10) + run_end);
  EXPECT_EQ(board->file_records().at(0).informed, -1);
}

TEST_F(NotifyTest, MoreAfterThe21stReportAndStopLeavesTheRestUnmarked) {
  std::vector<mv::FileRecord> records;
  for (int i = 1; i <= 25; ++i)
    records.push_back(file_record("Sysop", "Ann Lee", "F" + std::to_string(i) + ".TXT", 10, -1, 1));
  struct Case {
    const char* what;
    const char* key;
    int lines_first;  // report lines of the first logon
    int told;         // records marked afterwards (from the first)
    int blank_pairs;  // "\r\n\r\n" openings before a report
  } cases[] = {
      {"S: the 21st to 25th are reported again next time", "S", 21, 20, 1},
      {"N: no more questions", "n", 25, 25, 1},
      {"ENTER: the count starts again with two empty lines", "\r", 25, 25, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board->write_file_records(records);
    auto door = start(logon);
    ASSERT_TRUE(door->wait_for_raw(more_question)) << door->dump();
    std::string got = door->raw();
    EXPECT_EQ(occurrences(got, " downloaded "), 21u);
    EXPECT_TRUE(got.ends_with(downloaded_line("Ann Lee", "F21.TXT") + more_question));
    door->type(c.key);
    ASSERT_TRUE(door->wait_for_raw("< ENTER > ")) << door->dump();
    door->type("\r");
    EXPECT_EQ(door->wait_exit(), 0);
    got = door->raw();
    EXPECT_EQ(occurrences(got, more_question), 1u);
    EXPECT_EQ(occurrences(got, " downloaded "), static_cast<size_t>(c.lines_first));
    EXPECT_EQ(occurrences(got, "\r\n\r\n" + green), static_cast<size_t>(c.blank_pairs));
    EXPECT_TRUE(got.ends_with("\r\n" + white + "< ENTER > " + rub_out(10) + run_end));
    auto after = records;
    for (int i = 0; i < c.told; ++i) after[i] = told(after[i]);
    EXPECT_EQ(board->read_file("MVFiles.Dat"), records_bytes(after));

    // What was left is reported at the next logon, and nothing else.
    std::string next = logon_run(c.told < 25 ? "\r" : "");
    EXPECT_EQ(occurrences(next, " downloaded "), static_cast<size_t>(25 - c.told));
    if (c.told < 25) {
      EXPECT_NE(next.find(downloaded_line("Ann Lee", "F21.TXT")), std::string::npos);
    }
    for (auto& r : after) r = told(r);
    EXPECT_EQ(board->read_file("MVFiles.Dat"), records_bytes(after));
  }
}

TEST_F(NotifyTest, ADownloadOnAnotherLineDuringThePassIsToldNextTime) {
  std::vector<mv::FileRecord> records;
  for (int i = 1; i <= 21; ++i)
    records.push_back(file_record("Sysop", "Ann Lee", "F" + std::to_string(i) + ".TXT", 10, -1, 2));
  records.push_back(file_record("Sysop", "Bob Brown", "LATE.ZIP", 10, 0, 0));  // waiting
  board->write_file_records(records);
  auto door = start(logon);
  ASSERT_TRUE(door->wait_for_raw(more_question)) << door->dump();
  // While the question waits, Bob's door finishes his download.
  auto now = board->file_records();
  now[21].downloaded = -1;
  now[21].informed = 1;
  board->write_file_records(now);
  door->type("\r");
  EXPECT_EQ(door->wait_exit(), 0) << door->dump();  // count back at 0: no pause
  auto after = board->file_records();
  for (int i = 0; i < 21; ++i) EXPECT_EQ(after[i].informed, -1) << i;
  EXPECT_EQ(after[21].informed, 1);
  EXPECT_EQ(after[21].downloaded, -1);

  std::string next = logon_run("\r");
  EXPECT_EQ(next, "\r\n\r\n" + downloaded_line("Bob Brown", "LATE.ZIP") + "\r\n" + white +
                      "< ENTER > " + rub_out(10) + run_end);
  EXPECT_EQ(board->file_records().at(21).informed, -1);
}

}  // namespace
}  // namespace mvtest
