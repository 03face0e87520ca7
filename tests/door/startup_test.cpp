// Start-up end to end: the failure messages and their order, the command
// tail, the door information file's lines, and the caller's user record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "door/door_helpers.h"
#include "harness/board_lock.h"
#include "records/values.h"

namespace mvtest {
namespace {

using StartupTest = DoorTest;

// Each failure is told on the console as it always was (a path as it was
// written), and in the board's log on stderr with the host path and the
// system's reason.
TEST_F(StartupTest, EachFailureIsToldOnTheConsoleInOrderAndTouchesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool door_file, config, driver_is_dir;
    std::string out;
    std::string err;  // "@" stands for the board's directory
  } cases[] = {
      {"no tail",
       {},
       true,
       true,
       false,
       "\nMorvanto v1.0\nCommand Line Parameter(s) Missing!\n\n",
       "Morvanto: no drop file on the command line (see Morvanto --help)\n"},
      {"blanks only",
       {"   "},
       false,
       false,
       false,
       "\nMorvanto v1.0\nCommand Line Parameter(s) Missing!\n\n",
       "Morvanto: no drop file on the command line (see Morvanto --help)\n"},
      {"no door file, no config",
       {"door.inf", "c:\\work"},
       false,
       false,
       false,
       "Error! - Can't Access door.inf File!\n",
       "Morvanto: can't open @/door.inf: No such file or directory\n"},
      {"door file is a directory",
       {"store"},
       true,
       true,
       false,
       "Error! - Can't Access store File!\n",
       "Morvanto: can't open @/STORE: Is a directory\n"},
      {"no config",
       {"door.inf"},
       true,
       false,
       false,
       "Error! - Can't Access Morvanto.Cfg!\n",
       "Morvanto: can't open @/Morvanto.Cfg: No such file or directory\n"},
      {"driver is a directory",
       {"door.inf"},
       true,
       true,
       true,
       "Morvanto.Exe v1.0\nError! - Can't Find @/STORE/\nLine 9 Of Morvanto.CFG Is Incorrect!\n",
       "Morvanto: line 9 of @/Morvanto.Cfg: can't find @/STORE/: Is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Board b;
    const std::string here = std::filesystem::canonical(b.path).string();
    auto at_board = [&](std::string text) {
      for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
        text.replace(at, 1, here);
      return text;
    };
    std::filesystem::create_directories(b / "STORE");
    if (c.door_file) write_door_info(b, info);
    auto config = board->default_config();
    if (c.driver_is_dir) config[8] = here + "/STORE/";
    if (c.config) b.write_config(config);
    ProcessOptions o = door_options(b, "");
    o.args = c.args;
    Process door(o);
    EXPECT_EQ(door.wait_exit(), 0) << door.dump();
    EXPECT_EQ(door.out(), at_board(c.out));
    EXPECT_EQ(door.failures(), at_board(c.err));
    EXPECT_EQ(door.raw(), "");
    EXPECT_FALSE(b.exists("MVUsers.Dat"));
    EXPECT_FALSE(b.exists("Callers.Tmp"));
  }
}

// The command line as boards write it: the second word is the work
// directory, an empty one meaning none, and switches count in every word
// after it, joined or apart. What is not understood is told on stderr.
TEST_F(StartupTest, SwitchesCountInEveryWordAfterTheWorkDirectory) {
  struct Case {
    std::vector<std::string> args;
    bool logon;
    std::string err;
  } cases[] = {
      {{"DOOR.INF", "C:\\WORK", "/sflogon"}, true, ""},
      {{"door.inf", "work", "x/SFLOGONx"}, true, "Morvanto: unknown switch \"x\" ignored\n"},
      {{"  \tDOOR.INF", "WORK", "/SfLoGoN"}, true, ""},
      {{"DOOR.INF", "WORK", "X", "/SFLOGON"}, true, "Morvanto: unknown switch \"X\" ignored\n"},
      {{"DOOR.INF", "WORK", "/ALIAS/SFLOGON"}, true, ""},
      {{"DOOR.INF", "WORK", "/ALIAS", "/SFLOGON"}, true, ""},
      {{"DOOR.INF", "", "/SFLOGON"}, true, ""},
      {{"DOOR.INF WORK /SFLOGON"}, true, ""},  // one argument, split as a tail
      {{"DOOR.INF", "WORK", "/SFLOGON/Nosuch"},
       true,
       "Morvanto: unknown switch \"/Nosuch\" ignored\n"},
      // The second word is the work directory whatever it looks like.
      {{"DOOR.INF", "/SFLOGON"},
       false,
       "Morvanto: the work directory \"/SFLOGON\" is a switch; an empty word (\"\") before the "
       "switches means no work directory\n"},
      {{"DOOR.INF", "WORK"}, false, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    std::filesystem::remove(*board / "Callers.Tmp");
    DoorInfo d = info;
    d.logon_time = std::to_string(seconds_now() - 20);
    write_door_info(*board, d);
    ProcessOptions o = door_options(*board, "");
    o.args = c.args;
    Process door(o);
    if (c.logon) {
      // No waiting files: the door tells what it has to tell and ends.
      EXPECT_EQ(door.wait_exit(), 0) << door.dump();
      EXPECT_FALSE(board->exists("Callers.Tmp"));
    } else {
      ASSERT_TRUE(door.wait_for(prompt_text)) << door.dump();
      EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door"));
      door.type("Q");
      EXPECT_EQ(door.wait_exit(), 0) << door.dump();
    }
    EXPECT_EQ(door.failures(), c.err);
  }
}

TEST_F(StartupTest, MenuModeShowsTheBuiltInMenuByteForByteAndQuitLogsTheClose) {
  info.name = "sysop";
  auto door = at_menu();
  EXPECT_EQ(door->take(),
            "\r\n\r\n\r\n" + white + ">>>>>>>>> Morvanto <<<<<<<<<\r\n" + cyan +
                "<U>............ Upload A File         <D>.......... Download A File\r\n"
                "<A>..... About Morvanto v1.00         <V>.... View Uploaded File(s)\r\n"
                "<?>....... HELP With Commands         <W>..... View Waiting File(s)\r\n"
                "<X>....... Expert Mode Toggle         <E>.... Erase Waiting File(s)\r\n"
                "<Y>........... Your Statisics         <Q>.... Quit Back To SPITFIRE\r\n"
                "\r\n" +
                white + "You have been on 0 minutes with 60 remaining.\r\n" + prompt_text);
  EXPECT_EQ(door->screen().fg(4, 1), 15);
  EXPECT_EQ(door->screen().fg(5, 1), 11);
  door->type("q");
  EXPECT_EQ(door->wait_exit(), 0) << door->dump();
  EXPECT_EQ(door->take(), "Q\r\n\r\n");
  EXPECT_EQ(door->out(), "");
  EXPECT_EQ(log_with_times(*board),
            log_line("Entered Morvanto Door") + log_line("Morvanto Door Closed"));
  // The new caller's record: name, 20 zero bytes, 12 blanks, deleted 0.
  EXPECT_EQ(board->read_file("MVUsers.Dat"), std::string("Sysop") + std::string(25, ' ') +
                                                 std::string(20, '\0') + std::string(12, ' ') +
                                                 std::string(2, '\0'));
}

TEST_F(StartupTest, LocalModeOnlyForLineFiveExactlyZero) {
  info.speed = " 0";
  {
    auto door = at_menu();  // on the line: not local
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
  }
  info.speed = "0";
  std::filesystem::remove(*board / "Callers.Tmp");
  auto door = start();
  // Past start-up (its guards are in place); the menu is drawn before the
  // signal is acted on.
  ASSERT_TRUE(door->wait_until([&] {
    return board->read_file("Callers.Tmp").find("Entered Morvanto Door") != std::string::npos;
  })) << door->dump();
  EXPECT_FALSE(door->exited()) << door->dump();
  door->signal(SIGTERM);
  EXPECT_EQ(door->wait_exit(), 0);
  EXPECT_EQ(door->out(), "   SysOp Terminated Morvanto!\n");
  EXPECT_EQ(door->raw(), "");  // the line is never opened in local mode
}

TEST_F(StartupTest, CallerNameIsProperCasedAndCutToThirty) {
  struct Case {
    const char* line;
    const char* name;
  } cases[] = {
      {"JOHN o'BRIEN-SMITH", "John O'brien-smith"},
      {"3RD DAY", "3Rd Day"},
      {"ABCDEFGHIJ KLMNOPQRST UVWXYZ ABCDEFG", "Abcdefghij Klmnopqrst Uvwxyz A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::filesystem::remove(*board / "MVUsers.Dat");
    info.name = c.line;
    auto door = at_menu();
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
    auto users = board->users();
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].user_name, mv::pad_to(c.name, 30));
  }
}

TEST_F(StartupTest, NewCallerIsAppendedAtTheCountOverAnIncompleteRecord) {
  std::string before;
  for (const char* n : {"Ann", "Bob", "Cy"}) {
    auto b = mv::encode_user_record(mv::new_user_record(n));
    before.append(b.begin(), b.end());
  }
  before += "GARBAGE!";  // 200 bytes: 3 records and 8 stray bytes
  board->write_file("MVUsers.Dat", before);
  info.name = "DORA";
  auto door = at_menu();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  auto b = mv::encode_user_record(mv::new_user_record("Dora"));
  EXPECT_EQ(board->read_file("MVUsers.Dat"),
            before.substr(0, 192) + std::string(b.begin(), b.end()));
}

TEST_F(StartupTest, TheFirstOfTwoRecordsWithTheNameIsTheCallers) {
  board->write_users({mv::new_user_record("Joe"), mv::new_user_record("Joe")});
  info.name = "joe";
  auto door = at_menu();
  door->type("X");
  ASSERT_TRUE(door->wait_for("Expert Mode Toggled On")) << door->dump();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  auto users = board->users();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].expert_mode, -1);
  EXPECT_EQ(users[1].expert_mode, 0);
}

