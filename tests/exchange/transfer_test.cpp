// Uploads and downloads end to end: the real door on a pty, real lrzsz on the
// caller's side, in each protocol; the stored and received files byte for
// byte, the records, the counters and the caller log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "data/data_files.h"
#include "door/door_helpers.h"
#include "exchange/file_records.h"
#include "exchange/lrzsz_peer.h"
#include "platform/clock.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;

struct Protocol {
  char key;
  std::vector<std::string> send;     // the caller's upload program
  std::vector<std::string> receive;  // and download program
  size_t size;                       // X-Modem: whole 128-byte blocks
};
const Protocol protocols[] = {
    {'2', {"/usr/bin/sx", "-q"}, {"/usr/bin/rx", "-q", "-c", "GOT.BIN"}, 128 * 100},
    {'3', {"/usr/bin/sb", "-q", "-k"}, {"/usr/bin/rb", "-q"}, 70001},
    {'4', {"/usr/bin/sz", "-q"}, {"/usr/bin/rz", "-q"}, 300007},
};

struct TransferTest : DoorTest {
  void SetUp() override {
    fs::create_directories(*board / "WORK");
    board->write_users({mv::new_user_record("Sysop"), mv::new_user_record("Mary Jones")});
  }
  // The work directory C:\WORK of the tail is the board's WORK; with
  // console, the sysop watches on a terminal of his own.
  std::unique_ptr<Process> menu(std::string_view command_tail = tail, bool console = false,
                                int port = 1) {
    DoorInfo d = info;
    d.logon_time = std::to_string(seconds_now() - 20);
    d.port = std::to_string(port);
    write_door_info(*board, d);
    ProcessOptions o = door_options(*board, command_tail);
    o.console = console;
    o.port = port;
    o.env.push_back({"MORVANTO_DRIVE_C", board->path});
    auto door = std::make_unique<Process>(o);
    EXPECT_TRUE(door->wait_for(prompt_text)) << door->dump();
    return door;
  }
  // A driver of the sysop's own (by default a script that says "ready",
  // reports nothing and succeeds once the caller types "yes"); one file
  // waits for the sysop.
  void waiting_driver(
      std::string_view script = "#!/bin/sh\necho ready\nread answer\ntest \"$answer\" = yes\n") {
    board->write_file("driver.sh", script);
    fs::permissions(*board / "driver.sh", fs::perms::owner_all);
    std::vector<std::string> config = board->default_config();
    config[8] = *board / "driver.sh";
    board->write_config(config);
    board->write_file("STORE/1.MVN", "stored");
    board->write_file_records({file_record("Mary Jones", "Sysop", "A.TXT", 6)});
  }
  void answer(Process& door, std::string_view question, std::string_view keys) {
    ASSERT_TRUE(door.wait_for(question)) << door.dump();
    door.type(keys);
  }
  // Runs the caller's program through the transfer that follows text; what
  // came after the text may be the door's first protocol bytes, and the
  // door's next texts may be read with the protocol's last ones.
  int caller_program(Process& door, std::string_view text, const std::vector<std::string>& program,
                     const std::string& dir = "") {
    EXPECT_TRUE(door.wait_for(text)) << door.dump();
    const std::string& raw = door.raw();
    std::string after = raw.substr(raw.rfind(text) + text.size());
    std::string from_line;
    int status = mv::test::run_lrzsz_peer(door.line_fd(), program, dir, 120000, after, &from_line);
    door.seen_on_line(mv::test::door_text_after_transfer(from_line));
    return status;
  }
  // Waits for the menu prompt that follows the last text.
  bool menu_after(Process& door, std::string_view text) {
    return door.wait_until(
        [&] { return door.raw().find(prompt_text, door.raw().rfind(text)) != std::string::npos; },
        60s);
  }
  // The first waiting file by ZModem into dir, through to the menu.
  void zmodem_download(Process& door, const std::string& dir) {
    door.type("D");
    answer(door, "Download This File [y/n]: ", "y");
    answer(door, "PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4");
    EXPECT_EQ(caller_program(door, "Start Your Download!", {"/usr/bin/rz", "-q"}, dir), 0);
    ASSERT_TRUE(menu_after(door, "Transferred!")) << door.dump();
  }
  // Up to the protocol prompt of an upload of typed_name to Mary Jones.
  void start_upload(Process& door, std::string_view typed_name) {
    door.type("U");
    answer(door, "Enter Name Of File: ", std::string(typed_name) + "\r");
    answer(door, "Line 1: ", "hello WORLD\r");
    answer(door, "Line 2: ", "second line\r");
    answer(door, "[ 1 ] User Name: ", "mary jones\r");
    answer(door, "[ 2 ] User Name: ", "\r");
    ASSERT_TRUE(door.wait_for("PROTOCOL CHOICE - [1 2 3 4 Q]? ")) << door.dump();
  }
  // Cancels a ZModem transfer once its program is running, that is once it
  // has sent its first header: ZRINIT ("B01") from a receiver, ZRQINIT
  // ("B00") from a sender.
  void cancel_once_running(Process& door, std::string_view header) {
    ASSERT_TRUE(door.wait_for_raw("**\x18" + std::string(header), 30s)) << door.dump();
    door.type(std::string(10, '\x18'));
  }
  // The command is over (and has let go of what it held) once the menu
  // prompt follows its last text on the line; the screen may still show the
  // prompt of before.
  void wait_for_menu_after(Process& door, std::string_view text) {
    ASSERT_TRUE(door.wait_until([&] {
      size_t at = door.raw().rfind(text);
      return at != std::string::npos && door.raw().find(prompt_text, at) != std::string::npos;
    })) << door.dump();
  }
};

