// Uploads and downloads end to end: the real door on a pty, real lrzsz on the
// caller's side, in each protocol; the stored and received files byte for
// byte, the records, the counters and the caller log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "data/data_files.h"
#include "door/door_helpers.h"
#include "exchange/file_records.h"
#include "exchange/lrzsz_peer.h"
#include "platform/clock.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;

std::string test_bytes(size_t size, unsigned seed) {
  std::string bytes("\x18\x11\x13\x91\x93\x18\x18\x18\x18\x18\r\n\x1b[2J", 16);
  std::mt19937 gen(seed);
  while (bytes.size() < size) bytes.push_back(static_cast<char>(gen() & 0xFF));
  bytes.resize(size);
  return bytes;
}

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
  // The work directory C:\WORK of the tail is the board's WORK.
  std::unique_ptr<Process> menu() {
    DoorInfo d = info;
    d.logon_time = std::to_string(seconds_now() - 20);
    board->write_door_info(d);
    ProcessOptions o = door_options(*board, tail);
    o.env.push_back({"MORVANTO_DRIVE_C", board->path()});
    auto door = std::make_unique<Process>(o);
    EXPECT_TRUE(door->wait_for(prompt_text)) << door->dump();
    return door;
  }
  void answer(Process& door, std::string_view question, std::string_view keys) {
    ASSERT_TRUE(door.wait_for(question)) << door.dump();
    door.type(keys);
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
    mv::FileRecord expected = file_record("Sysop", "Mary Jones", "X.ZIP", static_cast<int32_t>(p.size));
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
    EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") +
                                          "           Uploaded  " + log_line("X.ZIP") +
                                          "           Send To -  " +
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
    board->write_file_records({file_record("Mary Jones", "SYSOP", "GAME.ZIP", static_cast<int32_t>(p.size))});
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
    EXPECT_EQ(mv::test::run_lrzsz_peer(door->line_fd(), p.receive, caller.path(), 120000, after,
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
    for (const auto& e : fs::directory_iterator(caller.path())) got.push_back(e.path());
    ASSERT_EQ(got.size(), 1u);
    std::ifstream in(got[0], std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes);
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
    EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") + "           Downloaded  " +
                                          log_line("GAME.ZIP") + log_line("Morvanto Door Closed"));
  }
}

TEST_F(TransferTest, CancelledOrQuitTransfersWriteNothing) {
  const std::string cancel(10, '\x18');
  {
    SCOPED_TRACE("upload cancelled");
    auto door = menu();
    start_upload(*door, "A.ZIP");
    door->type("4");
    ASSERT_TRUE(door->wait_for("Start Your Upload!")) << door->dump();
    // The receiver is running once it has sent its first header (ZRINIT).
    ASSERT_TRUE(door->wait_for_raw("**\x18" "B01", 30s)) << door->dump();
    door->type(cancel);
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
    // The sender is running once it has sent its first header (ZRQINIT).
    ASSERT_TRUE(door->wait_for_raw("**\x18" "B00", 30s)) << door->dump();
    door->type(cancel);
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
      EXPECT_EQ(mv::encode_file_record(board->file_records().at(0)), mv::encode_file_record(record));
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

}  // namespace
}  // namespace mvtest