TEST_F(StartupTest, AllowanceUsedUpBeforeTheCallEndsBeforeAnythingIsOpened) {
  for (bool logon : {false, true}) {
    SCOPED_TRACE(logon ? "logon mode" : "menu mode");
    std::filesystem::remove(*board / "Callers.Tmp");
    info.minutes = "10";
    info.logon_time = std::to_string(seconds_now() - 3600);
    auto door = start(logon ? "DOOR.INF WORK /SFLOGON" : tail);
    EXPECT_EQ(door->wait_exit(), 0) << door->dump();
    EXPECT_EQ(door->out(), "   User Time Has Expired!\n");
    EXPECT_EQ(door->raw(), "");
    EXPECT_EQ(log_with_times(*board), log_line("   User Time Has Expired!") +
                                          (logon ? "" : log_line("Morvanto Door Closed")));
    EXPECT_EQ(board->users().size(), 1u);  // written back all the same
  }
}

TEST_F(StartupTest, NumbersTooLargeForTheirFieldsWrapAndNothingWorse) {
  // Security 65636 wraps to 100 in 16 bits: a sysop, allowed ten recipients.
  board->write_lines("Morvanto.Hlp",
                     {"U", "@MAX_USERS@ users", "@MAX_BYTES@ bytes", "@MAX_DAYS@ days", "-END-"});
  auto config = board->default_config();
  config[3] = "99999999999999999999";  // kilobytes: saturated, wrapped, times 1024
  config[7] = "70000";
  board->write_config(config);
  info.security = "65636";
  info.port = "4294967297";
  info.extra = "4294967356";  // 60 seconds, wrapped
  info.port_speed = "99999999999";
  info.use_port_speed = "FALSE";
  auto door = at_menu();
  door->type("?U");
  ASSERT_TRUE(door->wait_for("< ENTER > ")) << door->dump();
  for (const char* shown : {"10 users", "-1,024 bytes", "4464 days"})
    EXPECT_TRUE(door->screen().contains(shown)) << door->dump();
  door->type("\rQ");
  EXPECT_EQ(door->wait_exit(), 0) << door->dump();

  // An allowance whose seconds overflow 32 bits wraps negative: used up.
  info.minutes = "35791395";
  auto late = start();
  EXPECT_EQ(late->wait_exit(), 0) << late->dump();
  EXPECT_EQ(late->out(), "   User Time Has Expired!\n");
}