TEST_F(TransferTest, UploadInEachProtocolStoresTheFileAndItsRecord) {
  for (const Protocol& p : protocols) {
    SCOPED_TRACE(p.key);
    fs::remove_all(*board / "STORE");
    fs::create_directories(*board / "STORE");
    fs::remove(*board / "MVFiles.Dat");
    fs::remove(*board / "Callers.Tmp");
    board->write_users({mv::new_user_record("Sysop"), mv::new_user_record("Mary Jones")});
    std::string bytes = test_bytes(p.size, p.key);
    board->write_file("orig.bin", bytes);

    auto door = menu();
    start_upload(*door, "..\\x.zip");
    door->type(std::string(1, p.key));
    // The driver's first request may already have been read with the
    // prompt: hand whatever followed the prompt to the caller's program.
    ASSERT_TRUE(door->wait_for("Start Your Upload!")) << door->dump();
    const std::string& raw = door->raw();
    std::string after = raw.substr(raw.rfind("Start Your Upload!") + 18);
    std::vector<std::string> sender = p.send;
    sender.push_back(*board / "orig.bin");
    std::string from_line;
    EXPECT_EQ(mv::test::run_lrzsz_peer(door->line_fd(), sender, "", 120000, after, &from_line), 0);
    door->seen_on_line(mv::test::door_text_after_transfer(from_line));
    ASSERT_TRUE(door->wait_for("File Successfully Transferred!", 60s)) << door->dump();
    // The menu prompt of before the command may still stand on the screen:
    // wait for the one that follows the transfer.
    ASSERT_TRUE(door->wait_until([&] {
      return door->raw().find(prompt_text, raw.rfind("Transferred!")) != std::string::npos;
    })) << door->dump();

    EXPECT_TRUE(board->read_file("STORE/1.MVN") == bytes);
    EXPECT_EQ(std::distance(fs::directory_iterator(*board / "WORK"), {}), 0);
    auto records = board->file_records();
    ASSERT_EQ(records.size(), 1u);
    mv::FileRecord expected =
        file_record("Sysop", "Mary Jones", "X.ZIP", static_cast<int32_t>(p.size));
    expected.date_uploaded = mv::clock_date();
    expected.description_line1 = mv::pad_to("Hello World", 40);
    expected.description_line2 = mv::pad_to("Second Line", 40);
    EXPECT_EQ(mv::encode_file_record(records[0]), mv::encode_file_record(expected));
    auto users = board->users();
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].active_files, 1);
    EXPECT_EQ(users[0].active_bytes, static_cast<int32_t>(p.size));
    EXPECT_EQ(users[0].files_uploaded, 1);
    EXPECT_EQ(users[0].bytes_uploaded, static_cast<int32_t>(p.size));
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
    EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") + "           Uploaded  " +
                                          log_line("X.ZIP") + "           Send To -  " +
                                          log_line(mv::pad_to("Mary Jones", 30)) +
                                          log_line("Morvanto Door Closed"));
  }
}

TEST_F(TransferTest, DownloadInEachProtocolDeliversTheStoredFile) {
  for (const Protocol& p : protocols) {
    SCOPED_TRACE(p.key);
    std::string bytes = test_bytes(p.size, p.key + 7);
    board->write_file("STORE/1.MVN", bytes);
    mv::UserRecord mary = mv::new_user_record("Mary Jones");
    mary.active_files = 1;
    mary.active_bytes = static_cast<int32_t>(p.size);
    board->write_users({mv::new_user_record("Sysop"), mary});
    board->write_file_records(
        {file_record("Mary Jones", "SYSOP", "GAME.ZIP", static_cast<int32_t>(p.size))});
    fs::remove(*board / "Callers.Tmp");
    TempDir caller;

    auto door = menu();
    door->type("D");
    answer(*door, "Download This File [y/n]: ", "y");
    answer(*door, "PROTOCOL CHOICE - [1 2 3 4 Q]? ", std::string(1, p.key));
    ASSERT_TRUE(door->wait_for("Start Your Download!")) << door->dump();
    const std::string& raw = door->raw();
    std::string after = raw.substr(raw.rfind("Start Your Download!") + 20);
    std::string from_line;
    EXPECT_EQ(mv::test::run_lrzsz_peer(door->line_fd(), p.receive, caller.path, 120000, after,
                                       &from_line),
              0);
    door->seen_on_line(mv::test::door_text_after_transfer(from_line));
    ASSERT_TRUE(door->wait_for("File Successfully Transferred!", 60s)) << door->dump();
    // The menu prompt of before the command may still stand on the screen:
    // wait for the one that follows the transfer.
    ASSERT_TRUE(door->wait_until([&] {
      return door->raw().find(prompt_text, raw.rfind("Transferred!")) != std::string::npos;
    })) << door->dump();

    std::vector<fs::path> got;
    for (const auto& e : fs::directory_iterator(caller.path)) got.push_back(e.path());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(read_file(got[0]) == bytes);
    EXPECT_TRUE(board->read_file("STORE/1.MVN") == bytes);  // never changed
    EXPECT_EQ(std::distance(fs::directory_iterator(*board / "WORK"), {}), 0);
    auto records = board->file_records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].downloaded, -1);
    EXPECT_EQ(records[0].informed, 1);
    auto users = board->users();
    EXPECT_EQ(users[0].files_downloaded, 1);
    EXPECT_EQ(users[0].bytes_downloaded, static_cast<int32_t>(p.size));
    EXPECT_EQ(users[1].active_files, 0);
    EXPECT_EQ(users[1].active_bytes, 0);
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
    EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") +
                                          "           Downloaded  " + log_line("GAME.ZIP") +
                                          log_line("Morvanto Door Closed"));
  }
}

TEST_F(TransferTest, CancelledOrQuitTransfersWriteNothing) {
  {
    SCOPED_TRACE("upload cancelled");
    auto door = menu();
    start_upload(*door, "A.ZIP");
    door->type("4");
    ASSERT_TRUE(door->wait_for("Start Your Upload!")) << door->dump();
    cancel_once_running(*door, "B01");
    ASSERT_TRUE(door->wait_for("File Not Received!", 30s)) << door->dump();
    wait_for_menu_after(*door, "File Not Received!");
    EXPECT_EQ(std::distance(fs::directory_iterator(*board / "STORE"), {}), 0);
    EXPECT_FALSE(board->exists("MVFiles.Dat") && !board->read_file("MVFiles.Dat").empty());
  }
  {
    SCOPED_TRACE("Q at the protocol menu");
    auto door = menu();
    start_upload(*door, "A.ZIP");
    door->type("q");
    ASSERT_TRUE(door->wait_for("Transfer Aborted!")) << door->dump();
    ASSERT_TRUE(door->wait_for("File Not Received!")) << door->dump();
    wait_for_menu_after(*door, "File Not Received!");
    EXPECT_EQ(std::distance(fs::directory_iterator(*board / "STORE"), {}), 0);
    EXPECT_TRUE(board->read_file("MVFiles.Dat").empty());
    EXPECT_EQ(board->users()[0].active_files, 0);
  }
  {
    SCOPED_TRACE("download cancelled");
    board->write_file("STORE/1.MVN", test_bytes(3000000, 1));
    const auto record = file_record("Mary Jones", "Sysop", "GAME.ZIP", 3000000);
    board->write_file_records({record});
    auto door = menu();
    door->type("D");
    answer(*door, "Download This File [y/n]: ", "Y");
    answer(*door, "PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4");
    ASSERT_TRUE(door->wait_for("Start Your Download!")) << door->dump();
    cancel_once_running(*door, "B00");
    ASSERT_TRUE(door->wait_for("Error Transfering File!", 30s)) << door->dump();
    wait_for_menu_after(*door, "Error Transfering File!");
    EXPECT_EQ(mv::encode_file_record(board->file_records().at(0)), mv::encode_file_record(record));
    EXPECT_EQ(std::distance(fs::directory_iterator(*board / "WORK"), {}), 0);
  }
}

