// The sent (V) and waiting (W) views end to end: their boxes and pictures
// byte for byte, which records each view takes (letter case, finished
// records), the MORE question after the sixth entry, the empty views, and the
// waiting view of logon mode without the pause.
#include <gtest/gtest.h>

#include "data/data_files.h"
#include "door/door_helpers.h"
#include "exchange/file_records.h"

namespace mvtest {
namespace {

const std::string top = "\xDA" + std::string(76, '\xC4') + "\xBF";
const std::string bottom = "\xC0" + std::string(76, '\xC4') + "\xD9";
const std::string bar = "\xB3";

std::string heading(bool sent) {
  return "\r\n" + yellow +
         (sent ? " You have sent the following file(s):"
               : " The following file(s) are waiting for you to download. . .") +
         "\r\n" + cyan + top + "\r\n" + cyan + bar + " " + white +
         (sent ? "Sent To  " : "Sent From") + std::string(32, ' ') + "File" + std::string(29, ' ') +
         cyan + " " + bar + "\r\n" + cyan + bar + " " + white +
         "Date Sent    File Name    File Size      Description                       " + cyan +
         bar + "\r\n" + cyan + bottom + green;
}

const std::string closing = cyan + top + "\r\n" + bottom + "\r\n\r\n";

struct ListsTest : DoorTest {
  std::string view(Process& door, char key) {
    door.take();
    door.type(std::string(1, key));
    EXPECT_TRUE(door.wait_for_raw("< ENTER > ")) << door.dump();
    return door.take();
  }
};

TEST_F(ListsTest, ViewsShowWaitingRecordsInTheirBoxesByteForByte) {
  board->write_file_records({
      file_record("Mary Jones", "Sysop", "GAME.ZIP", 1234567),
      file_record("SYSOP", "Bob Brown", "NOTES.TXT", 1234567),  // sent view ignores case
      file_record("Sysop", "Mary Jones", "TAKEN.TXT", 5, -1, 1),
      file_record("Ann Lee", "SYSOP", "CASE.TXT"),  // waiting view compares exactly
      file_record("Ann Lee", "Sysop", "ERASED.TXT", 5, -1, -1),
      file_record("Sysop", "Ann Lee", "BIG.DAT", 2147483647),  // wider than the picture
  });
  const std::string before = board->read_file("MVFiles.Dat");
  auto door = at_menu();

  EXPECT_EQ(view(*door, 'W'), "W\r\n" + heading(false) + "    " + mv::pad_to("Mary Jones", 30) +
                                  std::string(8, ' ') + mv::pad_to("About GAME.ZIP", 40) + "\r\n" +
                                  "  12-01-2026 GAME.ZIP       1,234,567   " +
                                  mv::pad_to("More on GAME.ZIP", 40) + "\r\n" + closing + white +
                                  "< ENTER > ");
  // The entry's 82 and 80 characters after the 78 of the border fill whole
  // screen rows: no row is left blank between them.
  const auto& screen = door->screen();
  int row = 1;
  while (row < 25 && screen.row(row).find("Mary Jones") == std::string::npos) ++row;
  EXPECT_EQ(screen.row(row), "  " + mv::pad_to("Mary Jones", 38) + "About GAME.ZIP");
  EXPECT_EQ(screen.row(row + 1), "  12-01-2026 GAME.ZIP       1,234,567   More on GAME.ZIP");
  EXPECT_EQ(screen.row(row - 1), cp437_to_utf8(bottom));

  door->type("\r");
  ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
  EXPECT_EQ(view(*door, 'v'),
            "V\r\n" + heading(true) + "\r\n  " + mv::pad_to("Bob Brown", 30) + std::string(7, ' ') +
                mv::pad_to("About NOTES.TXT", 40) + "\r\n  12-01-2026   NOTES.TXT    1,234,567  " +
                mv::pad_to("More on NOTES.TXT", 40) + "\r\n" + white + std::string(78, '\xC4') +
                green + "\r\n  " + mv::pad_to("Ann Lee", 30) + std::string(7, ' ') +
                mv::pad_to("About BIG.DAT", 40) + "\r\n  12-01-2026   BIG.DAT     2,147,483,647  " +
                mv::pad_to("More on BIG.DAT", 40) + "\r\n" + closing + white + "< ENTER > ");
  door->type("\r");
  ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  EXPECT_EQ(board->read_file("MVFiles.Dat"), before);  // the views only read
}

TEST_F(ListsTest, EmptyViewsFollowTheBorderWithTheirText) {
  board->write_file_records({
      file_record("Ann Lee", "SYSOP", "CASE.TXT"),
      file_record("Sysop", "Ann Lee", "TAKEN.TXT", 5, -1, 3),
  });
  auto door = at_menu();
  EXPECT_EQ(view(*door, 'V'),
            "V\r\n" + heading(true) + red +
                "          You have not sent any files that have not yet been downloaded!\r\n" +
                closing + white + "< ENTER > ");
  door->type("x");
  ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
  EXPECT_EQ(view(*door, 'W'),
            "W\r\n" + heading(false) + red +
                "                There are no files waiting for you to download!\r\n" + closing +
                white + "< ENTER > ");
  door->type("xQ");
  EXPECT_EQ(door->wait_exit(), 0);
}

TEST_F(ListsTest, LogonModeShowsTheWaitingViewWithoutThePause) {
  // Waiting for "SYSOP": logon mode finds it (case-blind), the waiting view
  // does not show it (exact).
  board->write_file_records({file_record("Ann Lee", "SYSOP", "CASE.TXT")});
  auto door = start("DOOR.INF WORK /SFLOGON");
  ASSERT_TRUE(door->wait_for_raw("Download This File [y/n]: ")) << door->dump();
  std::string got = door->raw();
  size_t at = got.find(heading(false));
  ASSERT_NE(at, std::string::npos) << door->dump();
  std::string list = heading(false) + red +
                     "                There are no files waiting for you to download!\r\n" +
                     closing;
  EXPECT_EQ(got.substr(at, list.size()), list);
  EXPECT_EQ(got.find("< ENTER > ", at), std::string::npos);
  door->close_line();
  EXPECT_EQ(door->wait_exit(), 0);
}

// Fields of records (written by a door of old, or by hand) that carry a
// terminal's controls reach the caller without them in every view that
// shows them: the waiting and sent views, the download's offer, the erase
// question and the sender's logon notice. CP437 letters from 0x80 up
// (here é and ¢, 0x82 and 0x9B) are his to see and stay.
TEST_F(ListsTest, RecordFieldsReachTheCallerWithoutTheirControlBytes) {
  const std::string eve = "Eve\x1b]2;HACKED\x07\x1b[2J";
  mv::FileRecord waiting = file_record(eve, "Sysop", "A\x1b[5mB.ZIP");
  waiting.description_line1 = mv::pad_to(
      "caf\x82 \x9b"
      "1m\x7f",
      40);
  mv::FileRecord told = file_record("Sysop", eve, "C\x1b[5mD.ZIP", 100, -1, 1);
  board->write_file_records({waiting, told});
  const std::string before = board->read_file("MVFiles.Dat");
  auto door = start("DOOR.INF WORK /SFLOGON");
  ASSERT_TRUE(door->wait_for_raw("< ENTER > ")) << door->dump();
  door->type("\r");
  ASSERT_TRUE(door->wait_for_raw("Download This File [y/n]: ")) << door->dump();
  door->type("n");
  ASSERT_EQ(door->wait_exit(), 0) << door->dump();
  auto menu = at_menu();
  for (const char* keys : {"W\r", "V\r", "E"}) {
    menu->type(keys);
    ASSERT_TRUE(menu->wait_until([&] {
      return occurrences(menu->raw(), keys[0] == 'E' ? "Delete? [y/N]: " : "< ENTER > ") >=
             (keys[0] == 'V' ? 2u : 1u);
    })) << menu->dump();
  }
  menu->type("n");
  ASSERT_TRUE(menu->wait_for_raw("No\r\n")) << menu->dump();
  menu->type("Q");
  EXPECT_EQ(menu->wait_exit(), 0);
  const std::string seen = door->raw() + menu->raw();
  for (const char* shown : {"Eve]2;HACKED[2J", "A[5mB.ZIP", "C[5mD.ZIP",
                            "caf\x82 \x9b"
                            "1m"}) {
    EXPECT_NE(seen.find(shown), std::string::npos) << shown;
  }
  for (const char* control : {"\x1b]", "\x07", "\x1b[2J", "\x1b[5m", "\x7f"})
    EXPECT_EQ(seen.find(control), std::string::npos) << control;
  // The records themselves are the sysop's to mend: nothing changed them
  // but the notice that was told.
  EXPECT_EQ(board->file_records().at(0).from_name, waiting.from_name);
  EXPECT_EQ(board->read_file("MVFiles.Dat").substr(0, 256), before.substr(0, 256));
}

TEST_F(ListsTest, MoreComesAfterTheSixthEntry) {
  struct Case {
    const char* what;
    int records;       // waiting for the caller, with others' records between
    const char* keys;  // answers to the MORE questions, in turn
    int questions, entries;
  } cases[] = {
      {"six, S: no empty text, straight to the closing lines", 6, "S", 1, 6},
      {"six, ENTER: the same, the entries were shown", 6, "\r", 1, 6},
      {"thirteen, ENTER twice", 13, "\r\r", 2, 13},
      {"thirteen, non-stop", 13, "n", 1, 13},
      {"thirteen, S after the sixth", 13, "s", 1, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<mv::FileRecord> records;
    for (int i = 1; i <= c.records; ++i) {
      records.push_back(file_record("Ann Lee", "Sysop", "F" + std::to_string(i) + ".TXT"));
      records.push_back(file_record("Ann Lee", "Bob Brown", "OTHER.TXT"));
    }
    board->write_file_records(records);
    auto door = at_menu();
    door->take();
    const size_t from = door->raw().size();
    door->type("W");
    // Each answer once its own question is there; the pause inside the
    // question says "< ENTER > " too, so the end is the closing lines' pause.
    size_t asked = 0;
    for (const char* k = c.keys; *k; ++k) {
      ASSERT_TRUE(door->wait_until([&] {
        return occurrences(door->raw().substr(from), more_question) > asked;
      })) << door->dump();
      ++asked;
      door->type(std::string(1, *k));
    }
    ASSERT_TRUE(door->wait_until([&] {
      return door->raw().ends_with(closing + white + "< ENTER > ");
    })) << door->dump();
    std::string got = door->take();
    EXPECT_EQ(occurrences(got, more_question), static_cast<size_t>(c.questions)) << got;
    EXPECT_EQ(occurrences(got, "About F"), static_cast<size_t>(c.entries)) << got;
    EXPECT_EQ(got.find("OTHER.TXT"), std::string::npos);
    EXPECT_EQ(got.find("There are no files"), std::string::npos);
    // The question comes after the sixth entry's second line and is rubbed
    // out; the closing lines or the next separator follow on its line.
    size_t q = got.find(more_question);
    EXPECT_EQ(got.substr(q - 2 - 40, 42), mv::pad_to("More on F6.TXT", 40) + "\r\n");
    std::string after = got.substr(q + more_question.size(), 49 * 3);
    EXPECT_EQ(after, rub_out(49));
    EXPECT_TRUE(got.ends_with(closing + white + "< ENTER > "));
    door->type("\rQ");
    EXPECT_EQ(door->wait_exit(), 0);
  }
}

}  // namespace
}  // namespace mvtest