// The caller is never handed a record that is not his: a user file that
// cannot be opened (a directory in its place) or extended (a full disk) ends
// the visit before the line is opened, told on the console and in the log.
TEST_F(StartupTest, AUserFileThatCannotBeOpenedOrExtendedEndsTheVisit) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    bool full_disk;
    std::string text;
  } cases[] = {
      {"cannot be opened", false, "   Error! - Can't Access MVUsers.Dat!"},
      {"cannot be extended", true, "   Error! - Can't Write MVUsers.Dat!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(*board / "Callers.Tmp");
    fs::remove_all(*board / "MVUsers.Dat");
    std::vector<std::string> wrapper;
    if (c.full_disk) {
      // A disk full past 512 bytes (writes beyond fail with EFBIG, the
      // signal ignored): eight other callers fill it.
      board->write_users(std::vector<mv::UserRecord>(8, mv::new_user_record("Other")));
      wrapper = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\""};
    } else {
      fs::create_directory(*board / "MVUsers.Dat");
    }
    write_door_info(*board, info);
    ProcessOptions o = door_options(*board, tail);
    o.wrapper = wrapper;
    auto door = std::make_unique<Process>(o);
    EXPECT_EQ(door->wait_exit(), 0) << door->dump();
    EXPECT_EQ(door->out(), c.text + "\n");
    EXPECT_EQ(door->raw(), "");
    EXPECT_EQ(log_with_times(*board), log_line(c.text) + log_line("Morvanto Door Closed"));
  }
}