// The caller hangs up while the protocol menu waits: the visit ends, and
// neither the stored name the upload claimed nor the copy the download
// staged in the work directory is left behind.
TEST_F(TransferTest, AHangUpAtTheProtocolMenuLeavesNothingBehind) {
  const auto record = file_record("Mary Jones", "Sysop", "GAME.ZIP", 3000);
  for (bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    fs::remove(*board / "Callers.Tmp");
    fs::remove_all(*board / "STORE");
    fs::create_directories(*board / "STORE");
    if (upload) {
      fs::remove(*board / "MVFiles.Dat");
    } else {
      board->write_file("STORE/1.MVN", test_bytes(3000, 2));
      board->write_file_records({record});
    }
    auto door = menu();
    if (upload) {
      start_upload(*door, "A.ZIP");
    } else {
      door->type("D");
      answer(*door, "Download This File [y/n]: ", "y");
      ASSERT_TRUE(door->wait_for("PROTOCOL CHOICE - [1 2 3 4 Q]? ")) << door->dump();
    }
    door->close_line();
    EXPECT_EQ(door->wait_exit(), 0) << door->dump();
    EXPECT_EQ(door->out(), "   Carrier Lost!\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(*board / "WORK"), {}), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(*board / "STORE"), {}), upload ? 0 : 1);
    if (upload) {
      EXPECT_EQ(board->read_file("MVFiles.Dat"), "");
    } else {
      EXPECT_EQ(mv::encode_file_record(board->file_records().at(0)),
                mv::encode_file_record(record));
    }
    EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") +
                                          log_line("   Carrier Lost!") +
                                          log_line("Morvanto Door Closed"));
  }
}

TEST_F(TransferTest, AWaitingRecordWhoseStoredFileIsGoneIsNotReceived) {
  const auto record = file_record("Mary Jones", "Sysop", "GONE.ZIP", 10);
  board->write_file_records({record});
  auto door = menu();
  door->type("D");
  answer(*door, "Download This File [y/n]: ", "Y");
  ASSERT_TRUE(door->wait_for("Error Transfering File!")) << door->dump();
  wait_for_menu_after(*door, "Error Transfering File!");
  EXPECT_EQ(mv::encode_file_record(board->file_records().at(0)), mv::encode_file_record(record));
  EXPECT_EQ(std::distance(fs::directory_iterator(*board / "WORK"), {}), 0);
}

// A stored name is digits and ".MVN" in the store and nothing else: a record
// naming anything else is passed over and reported, never opened.
TEST_F(TransferTest, AStoredNameOfAnotherFormIsNeverFollowed) {
  for (const char* bad :
       {"../DOOR.INF", "..\\DOOR.INF", "/etc/passwd", "C:DOOR.INF", "", "01.MVN"}) {
    SCOPED_TRACE(bad);
    fs::remove(*board / "Callers.Tmp");
    board->write_file("STORE/01.MVN", "not a stored name");
    board->write_file("STORE/1.MVN", "the real one");
    mv::FileRecord damaged = file_record("Mary Jones", "Sysop", "DOOR.INF", 10);
    damaged.stored_as = mv::pad_to(bad, 12);
    const auto good = file_record("Mary Jones", "Sysop", "GOOD.ZIP", 12);
    board->write_file_records({damaged, good});
    auto door = menu();
    door->type("D");
    // Only the second record is offered.
    answer(*door, "Download This File [y/n]: ", "n");
    ASSERT_TRUE(menu_after(*door, "Download This File")) << door->dump();
    EXPECT_EQ(occurrences(door->raw(), "Download This File"), 1u);
    EXPECT_TRUE(door->raw().find("GOOD.ZIP") != std::string::npos);
    EXPECT_EQ(door->raw().find("DOOR.INF"), std::string::npos);
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
    EXPECT_EQ(log_with_times(*board),
              log_line("Entered Morvanto Door") +
                  log_line("   Error! - Record 1 Of MVFiles.Dat Has A Damaged Stored Name!") +
                  log_line("Morvanto Door Closed"));
    EXPECT_EQ(mv::encode_file_record(board->file_records().at(0)), mv::encode_file_record(damaged));
  }
}

// Without a work directory (no second token) there is nowhere to stage a
// file: both transfers are refused with a message, nothing is made, kept or
// deleted at the root of drive C:, and the rest of the menu goes on.
TEST_F(TransferTest, WithoutAWorkDirectoryTransfersAreRefused) {
  board->write_file("STORE/1.MVN", "the stored file");
  board->write_file("NOTES.TXT", "the sysop's own");
  board->write_file_records({file_record("Mary Jones", "Sysop", "NOTES.TXT", 15)});
  const std::string records = board->read_file("MVFiles.Dat");
  auto door = menu("DOOR.INF");
  const size_t before = entries(board->path);
  const char* refusal = "File Transfers Are Not Available!  No Work Directory Was Given.";
  for (const char* key : {"D", "U"}) {
    SCOPED_TRACE(key);
    size_t seen = occurrences(door->raw(), refusal);
    door->type(key);
    ASSERT_TRUE(door->wait_until([&] { return occurrences(door->raw(), refusal) > seen; }))
        << door->dump();
    ASSERT_TRUE(menu_after(*door, refusal)) << door->dump();
  }
  EXPECT_EQ(door->raw().find("Download This File"), std::string::npos);
  EXPECT_EQ(door->raw().find("Enter Name Of File"), std::string::npos);
  // The list of waiting files still works.
  door->type("W");
  answer(*door, "< ENTER >", "\r");
  EXPECT_TRUE(door->raw().find("NOTES.TXT") != std::string::npos);
  ASSERT_TRUE(menu_after(*door, "< ENTER >")) << door->dump();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  EXPECT_EQ(board->read_file("NOTES.TXT"), "the sysop's own");
  EXPECT_EQ(board->read_file("MVFiles.Dat"), records);
  EXPECT_EQ(entries(board->path), before);
}

