// The menu loop end to end: menu files and expert mode, keys, statistics,
// the expert toggle, the about screen, logon mode, and how a visit ends
// (Q, lost carrier, signals), with the user file and the caller log checked
// byte for byte.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>

#include "data/data_files.h"
#include "door/door_helpers.h"
#include "records/values.h"

namespace mvtest {
namespace {

// What a colour caller sees once a command is done: the time line, then the prompt. The white code
// goes in whatever the caller's terminal, so a test with plain callers has to build this text
// itself.
std::string banner(int on, int left) {
  return "\r\n" + white + "You have been on " + std::to_string(on) + " minutes with " +
         std::to_string(left) + " remaining.\r\n" + prompt_text;
}

using MenuTest = DoorTest;

// Each case sets up the two menu files afresh, starts a door and compares all that comes before
// the first key. A file's line ends come out as CR LF: a lone LF gains its CR, and a last line
// without an end is given one. An empty file still counts as a menu and shows nothing, while a
// plain caller with only the colour file gets the built-in menu.
TEST_F(MenuTest, MenuFilesReplaceTheBuiltInMenuForTheirKindOfCaller) {
  struct Case {
    const char* what;
    bool ansi;
    const char* clr;  // nullptr: no file; "dir": a directory of that name
    const char* bbs;
    std::string shown;  // before the banner
  } cases[] = {
      {"ansi caller, colour file", true, "\x1b[1;33mCOLOUR\r\nmenu\n", "PLAIN\r\n",
       "\x1b[1;33mCOLOUR\r\nmenu\r\n"},
      {"plain caller, plain file", false, "COLOUR\r\n", "PLAIN\r\nlast", "PLAIN\r\nlast\r\n"},
      {"empty file", true, "", nullptr, ""},
      {"plain caller, only the colour file", false, "COLOUR\r\n", nullptr, "builtin"},
      {"a directory is no menu file", true, "dir", nullptr, "builtin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The board is shared by all the cases, so what the last one left must go. One case leaves a
    // directory, and remove_all takes that as well as a file or nothing at all.
    std::filesystem::remove_all(*board / "Morvanto.Clr");
    std::filesystem::remove_all(*board / "Morvanto.Bbs");
    // The null check has to come first, since a std::string cannot be built from a null pointer.
    // An empty string is not the same as null here: it writes a file of no bytes.
    if (c.clr && std::string(c.clr) == "dir")
      std::filesystem::create_directory(*board / "Morvanto.Clr");
    else if (c.clr)
      board->write_file("Morvanto.Clr", c.clr);
    if (c.bbs) board->write_file("Morvanto.Bbs", c.bbs);
    // The two values differ only in letter case: the door is expected to send colour for TRUE in
    // capitals and none for true in small letters.
    info.ansi = c.ansi ? "TRUE" : "true";
    auto door = at_menu();
    std::string got = door->take();
    // Two line ends come before the menu, whatever its source. They are checked and cut off here
    // so that the comparison below starts at the menu's first byte.
    ASSERT_EQ(got.substr(0, 4), "\r\n\r\n");
    got = got.substr(4);
    std::string w = c.ansi ? white : "";
    std::string end =
        "\r\n" + w + "You have been on 0 minutes with 60 remaining.\r\n" + prompt_text;
    // For the built-in menu only the heading is looked for. A menu from a file must match to the
    // last byte, so a stray colour code or an extra line end would fail the case.
    if (c.shown == "builtin") {
      EXPECT_NE(got.find("\r\n" + w + ">>>>>>>>> Morvanto <<<<<<<<<\r\n"), std::string::npos)
          << got;
    } else {
      EXPECT_EQ(got, c.shown + end);
    }
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
  }
}

// Shows the two number styles of the screen. File counts keep a place for the sign, so 32767 comes
// as a space and the digits but -1 without the space. Byte counts have no such place and are
// grouped by commas, as in -1,234,567.
TEST_F(MenuTest, StatisticsShowCountersAsStoredZeroLargeAndNegative) {
  struct Case {
    const char* what;
    mv::UserRecord record;
    std::vector<std::string> values;  // in the order of the screen
  };
  // The counters stand at the ends of their ranges: 32767 and -32768 for a 16-bit count,
  // 2147483647 for a 32-bit one. Expert mode is 1 rather than the -1 that the door stores itself,
  // and must still read as On.
  mv::UserRecord big = mv::new_user_record("Sysop");
  big.expert_mode = 1;
  big.files_uploaded = 32767;
  big.bytes_uploaded = 2147483647;
  big.active_files = -1;
  big.active_bytes = -1234567;
  big.files_downloaded = -32768;
  big.bytes_downloaded = 999;
  Case cases[] = {
      {"new caller", mv::new_user_record("Sysop"), {"Off", " 0", "0", " 0", "0", " 0", "0"}},
      {"extremes", big, {"On", " 32767", "2,147,483,647", "-1", "-1,234,567", "-32768", "999"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    board->write_users({c.record});
    auto door = at_menu();
    // Throws away the opening menu, so that the next take begins with the echo of the key.
    door->take();
    door->type("y");
    ASSERT_TRUE(door->wait_for("< ENTER > ")) << door->dump();
    const auto& v = c.values;
    EXPECT_EQ(door->take(),
              "Y\r\n" + white + "\r\n<<<<<<<<<<<<< Your Statisics >>>>>>>>>>>>>\r\n" + cyan +
                  "Your Name: " + yellow + mv::pad_to("Sysop", 30) + "\r\n" + cyan +
                  "Expert Mode: " + yellow + v[0] + "\r\n" + cyan +
                  "Total Files Uploaded:" + yellow + v[1] + "\r\n" + cyan +
                  "Total Bytes Uploaded: " + yellow + v[2] + "\r\n" + cyan + "Active Files:" + red +
                  v[3] + "\r\n" + cyan + "Active Bytes: " + red + v[4] + "\r\n" + cyan +
                  "Files Downloaded:" + yellow + v[5] + "\r\n" + cyan +
                  "Bytes Downloaded: " + yellow + v[6] + "\r\n\r\n" + white + "< ENTER > ");
    // Any key goes on; the prompt is rubbed out and the menu (shown even
    // for an expert-mode value of 1) comes back.
    door->type("x");
    ASSERT_TRUE(door->wait_for_raw(">>>>>>>>> Morvanto <<<<<<<<<")) << door->dump();
    // The prompt "< ENTER > " is ten characters long, and each is rubbed out by backspace, space,
    // backspace: 30 bytes in all, sent before anything of the menu.
    EXPECT_EQ(door->take().substr(0, 30),
              std::string("\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b\b \b"));
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
    // Looking at the statistics and leaving must not change the record. Comparing the encoded
    // bytes also catches an expert mode of 1 being tidied to -1, or a negative counter being
    // reset.
    auto b = mv::encode_user_record(c.record);
    EXPECT_EQ(board->read_file("MVUsers.Dat"), std::string(b.begin(), b.end()));
  }
}

TEST_F(MenuTest, ExpertToggleIsStoredAtOnceAndHidesTheMenu) {
  auto door = at_menu();
  door->take();
  door->type("X");
  ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
  // The banner follows the message directly, which proves that no menu was sent in between.
  EXPECT_EQ(door->take(), "X\r\n" + cyan + "\r\nExpert Mode Toggled On\r\n" + banner(0, 60));
  // Read while the door is still running, so the value can't have come from the write at the end
  // of the visit.
  EXPECT_EQ(board->users().at(0).expert_mode, -1);
  door->type("x");
  ASSERT_TRUE(door->wait_for_raw("Toggled Off")) << door->dump();
  ASSERT_TRUE(door->wait_for_raw(">>>>>>>>> Morvanto <<<<<<<<<")) << door->dump();
  EXPECT_EQ(board->users().at(0).expert_mode, 0);
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);

  // An odd stored value (another program wrote 1) is inverted bit for bit.
  mv::UserRecord odd = mv::new_user_record("Sysop");
  odd.expert_mode = 1;
  board->write_users({odd});
  door = at_menu();
  door->type("X");
  ASSERT_TRUE(door->wait_for("Expert Mode Toggled On")) << door->dump();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  // Inverting every bit turns 0 into -1 and -1 back into 0, but 1 into -2. As -2 is not zero
  // either, the message says On although the mode was already on.
  EXPECT_EQ(board->users().at(0).expert_mode, -2);
}

TEST_F(MenuTest, KeysAreTakenInEitherCaseAndOthersAreIgnoredWithoutEcho) {
  auto door = at_menu();
  door->take();
  // What comes is exactly the answer to "a": the keys before it gave nothing.
  door->type(" \x1bz1\x7f");
  // The small letter is echoed as a capital A, and the whole answer is compared from that echo on.
  door->type("a");
  ASSERT_TRUE(door->wait_for("< ENTER > ")) << door->dump();
  EXPECT_EQ(door->take(), "A\r\n\r\n" + white + "<<<<<<<<<< About Morvanto >>>>>>>>>\r\n" +
                              "\x1b[0;1;32;40mMorvanto v1.0\r\n" + cyan +
                              "Archive Name: MRVT10.ZIP\r\n\r\n" + white + "< ENTER > ");
  door->type("\r");
  ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
}

// Hanging up and SIGHUP must give the same reason, and SIGTERM and SIGINT another. Each signal's
// default action would kill the process at once, so the closing line in the log shows that the
// door caught it and ended in order.
TEST_F(MenuTest, LostCarrierAndSignalsEndTheVisitThroughTheEndSequence) {
  struct Case {
    const char* what;
    int signal;  // 0: the caller hangs up
    std::string text;
  } cases[] = {
      {"carrier lost", 0, "   Carrier Lost!"},
      {"SIGHUP", SIGHUP, "   Carrier Lost!"},
      {"SIGTERM", SIGTERM, "   SysOp Terminated Morvanto!"},
      {"SIGINT", SIGINT, "   SysOp Terminated Morvanto!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is removed before each case because the board stays the same and the comparison
    // expects the lines of one visit only.
    std::filesystem::remove(*board / "Callers.Tmp");
    auto door = at_menu();
    if (c.signal)
      door->signal(c.signal);
    else
      door->close_line();
    EXPECT_EQ(door->wait_exit(), 0) << door->dump();
    // The sysop's output holds the reason alone, in the same words as the log.
    EXPECT_EQ(door->out(), c.text + "\n");
    EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") + log_line(c.text) +
                                          log_line("Morvanto Door Closed"));
    EXPECT_EQ(board->users().size(), 1u);
  }
}

// The door may not write back the whole record as it knew it at the start. The counters change
// from 5 and 5000 to 4 and 4000 behind its back, and must stay so after Q, next to the expert mode
// set in this visit.
TEST_F(MenuTest, TheEndKeepsWhatAnotherLineStoredInTheCallersRecord) {
  mv::UserRecord me = mv::new_user_record("Sysop");
  me.active_files = 5;
  me.active_bytes = 5000;
  board->write_users({me, mv::new_user_record("Other")});
  auto door = at_menu();
  door->type("X");
  // The file is read and written back whole below, so the toggle has to be in it by then; an
  // earlier copy would put expert mode back to 0.
  ASSERT_TRUE(door->wait_for("Expert Mode Toggled On")) << door->dump();
  // Meanwhile a recipient on another line takes one of the caller's files.
  auto users = board->users();
  users[0].active_files = 4;
  users[0].active_bytes = 4000;
  board->write_users(users);
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  users = board->users();
  EXPECT_EQ(users[0].active_files, 4);
  EXPECT_EQ(users[0].active_bytes, 4000);
  EXPECT_EQ(users[0].expert_mode, -1);
}

// The sysop renamed the caller's record while he was on: nothing of this
// visit lands in someone else's record, whether it is read again by a
// command (Y) or at the end (Q).
TEST_F(MenuTest, ARecordThatIsNoLongerTheCallersIsNeverWritten) {
  const std::string text = "   Error! - Your Record In MVUsers.Dat Has Changed!";
  for (const char* key : {"Y", "Q"}) {
    SCOPED_TRACE(key);
    std::filesystem::remove(*board / "Callers.Tmp");
    board->write_users({mv::new_user_record("Sysop")});
    auto door = at_menu();
    // Gives the visit a change of its own: if the door wrote its copy over the renamed record,
    // expert mode and the name would both differ in the comparison at the end.
    door->type("X");
    ASSERT_TRUE(door->wait_for("Expert Mode Toggled On")) << door->dump();
    mv::UserRecord renamed = mv::new_user_record("Someone Else");
    board->write_users({renamed});
    door->type(key);
    // After Y no further key is typed: finding the wrong name in the record is enough to end the
    // visit, still with status 0 and the closing line in the log.
    EXPECT_EQ(door->wait_exit(), 0) << door->dump();
    EXPECT_EQ(door->out(), text + "\n");
    EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") + log_line(text) +
                                          log_line("Morvanto Door Closed"));
    ASSERT_EQ(board->users().size(), 1u);
    EXPECT_EQ(mv::encode_user_record(board->users()[0]), mv::encode_user_record(renamed));
  }
}

// Names match in any letter case, and a record marked -1 as downloaded no longer waits. When
// nothing waits the door leaves by itself without a key, and the log stays empty.
TEST_F(MenuTest, LogonModeOpensOnlyWhenAFileWaits) {
  struct Case {
    const char* what;
    std::string to_name;
    int16_t downloaded;
    bool waits;
  } cases[] = {
      {"waiting, other letter case", mv::pad_to("SYSOP", 30), 0, true},
      {"already downloaded", mv::pad_to("Sysop", 30), -1, false},
      {"for someone else", mv::pad_to("Other", 30), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(*board / "Callers.Tmp");
    mv::FileRecord r;
    r.from_name = mv::pad_to("Other", 30);
    r.to_name = c.to_name;
    r.stored_as = mv::pad_to("1.MVN", 12);
    r.downloaded = c.downloaded;
    board->write_file_records({r});
    std::string before = board->read_file("MVFiles.Dat");
    auto door = start("DOOR.INF WORK /SFLOGON");
    // A waiting file is offered; the caller declines it.
    if (c.waits) {
      ASSERT_TRUE(door->wait_for("Download This File [y/n]:")) << door->dump();
      door->type("N");
    }
    EXPECT_EQ(door->wait_exit(), 0) << door->dump();
    EXPECT_EQ(log_with_times(*board), c.waits ? log_line("Opened Morvanto.Exe") : "");
    // Declining leaves the file records as they were, byte for byte, so the file is still waiting
    // at the next logon.
    EXPECT_EQ(board->read_file("MVFiles.Dat"), before);
  }
}

TEST_F(MenuTest, LostCarrierInLogonModeIsLoggedWithoutTheClose) {
  mv::FileRecord r;
  r.from_name = mv::pad_to("Other", 30);
  r.to_name = mv::pad_to("Sysop", 30);
  r.file_name = mv::pad_to("A.TXT", 12);
  r.stored_as = mv::pad_to("1.MVN", 12);
  // Agrees with the ten bytes written to the store below.
  r.file_size = 10;
  board->write_file_records({r});
  board->write_file("STORE/1.MVN", "0123456789");
  auto door = start("DOOR.INF WORK /SFLOGON");
  // The waiting file is offered; the caller hangs up instead of answering.
  ASSERT_TRUE(door->wait_for("Download This File [y/n]:")) << door->dump();
  door->close_line();
  EXPECT_EQ(door->wait_exit(), 0) << door->dump();
  EXPECT_EQ(door->out(), "   Carrier Lost!\n");
  EXPECT_EQ(log_with_times(*board), log_line("Opened Morvanto.Exe") + log_line("   Carrier Lost!"));
  // Still 0, so the hang-up doesn't count as a download and the file goes on waiting.
  EXPECT_EQ(board->file_records().at(0).downloaded, 0);
}

// Six doors add a new caller to one user file at the same time. If two of them chose the same
// place for their record, one would overwrite the other and the file would end up short of a name.
TEST_F(MenuTest, NewCallersStartingTogetherGetRecordsOfTheirOwn) {
  board->write_users({mv::new_user_record("Sysop")});
  std::vector<std::unique_ptr<Process>> doors;
  const int n = 6;
  for (int i = 0; i < n; ++i) {
    DoorInfo d = info;
    d.name = "CALLER " + std::to_string(i);
    // Each door reads a drop file of its own, DOOR0.SYS to DOOR5.SYS, since a shared one would be
    // overwritten with the next caller's name before it was read.
    std::string file = "DOOR" + std::to_string(i) + ".SYS";
    write_door_info(*board, d, file);
    doors.push_back(std::make_unique<Process>(door_options(*board, file + " WORK /SFLOGON")));
  }
  // Waiting starts only when all the doors have been started, which lets their visits overlap.
  // Logon mode ends each one without a key.
  for (auto& d : doors) EXPECT_EQ(d->wait_exit(), 0) << d->dump();
  auto users = board->users();
  ASSERT_EQ(users.size(), static_cast<size_t>(n + 1));
  std::set<std::string> names;
  for (const auto& u : users) names.insert(mv::trim_right(u.user_name));
  // The size alone would miss a caller stored twice in place of another. Seven different names in
  // seven records, Sysop and the six callers, rule that out.
  EXPECT_EQ(names.size(), static_cast<size_t>(n + 1));
}

}  // namespace
}  // namespace mvtest