// A FIFO where a data file or the journal belongs would block its open for
// ever, and a link there would lead the door's writes to another file:
// either is refused at once and told as the file it stands for, the visit
// ends, and nothing is written through it.
TEST_F(StartupTest, ADataFileOrJournalThatIsNoRegularFileIsRefusedNotWaitedOn) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool fifo;  // else a link to a file of the board
  } cases[] = {
      {"MVData.Jnl", true},  {"MVUsers.Dat", true},  {"MVFiles.Dat", true},
      {"MVData.Jnl", false}, {"MVUsers.Dat", false}, {"MVFiles.Dat", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.fifo ? " FIFO" : " link"));
    for (const char* name : {"Callers.Tmp", "MVData.Jnl", "MVUsers.Dat", "MVFiles.Dat"})
      fs::remove(*board / name);
    board->write_users({mv::new_user_record("Sysop")});
    board->write_file("MVFiles.Dat", "");
    fs::remove(*board / c.name);
    board->write_file("ELSEWHERE", "");
    if (c.fifo)
      ASSERT_EQ(mkfifo((*board / c.name).c_str(), 0600), 0);
    else
      fs::create_symlink(*board / "ELSEWHERE", *board / c.name);
    // Logon mode opens MVFiles.Dat at once, for the sender's notices.
    auto door = start("DOOR.INF C:\\WORK /SFLOGON");
    ASSERT_EQ(door->wait_exit(), 0) << door->dump();
    const std::string text = "   Error! - Can't Access " + std::string(c.name) + "!";
    EXPECT_EQ(door->out(), text + "\n");
    EXPECT_NE(log_with_times(*board).find(log_line(text)), std::string::npos)
        << board->read_file("Callers.Tmp");
    EXPECT_EQ(board->read_file("ELSEWHERE"), "");
    EXPECT_EQ(c.fifo, fs::is_fifo(*board / c.name));
  }
}

// A line that cannot be opened has no carrier: the visit ends at once, before
// logon mode marks the caller's outcomes as told that he was never shown.
TEST_F(StartupTest, ALineThatCannotBeOpenedEndsTheVisitAsLostCarrier) {
  mv::FileRecord told;
  told.from_name = mv::pad_to("Sysop", 30);
  told.to_name = mv::pad_to("Other", 30);
  told.informed = 1;
  told.downloaded = -1;
  board->write_file_records({told});
  const std::string before = board->read_file("MVFiles.Dat");
  write_door_info(*board, info);
  ProcessOptions o = door_options(*board, "DOOR.INF WORK /SFLOGON");
  o.line = false;
  o.env.push_back({"MORVANTO_COM1", board->path + "/no-such-line"});
  Process door(o);
  EXPECT_EQ(door.wait_exit(), 0) << door.dump();
  EXPECT_EQ(door.out(), "   Carrier Lost!\n");
  EXPECT_EQ(log_with_times(*board), log_line("   Carrier Lost!"));
  EXPECT_EQ(board->read_file("MVFiles.Dat"), before);
}

// A caller log that cannot be written loses its lines and the visit goes
// on; the sysop is told at the end.
TEST_F(StartupTest, ACallerLogThatCannotBeWrittenIsToldAtTheEnd) {
  info.bbs_dir = board->path + "/GONE/";
  auto door = at_menu();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0) << door->dump();
  EXPECT_EQ(door->out(), "   Error! - Can't Write " + info.bbs_dir + "Callers.Tmp!\n");
  EXPECT_FALSE(board->exists("GONE"));
}

// A menu or help file that is there but fails when read (here a link to
// /proc/self/mem, a regular file whose first read is an I/O error): the
// caller gets what could be read, the visit goes on, and the sysop is told
// at the end.
TEST_F(StartupTest, AMenuOrHelpFileThatFailsToReadIsToldAtTheEnd) {
  namespace fs = std::filesystem;
  for (const char* name : {"Morvanto.Clr", "Morvanto.Hlp"}) {
    SCOPED_TRACE(name);
    fs::create_symlink("/proc/self/mem", *board / name);
    auto door = at_menu();
    if (std::string_view(name) == "Morvanto.Hlp") {
      door->type("?");
      ASSERT_TRUE(door->wait_for("HELP MENU - [")) << door->dump();
      door->type("U");
      ASSERT_TRUE(door->wait_for("< ENTER >")) << door->dump();
      door->type("\r");
      ASSERT_TRUE(door->wait_until([&] {
        return door->raw().find(prompt_text, door->raw().rfind("< ENTER >")) != std::string::npos;
      })) << door->dump();
    }
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0) << door->dump();
    EXPECT_EQ(door->out(), std::string("   Error! - Can't Read ") + name + "!\n");
    fs::remove(*board / name);
  }
}

TEST_F(StartupTest, TheDoorHoldsTheUsageLockForItsWholeRun) {
  auto door = at_menu();
  EXPECT_FALSE(mvtest::BoardLockHold(board->path, false, false).held());  // MVEvent would wait
  EXPECT_TRUE(mvtest::BoardLockHold(board->path, true, false).held());    // another door may run
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  EXPECT_TRUE(mvtest::BoardLockHold(board->path, false, false).held());
}

}  // namespace
}  // namespace mvtest