// A work directory or store that would fail the transfer is found when the
// caller presses U or D, before he is asked anything: he is told at once
// (the texts of old, earlier), the sysop is told why on his console, in the
// caller log and on standard error with the host path and the system's
// reason, nothing is made or kept, and the rest of the menu works.
TEST_F(TransferTest, ABrokenWorkDirectoryOrStoreIsToldWhenUOrDIsPressed) {
  namespace fs = std::filesystem;
  const std::string transfers = "File Transfers Are Not Available!";
  const std::string unable = "Unable To Store The File!  Aborting. . .";
  struct Case {
    const char* what;
    std::string tail;
    std::function<void(Board&)> make;
    bool needs_root;
    std::string sysop;  // the console's and the log's line
    std::string reason;
    std::string on_u, on_d;  // what the caller is told
  } cases[] = {
      {"others may write the work directory", tail,
       [](Board& b) { fs::permissions(b / "WORK", fs::perms::all); }, false,
       "   Error! - The Work Directory C:\\WORK Is Not Safe!",
       "other users may write in it and its sticky bit is off", transfers, transfers},
      {"the work directory's parent is missing",
       "DOOR.INF C:\\GONE\\WORK",
       {},
       false,
       "   Error! - Can't Make The Work Directory C:\\GONE\\WORK!",
       "No such file or directory",
       transfers,
       transfers},
      {"another user owns the work directory", tail,
       [](Board& b) { ASSERT_EQ(chown((b / "WORK").c_str(), 65534, 65534), 0); }, true,
       "   Error! - The Work Directory C:\\WORK Is Not Safe!", "owned by user 65534", transfers,
       transfers},
      // Its name as the board gave it, with a control byte: '?' in the logs.
      {"the work directory's name carries an escape",
       "DOOR.INF C:\\GO\x1bNE\\WORK",
       {},
       false,
       "   Error! - Can't Make The Work Directory C:\\GO?NE\\WORK!",
       "No such file or directory",
       transfers,
       transfers},
      {"the store is missing", tail, [](Board& b) { fs::remove_all(b / "STORE"); }, false,
       "   Error! - Can't Access The Storage Directory " + board->path + "/STORE/!",
       "No such file or directory", unable, transfers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) continue;
    fs::remove_all(*board / "WORK");
    fs::create_directories(*board / "WORK");
    fs::create_directories(*board / "STORE");
    fs::remove(*board / "Callers.Tmp");
    board->write_file("STORE/1.MVN", "stored");
    board->write_file_records({file_record("Mary Jones", "Sysop", "A.TXT", 6)});
    if (c.make) c.make(*board);
    const std::string records = board->read_file("MVFiles.Dat");
    auto door = menu(c.tail);
    for (auto [key, told] : {std::pair{"U", c.on_u}, std::pair{"D", c.on_d}}) {
      SCOPED_TRACE(key);
      door->take();
      door->type(key);
      ASSERT_TRUE(door->wait_for_raw(told)) << door->dump();
      ASSERT_TRUE(menu_after(*door, told)) << door->dump();
    }
    EXPECT_EQ(door->raw().find("Enter Name Of File"), std::string::npos);
    EXPECT_EQ(door->raw().find("Download This File"), std::string::npos);
    door->type("W");
    answer(*door, "< ENTER >", "\r");
    ASSERT_TRUE(menu_after(*door, "< ENTER >")) << door->dump();
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
    EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") + log_line(c.sysop) +
                                          log_line(c.sysop) + log_line("Morvanto Door Closed"));
    // The console's text without its "   Error! - ", then where and why.
    EXPECT_EQ(occurrences(door->err(), "Morvanto: " + c.sysop.substr(12) + " ("), 2u)
        << door->err();
    EXPECT_NE(door->err().find(c.reason), std::string::npos) << door->err();
    EXPECT_EQ(door->err().find('\x1b'), std::string::npos) << door->err();
    EXPECT_EQ(board->read_file("MVFiles.Dat"), records);
    EXPECT_EQ(entries(*board / "WORK"), 0u);
    EXPECT_FALSE(fs::exists(*board / "GONE"));
  }
}

// A wrapper that runs the door under a descriptor limit of n, with only the
// standard three of whatever the test inherited handed down.
std::vector<std::string> descriptor_limit(int n) {
  return {"/bin/bash", "-c",
          "for e in /proc/$$/fd/*; do fd=${e##*/}; ((fd > 2)) && exec {fd}>&-; done; ulimit -n " +
              std::to_string(n) + " && exec \"$0\" \"$@\""};
}

// With the descriptors nearly used up (ulimit -n 8: one beyond the door's
// seven, the standard three, the usage lock, the signal pipe's two ends and
// the line) no transfer could be
// finished, nor its staging directory removed: the caller is told at U and
// at D before anything is asked, the sysop why, nothing is made in the
// work directory, and the rest of the visit goes on.
TEST_F(TransferTest, TooFewDescriptorsForATransferAreFoundAtUOrD) {
  board->write_file("STORE/1.MVN", "stored");
  board->write_file_records({file_record("Mary Jones", "Sysop", "A.TXT", 6)});
  DoorInfo d = info;
  d.logon_time = std::to_string(seconds_now() - 20);
  write_door_info(*board, d);
  ProcessOptions o = door_options(*board, tail);
  o.env.push_back({"MORVANTO_DRIVE_C", board->path});
  o.wrapper = descriptor_limit(8);
  Process door(o);
  ASSERT_TRUE(door.wait_for(prompt_text)) << door.dump();
  const std::string refusal = "File Transfers Are Not Available!";
  for (const char* key : {"U", "D"}) {
    SCOPED_TRACE(key);
    door.take();
    door.type(key);
    ASSERT_TRUE(door.wait_for_raw(refusal)) << door.dump();
    ASSERT_TRUE(menu_after(door, refusal)) << door.dump();
  }
  EXPECT_EQ(door.raw().find("Enter Name Of File"), std::string::npos);
  EXPECT_EQ(door.raw().find("Download This File"), std::string::npos);
  door.type("Q");
  EXPECT_EQ(door.wait_exit(), 0);
  const std::string told = "   Error! - Too Many Open Files For A Transfer!";
  EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") + log_line(told) +
                                        log_line(told) + log_line("Morvanto Door Closed"));
  EXPECT_EQ(occurrences(door.err(), "Too many open files"), 2u) << door.err();
  EXPECT_EQ(entries(*board / "WORK"), 0u);
  EXPECT_EQ(board->file_records().at(0).downloaded, 0);
}

// At the lowest limit the check lets through (the door's seven and the ten
// of a transfer), a download and an upload both finish, and their staging
// directories go.
TEST_F(TransferTest, AtTheLowestLimitTheCheckPassesTransfersFinishAndLeaveNothing) {
  const std::string bytes = test_bytes(30000, 12);
  board->write_file("STORE/1.MVN", bytes);
  board->write_file("orig.bin", bytes);
  board->write_file_records({file_record("Mary Jones", "Sysop", "A.TXT", 30000)});
  DoorInfo d = info;
  d.logon_time = std::to_string(seconds_now() - 20);
  write_door_info(*board, d);
  ProcessOptions o = door_options(*board, tail);
  o.env.push_back({"MORVANTO_DRIVE_C", board->path});
  o.wrapper = descriptor_limit(17);
  Process door(o);
  ASSERT_TRUE(door.wait_for(prompt_text)) << door.dump();
  TempDir caller;
  zmodem_download(door, caller.path);
  EXPECT_TRUE(read_file(caller / "A.TXT") == bytes);
  start_upload(door, "B.ZIP");
  door.type("4");
  EXPECT_EQ(caller_program(door, "Start Your Upload!", {"/usr/bin/sz", "-q", *board / "orig.bin"}),
            0);
  // The download's "Transferred!" is on the line already: the upload's follows.
  ASSERT_TRUE(door.wait_until([&] { return occurrences(door.raw(), "Transferred!") == 2; }, 60s))
      << door.dump();
  ASSERT_TRUE(menu_after(door, "Transferred!")) << door.dump();
  door.type("Q");
  EXPECT_EQ(door.wait_exit(), 0) << door.dump();
  EXPECT_TRUE(board->read_file("STORE/2.MVN") == bytes);
  EXPECT_EQ(board->file_records().at(0).downloaded, -1);
  EXPECT_EQ(entries(*board / "WORK"), 0u);
  EXPECT_EQ(board->read_file("Callers.Tmp").find("Error!"), std::string::npos)
      << board->read_file("Callers.Tmp");
}

// A work directory that is missing (a board's per-node directory under /tmp
// after a reboot) is made when the caller presses U, private to the door's
// user, and the upload goes on.
TEST_F(TransferTest, AMissingWorkDirectoryIsMadeAtU) {
  namespace fs = std::filesystem;
  fs::remove_all(*board / "WORK");
  const std::string bytes = test_bytes(20000, 9);
  board->write_file("orig.bin", bytes);
  auto door = menu();
  EXPECT_FALSE(fs::exists(*board / "WORK"));
  start_upload(*door, "A.ZIP");
  EXPECT_EQ(fs::status(*board / "WORK").permissions() & fs::perms::all, fs::perms::owner_all);
  door->type("4");
  EXPECT_EQ(caller_program(*door, "Start Your Upload!", {"/usr/bin/sz", "-q", *board / "orig.bin"}),
            0);
  ASSERT_TRUE(menu_after(*door, "Transferred!")) << door->dump();
  EXPECT_TRUE(board->read_file("STORE/1.MVN") == bytes);
  EXPECT_EQ(entries(*board / "WORK"), 0u);
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
}

// The work directory's own files (the node's DOOR.SYS, a link the sysop put
// there) have the names of waiting files: a download that stops at the
// protocol menu, and one that runs, leave them exactly as they were.
TEST_F(TransferTest, TheWorkDirectorysOwnFilesAreNeverTouched) {
  board->write_file("ELSEWHERE.TXT", "outside the work directory");
  fs::create_symlink(*board / "ELSEWHERE.TXT", *board / "WORK/LINK.TXT");
  board->write_file("WORK/DOOR.SYS", "the node's door file");
  board->write_file("STORE/1.MVN", test_bytes(5000, 4));
  for (const char* name : {"DOOR.SYS", "LINK.TXT"}) {
    for (bool quit : {true, false}) {
      SCOPED_TRACE(std::string(name) + (quit ? " quit" : " sent"));
      board->write_file_records({file_record("Mary Jones", "Sysop", name, 5000)});
      TempDir caller;
      auto door = menu();
      door->type("D");
      answer(*door, "Download This File [y/n]: ", "y");
      answer(*door, "PROTOCOL CHOICE - [1 2 3 4 Q]? ", quit ? "Q" : "4");
      if (!quit) {
        EXPECT_EQ(caller_program(*door, "Start Your Download!", {"/usr/bin/rz", "-q"}, caller.path),
                  0);
        EXPECT_TRUE(read_file(caller / name) == test_bytes(5000, 4));
      }
      ASSERT_TRUE(menu_after(*door, quit ? "Transfer Aborted!" : "Transferred!")) << door->dump();
      EXPECT_EQ(board->read_file("WORK/DOOR.SYS"), "the node's door file");
      EXPECT_EQ(board->read_file("ELSEWHERE.TXT"), "outside the work directory");
      EXPECT_TRUE(fs::is_symlink(*board / "WORK/LINK.TXT"));
      EXPECT_EQ(entries(*board / "WORK"), 2u);
      door->type("Q");
      EXPECT_EQ(door->wait_exit(), 0);
    }
  }
}

// Blanks inside a file name reach the driver as they are: the upload is
// received and stored under the caller's name, and a download reaches the
// caller under the file's own name.
TEST_F(TransferTest, BlanksInsideAFileNameSurviveBothWays) {
  const std::string bytes = test_bytes(40000, 5);
  board->write_file("orig.bin", bytes);
  {
    SCOPED_TRACE("upload");
    auto door = menu();
    start_upload(*door, "A  B.TXT");
    door->type("4");
    EXPECT_EQ(
        caller_program(*door, "Start Your Upload!", {"/usr/bin/sz", "-q", *board / "orig.bin"}), 0);
    ASSERT_TRUE(menu_after(*door, "Transferred!")) << door->dump();
    EXPECT_EQ(door->raw().find("File Not Received!"), std::string::npos);
    EXPECT_TRUE(board->read_file("STORE/1.MVN") == bytes);
    ASSERT_EQ(board->file_records().size(), 1u);
    EXPECT_EQ(board->file_records()[0].file_name, mv::pad_to("A  B.TXT", 12));
    EXPECT_EQ(entries(*board / "WORK"), 0u);
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
  }
  {
    SCOPED_TRACE("download");
    board->write_file_records({file_record("Mary Jones", "Sysop", "A  B.TXT", 40000)});
    TempDir caller;
    auto door = menu();
    zmodem_download(*door, caller.path);
    EXPECT_TRUE(read_file(caller / "A  B.TXT") == bytes);
    EXPECT_EQ(entries(caller.path), 1u);
    EXPECT_EQ(board->file_records().at(0).downloaded, -1);
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
  }
}

// The name an upload claimed is replaced only while it holds the claim's own
// empty file: a file put there by hand during the transfer stays as it is,
// and the upload takes the next free name.
TEST_F(TransferTest, AnUploadNeverOverwritesWhatTookItsClaimedName) {
  const std::string bytes = test_bytes(30000, 6);
  board->write_file("orig.bin", bytes);
  auto door = menu();
  start_upload(*door, "A.ZIP");
  ASSERT_TRUE(fs::is_regular_file(*board / "STORE/1.MVN"));
  fs::remove(*board / "STORE/1.MVN");
  board->write_file("STORE/1.MVN", "put here by hand");
  door->type("4");
  EXPECT_EQ(caller_program(*door, "Start Your Upload!", {"/usr/bin/sz", "-q", *board / "orig.bin"}),
            0);
  ASSERT_TRUE(menu_after(*door, "Transferred!")) << door->dump();
  EXPECT_EQ(board->read_file("STORE/1.MVN"), "put here by hand");
  EXPECT_TRUE(board->read_file("STORE/2.MVN") == bytes);
  ASSERT_EQ(board->file_records().size(), 1u);
  EXPECT_EQ(board->file_records()[0].stored_as, mv::pad_to("2.MVN", 12));
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
}

// The door's end of the line is in its non-blocking polling mode.
bool line_is_nonblocking(const Process& door) {
  std::string slave = ptsname(door.line_fd());
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(door.pid()) + "/fd")) {
    std::error_code error;
    if (fs::read_symlink(e.path(), error) != slave) continue;
    std::ifstream info("/proc/" + std::to_string(door.pid()) + "/fdinfo/" +
                       e.path().filename().string());
    std::string key, flags;
    while (info >> key >> flags)
      if (key == "flags:") return (std::stoul(flags, nullptr, 8) & O_NONBLOCK) != 0;
  }
  return false;
}

// A driver of the sysop's own, a shell script reading its stdin with plain
// reads, gets an ordinary blocking line, the seconds the caller has left and
// the path as one argument; the door's line is its own again afterwards.
TEST_F(TransferTest, ASysopsOwnDriverGetsAnOrdinaryLineAndTheSecondsLeft) {
  waiting_driver(
      "#!/bin/sh\n"
      "echo ready\n"
      "read answer\n"
      "echo \"$answer|$#|$MORVANTO_SECONDS_LEFT\" > driver.out\n"
      "test \"$answer\" = yes\n");
  auto door = menu();
  ASSERT_TRUE(line_is_nonblocking(*door));
  door->type("D");
  answer(*door, "Download This File [y/n]: ", "y");
  answer(*door, "PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4");
  ASSERT_TRUE(door->wait_for_raw("ready\n")) << door->dump();
  door->type("yes\n");
  ASSERT_TRUE(door->wait_for("File Successfully Transferred!")) << door->dump();
  ASSERT_TRUE(menu_after(*door, "Transferred!")) << door->dump();
  // Logged on 20 seconds ago with 60 minutes; the time guard ends the visit
  // two minutes after the allowance.
  std::string out = board->read_file("driver.out");
  ASSERT_EQ(out.substr(0, 6), "yes|6|") << out;
  int left = std::stoi(out.substr(6));
  EXPECT_LE(left, 3600 - 20 + 120);
  EXPECT_GE(left, 3600 - 40 + 120);
  EXPECT_TRUE(line_is_nonblocking(*door));
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
}

// The driver's words, word for word: "port N speed S OPTION PATH", the port
// in decimal whatever its number of digits (COM10 and up included), the path
// one word; an upload and a download, each with its own option. The path
// leads through the staging directory's descriptor, which the driver holds
// as its number 4: no name in the work directory is part of it.
TEST_F(TransferTest, TheDriverGetsThePortInDecimalAndThePathAsOneWord) {
  waiting_driver(
      "#!/bin/sh\nprintf '%s\\n' \"$@\" > driver.out\nreadlink /proc/$$/fd/4 > driver.dir\n");
  struct Case {
    int port;
    bool upload;
    char key;
    const char* option;
    const char* file;
  } cases[] = {
      {1, false, '4', "sz", "A.TXT"},
      {10, true, '3', "rb", "X.ZIP"},
      {12, false, '1', "sx", "A.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    fs::remove(*board / "driver.out");
    board->write_file_records({file_record("Mary Jones", "Sysop", "A.TXT", 6)});
    auto door = menu(tail, false, c.port);
    if (c.upload) {
      start_upload(*door, "x.zip");
      door->type(std::string(1, c.key));
      // The script makes no file: nothing was received.
      ASSERT_TRUE(menu_after(*door, "File Not Received!")) << door->dump();
    } else {
      door->type("D");
      answer(*door, "Download This File [y/n]: ", "y");
      answer(*door, "PROTOCOL CHOICE - [1 2 3 4 Q]? ", std::string(1, c.key));
      ASSERT_TRUE(menu_after(*door, "File Successfully Transferred!")) << door->dump();
    }
    std::vector<std::string> words;
    std::istringstream out(board->read_file("driver.out"));
    for (std::string word; std::getline(out, word);) words.push_back(word);
    ASSERT_EQ(words.size(), 6u) << board->read_file("driver.out");
    EXPECT_EQ(words[0], "port");
    EXPECT_EQ(words[1], std::to_string(c.port));
    EXPECT_EQ(words[2], "speed");
    EXPECT_EQ(words[3], "2400");
    EXPECT_EQ(words[4], c.option);
    // The file under its own name in a staging directory of the work directory.
    EXPECT_EQ(words[5], std::string("/proc/self/fd/4/") + c.file);
    std::string dir = board->read_file("driver.dir");
    const fs::path stage = dir.substr(0, dir.find('\n'));
    EXPECT_EQ(stage.parent_path(), fs::path(*board / "WORK"));
    EXPECT_EQ(stage.filename().string().rfind(".mvstage-", 0), 0u) << stage;
    door->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
  }
}

// The byte count the box shows on the sysop's console, or -1 without one.
long long box_bytes(Process& door) {
  for (int r = 1; r <= 24; ++r) {
    std::string row = door.local().row(r);
    size_t at = row.find("Bytes     ");
    if (at == std::string::npos) continue;
    std::string digits;
    for (size_t i = at + 10; i < row.size() && (isdigit(row[i]) || row[i] == ','); ++i)
      if (row[i] != ',') digits += row[i];
    return digits.empty() ? -1 : std::stoll(digits);
  }
  return -1;
}

// While a download runs over a slow line, the sysop's console shows the box
// over the caller's screen with counts that grow; afterwards it is gone and
// the status line is back. The caller's line carries nothing of it, and his
// file arrives byte for byte.
TEST_F(TransferTest, TheSysopWatchesATransferInABoxTheCallerNeverSees) {
  const size_t size = 200000;
  const std::string bytes = test_bytes(size, 11);
  board->write_file("STORE/1.MVN", bytes);
  board->write_file_records(
      {file_record("Mary Jones", "SYSOP", "GAME.ZIP", static_cast<int32_t>(size))});
  TempDir caller;
  auto door = menu(tail, true);
  ASSERT_TRUE(door->wait_for_local("ALT+F2")) << door->dump();
  door->type("D");
  answer(*door, "Download This File [y/n]: ", "y");
  answer(*door, "PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4");
  ASSERT_TRUE(door->wait_for("Start Your Download!")) << door->dump();
  const std::string& raw = door->raw();
  std::string after = raw.substr(raw.rfind("Start Your Download!") + 20);
  std::string from_line;
  int peer_status = -1;
  door->lend_line(true);
  std::thread peer([&] {
    peer_status = mv::test::run_lrzsz_peer(door->line_fd(), {"/usr/bin/rz", "-q"}, caller.path,
                                           120000, after, &from_line, 80000);
  });
  bool shown = door->wait_for_local("ZModem Download", 30s) && door->wait_for_local("GAME.ZIP") &&
               door->wait_for_local("of 200,000");
  long long first = -1, later = -1;
  if (shown && door->wait_until([&] { return (first = box_bytes(*door)) > 0; }, 30s))
    door->wait_until([&] { return (later = box_bytes(*door)) > first; }, 30s);
  std::string during = door->local().text();
  peer.join();
  door->lend_line(false);
  door->seen_on_line(mv::test::door_text_after_transfer(from_line));
  ASSERT_TRUE(shown) << door->dump();
  EXPECT_GT(later, first) << during;
  EXPECT_NE(during.find("Elapsed"), std::string::npos) << during;
  EXPECT_EQ(during.find("ALT+F2"), std::string::npos)
      << during;  // the status line is off meanwhile
  EXPECT_EQ(peer_status, 0);
  ASSERT_TRUE(menu_after(*door, "Transferred!")) << door->dump();
  ASSERT_TRUE(door->wait_for_local("ALT+F2")) << door->dump();
  EXPECT_FALSE(door->local().contains("ZModem Download")) << door->dump();
  EXPECT_FALSE(door->local().contains("Elapsed")) << door->dump();
  EXPECT_FALSE(door->local().contains("\u2554")) << door->dump();  // the frame's corner
  EXPECT_TRUE(read_file(caller / "GAME.ZIP") == bytes);
  for (const std::string* line : {&std::as_const(from_line), &door->raw()}) {
    EXPECT_EQ(line->find("ZModem Download"), std::string::npos);
    EXPECT_EQ(line->find("Elapsed"), std::string::npos);
    EXPECT_EQ(line->find("bytes/s"), std::string::npos);
  }
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
}

// A driver that reports nothing (the sysop's own script) still gets the
// box, with the file and the elapsed time.
TEST_F(TransferTest, ADriverThatReportsNothingShowsTheElapsedTime) {
  waiting_driver();
  auto door = menu(tail, true);
  door->type("D");
  answer(*door, "Download This File [y/n]: ", "y");
  answer(*door, "PROTOCOL CHOICE - [1 2 3 4 Q]? ", "3");
  ASSERT_TRUE(door->wait_for_raw("ready\n")) << door->dump();
  ASSERT_TRUE(door->wait_for_local("Y-Modem Download")) << door->dump();
  ASSERT_TRUE(door->wait_for_local("A.TXT")) << door->dump();
  // The elapsed time moves on by itself.
  ASSERT_TRUE(door->wait_for_local("Elapsed   0:00:01")) << door->dump();
  EXPECT_FALSE(door->local().contains("Bytes")) << door->dump();
  door->type("yes\n");
  ASSERT_TRUE(menu_after(*door, "Transferred!")) << door->dump();
  ASSERT_TRUE(door->wait_for_local("ALT+F2")) << door->dump();
  EXPECT_FALSE(door->local().contains("Y-Modem Download")) << door->dump();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
}

// The transfer log's lines, from the node field to the bytes, and the result.
std::vector<std::string> transfer_log(const Board& board) {
  std::vector<std::string> lines;
  std::string log = board.read_file("MVXfer.Log");
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back("unended: " + log.substr(at));
      break;
    }
    lines.push_back(log.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// SIGTERM while the driver runs stops it at once: its group gets SIGTERM,
// then SIGKILL after a short grace (this sysop's driver ignores SIGTERM).
// The visit ends as soon as it has gone: nothing was sent, the record still
// waits, the staged copy is gone and the transfer has its line in the log.
TEST_F(TransferTest, ASignalDuringTheTransferStopsTheDriverAndEndsTheVisit) {
  waiting_driver("#!/bin/sh\ntrap '' TERM\necho ready\nread answer\ntest \"$answer\" = yes\n");
  auto door = menu();
  door->type("D");
  answer(*door, "Download This File [y/n]: ", "y");
  answer(*door, "PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4");
  ASSERT_TRUE(door->wait_for_raw("ready\n")) << door->dump();
  door->signal(SIGTERM);
  EXPECT_EQ(door->wait_exit(5s), 0) << door->dump();
  EXPECT_EQ(door->raw().find("Transferred!"), std::string::npos);
  EXPECT_EQ(board->file_records().at(0).downloaded, 0);
  EXPECT_EQ(door->out(), "   SysOp Terminated Morvanto!\n");
  EXPECT_EQ(entries(*board / "WORK"), 0u);
  const std::vector<std::string> lines = transfer_log(*board);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(116, 6), "FAILED");
}

// Each transfer that ran leaves one line, failed or not: the node ("-" for
// the door information file), the caller, the direction, the protocol, the
// file, the bytes (the file's on success), the seconds, the rate and the
// result. Q at the protocol menu ran nothing and leaves none.
TEST_F(TransferTest, EachTransferLeavesOneLineInTheTransferLog) {
  const std::string upload = test_bytes(30000, 12);
  board->write_file("orig.bin", upload);
  const std::string download = test_bytes(3000000, 13);
  board->write_file("STORE/1.MVN", download);
  board->write_file_records({file_record("Mary Jones", "Sysop", "GAME.ZIP", 3000000)});
  TempDir caller;
  auto door = menu();
  start_upload(*door, "A.ZIP");
  door->type("3");
  EXPECT_EQ(caller_program(*door, "Start Your Upload!", {"/usr/bin/sb", "-q", *board / "orig.bin"}),
            0);
  ASSERT_TRUE(menu_after(*door, "Transferred!")) << door->dump();
  start_upload(*door, "B.ZIP");
  door->type("Q");
  ASSERT_TRUE(menu_after(*door, "Transfer Aborted!")) << door->dump();
  door->type("D");
  // The upload is for Mary Jones; the one waiting for the sysop comes first.
  answer(*door, "Download This File [y/n]: ", "y");
  answer(*door, "PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4");
  ASSERT_TRUE(door->wait_for("Start Your Download!")) << door->dump();
  cancel_once_running(*door, "B00");
  ASSERT_TRUE(door->wait_for("Error Transfering File!", 30s)) << door->dump();
  ASSERT_TRUE(menu_after(*door, "Error Transfering File!")) << door->dump();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);

  const std::vector<std::string> lines = transfer_log(*board);
  ASSERT_EQ(lines.size(), 2u) << board->read_file("MVXfer.Log");
  const std::string date = mv::clock_date();
  const std::string who = "-     " + mv::pad_to("Sysop", 30) + " ";
  struct {
    std::string fields;  // columns 21 to 97: node to bytes
    std::string result;
  } want[] = {
      {who + "Upload   Y-Modem A.ZIP             30000", "OK"},
      {who + "Download ZModem  GAME.ZIP   ", "FAILED "},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    SCOPED_TRACE(l);
    ASSERT_GE(l.size(), 117u);
    EXPECT_EQ(l.substr(0, 11), date + " ");
    EXPECT_EQ(l[13], ':');
    EXPECT_EQ(l.substr(20, want[i].fields.size()), want[i].fields);
    long long bytes = std::stoll(l.substr(87, 10));
    long long seconds = std::stoll(l.substr(98, 6));
    long long rate = std::stoll(l.substr(105, 10));
    EXPECT_GE(seconds, 0);
    EXPECT_LT(seconds, 60);
    if (i == 1) {
      EXPECT_LT(bytes, 3000000);  // what went before the cancel
    }
    EXPECT_LE(rate, bytes * 1000);
    EXPECT_EQ(l.substr(116, want[i].result.size()), want[i].result);
  }
}

// A transfer log that cannot be written is told on the console at the end,
// as the caller log's is; the transfer and the visit go on as ever.
// Typed fields take no DEL; what else a caller types beyond ASCII (here
// CSI as one 8-bit byte, ¢ in CP437) stays in his file name and record,
// and reaches the caller log and the transfer log as '?'.
TEST_F(TransferTest, NoControlByteATypedNameCarriesReachesTheLogsRaw) {
  const std::string bytes = test_bytes(20000, 14);
  board->write_file("orig.bin", bytes);
  auto door = menu();
  start_upload(*door,
               "a\x7f\x9b"
               "2J.zip");
  door->type("4");
  EXPECT_EQ(caller_program(*door, "Start Your Upload!", {"/usr/bin/sz", "-q", *board / "orig.bin"}),
            0);
  ASSERT_TRUE(menu_after(*door, "Transferred!")) << door->dump();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  EXPECT_TRUE(board->read_file("STORE/1.MVN") == bytes);
  ASSERT_EQ(board->file_records().size(), 1u);
  EXPECT_EQ(board->file_records()[0].file_name, mv::pad_to("A\x9b"
                                                           "2J.ZIP",
                                                           12));
  const std::string log = board->read_file("Callers.Tmp");
  EXPECT_NE(log.find("           Uploaded          A?2J.ZIP At "), std::string::npos) << log;
  const std::vector<std::string> lines = transfer_log(*board);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" A?2J.ZIP     "), std::string::npos) << lines[0];
  for (const std::string& text : {log, board->read_file("MVXfer.Log")}) {
    EXPECT_EQ(text.find('\x9b'), std::string::npos);
    EXPECT_EQ(text.find('\x7f'), std::string::npos);
  }
}

TEST_F(TransferTest, AnUnwritableTransferLogIsToldAndTheVisitGoesOn) {
  fs::create_directory(*board / "MVXfer.Log");
  board->write_file("STORE/1.MVN", test_bytes(5000, 14));
  board->write_file_records({file_record("Mary Jones", "Sysop", "GAME.ZIP", 5000)});
  TempDir caller;
  auto door = menu();
  zmodem_download(*door, caller.path);
  EXPECT_EQ(board->file_records().at(0).downloaded, -1);
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  EXPECT_EQ(door->out(), "   Error! - Can't Write MVXfer.Log!\n");
}

}  // namespace
}  // namespace mvtest
