// Transfers over a telnet socket, end to end: the door on a loopback TCP
// line handed over in DOOR32.SYS, real lrzsz on the caller's side behind the
// harness's own telnet codec, on files full of the bytes telnet and the
// protocols treat specially (255, CR NUL, CR LF, XON, XOFF, CAN). The stored
// and received files must be the sent ones byte for byte, and the line's
// modes come back after the transfer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "door/door_helpers.h"
#include "exchange/file_records.h"
#include "exchange/lrzsz_peer.h"
#include "harness/telnet_peer.h"
#include "records/values.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;

// Runs of 255, the telnet line ends, flow control and cancel bytes, between
// random bytes.
std::string awkward_bytes(size_t size, unsigned seed) {
  std::string bytes(4096, '\xff');
  const std::string specials("\r\0\r\n\xff\xff\x11\x13\x18\x18\x18\x18\x18\r\0\xff\r", 17);
  std::mt19937 gen(seed);
  while (bytes.size() < size) {
    bytes += specials;
    for (int i = gen() % 64; i > 0; --i) bytes.push_back(static_cast<char>(gen() & 0xFF));
  }
  bytes.resize(size);
  return bytes;
}

const std::string do_binary("\xff\xfd\x00", 3), will_binary("\xff\xfb\x00", 3),
    dont_binary("\xff\xfe\x00", 3), wont_binary("\xff\xfc\x00", 3);

struct TelnetTransfer : DoorTest {
  std::unique_ptr<Process> door;
  std::unique_ptr<TelnetRelay> relay;
  std::unique_ptr<Caller> caller;

  void SetUp() override {
    fs::create_directories(*board / "WORK");
    board->write_users({mv::new_user_record("Sysop"), mv::new_user_record("Mary Jones")});
  }
  void connect() {
    TcpPair tcp = tcp_pair();
    board->write_lines("DOOR32.SYS", {"2", std::to_string(tcp.board), "38400", "Test BBS", "1",
                                      "Sysop", "", "10", "60", "1", "1"});
    ProcessOptions o = door_options(*board, "DOOR32.SYS WORK");
    o.line = false;
    door = std::make_unique<Process>(o);
    close(tcp.board);
    relay = std::make_unique<TelnetRelay>(tcp.caller);
    caller = std::make_unique<Caller>(dup(relay->plain_fd()), false);
    ASSERT_TRUE(caller->wait_for(prompt_text)) << door->dump();
  }
  void answer(std::string_view question, std::string_view keys) {
    ASSERT_TRUE(caller->wait_for(question)) << caller->screen().text() << door->dump();
    caller->type(keys);
  }
  // Runs the caller's program once the door said `start`; the door's text
  // that came with the protocol's last bytes goes back to the screen.
  int transfer(const std::string& start, const std::vector<std::string>& argv,
               const std::string& dir) {
    EXPECT_TRUE(caller->wait_for(start)) << door->dump();
    const std::string& data = caller->data();
    std::string after = data.substr(data.rfind(start) + start.size());
    std::string from_line;
    int status = mv::test::run_lrzsz_peer(relay->plain_fd(), argv, dir, 120000, after, &from_line);
    caller->seen(mv::test::door_text_after_transfer(from_line));
    return status;
  }
  void back_at_menu() {
    size_t at = caller->data().rfind("Transferred!");
    ASSERT_NE(at, std::string::npos) << caller->screen().text() << door->dump();
    ASSERT_TRUE(caller->wait_until([&] {
      return caller->data().find(prompt_text, at) != std::string::npos;
    })) << door->dump();
    // Binary was asked for both ways before the transfer and turned off after.
    std::string said = relay->commands();
    size_t on = said.find(do_binary);
    EXPECT_NE(on, std::string::npos);
    EXPECT_NE(said.find(will_binary), std::string::npos);
    EXPECT_NE(said.find(dont_binary, on), std::string::npos);
    EXPECT_NE(said.find(wont_binary, on), std::string::npos);
    caller->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
  }
};

TEST_F(TelnetTransfer, UploadsArriveByteForByte) {
  struct {
    char key;
    std::vector<std::string> send;
    size_t size;
  } cases[] = {
      {'4', {"/usr/bin/sz", "-q"}, 300007},
      {'2', {"/usr/bin/sx", "-q"}, 128 * 64},  // X-Modem: whole blocks
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    fs::remove_all(*board / "STORE");
    fs::create_directories(*board / "STORE");
    fs::remove(*board / "MVFiles.Dat");
    board->write_users({mv::new_user_record("Sysop"), mv::new_user_record("Mary Jones")});
    std::string bytes = awkward_bytes(c.size, c.key);
    board->write_file("orig.bin", bytes);
    connect();
    caller->type("U");
    answer("Enter Name Of File: ", "a.bin\r");
    answer("Line 1: ", "x\r");
    answer("Line 2: ", "\r");
    answer("[ 1 ] User Name: ", "mary jones\r");
    answer("[ 2 ] User Name: ", "\r");
    answer("PROTOCOL CHOICE - [1 2 3 4 Q]? ", std::string(1, c.key));
    std::vector<std::string> sender = c.send;
    sender.push_back(*board / "orig.bin");
    EXPECT_EQ(transfer("Start Your Upload!", sender, ""), 0);
    ASSERT_TRUE(caller->wait_for("File Successfully Transferred!", 60s)) << door->dump();
    EXPECT_TRUE(board->read_file("STORE/1.MVN") == bytes);
    ASSERT_EQ(board->file_records().size(), 1u);
    EXPECT_EQ(board->file_records()[0].file_size, static_cast<int32_t>(c.size));
    back_at_menu();
  }
}

TEST_F(TelnetTransfer, DownloadsArriveByteForByte) {
  struct {
    char key;
    std::vector<std::string> receive;
    size_t size;
  } cases[] = {
      {'4', {"/usr/bin/rz", "-q"}, 300007},
      {'3', {"/usr/bin/rb", "-q"}, 70001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    std::string bytes = awkward_bytes(c.size, c.key + 7);
    board->write_file("STORE/1.MVN", bytes);
    board->write_users({mv::new_user_record("Sysop"), mv::new_user_record("Mary Jones")});
    board->write_file_records(
        {file_record("Mary Jones", "SYSOP", "GAME.ZIP", static_cast<int32_t>(c.size))});
    TempDir got;
    connect();
    caller->type("D");
    answer("Download This File [y/n]: ", "y");
    answer("PROTOCOL CHOICE - [1 2 3 4 Q]? ", std::string(1, c.key));
    EXPECT_EQ(transfer("Start Your Download!", c.receive, got.path), 0);
    ASSERT_TRUE(caller->wait_for("File Successfully Transferred!", 60s)) << door->dump();
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(got.path)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(read_file(files[0]) == bytes);
    EXPECT_EQ(board->file_records()[0].downloaded, -1);
    back_at_menu();
  }
}

// A directory of another local user's, on another file system than the
// board's where there is one (/dev/shm), as the attack had it.
struct Trap {
  std::string path;
  Trap() {
    struct stat shm, here;
    std::string base = "/dev/shm";
    if (stat(base.c_str(), &shm) != 0 || stat(".", &here) != 0 || shm.st_dev == here.st_dev)
      base = fs::temp_directory_path().string();
    std::string pattern = base + "/mvtrap-XXXXXX";
    path = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~Trap() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// The visit's one staging directory in WORK, once the door has made it.
std::string staging_dir(const Board& board) {
  for (const auto& e : fs::directory_iterator(board / "WORK"))
    if (e.path().filename().string().rfind(".mvstage-", 0) == 0) return e.path().string();
  return "";
}

// Another local user renames the visit's staging directory while the caller
// is at the protocol menu and puts a link to a directory of his at its name
// (the attack on a work directory others may write): the upload still goes
// into the store and nowhere else, the download still sends the staged
// file, and the sysop is told of the directory that could not be removed
// under its old name; the other user's link and directory are left alone.
TEST_F(TelnetTransfer, AStagingDirectorySwappedAtTheProtocolMenuChangesNothing) {
  const std::string bytes = awkward_bytes(100000, 3);
  for (bool upload : {true, false}) {
    SCOPED_TRACE(upload ? "upload" : "download");
    Trap trap;
    ASSERT_FALSE(trap.path.empty());
    fs::remove_all(*board / "STORE");
    fs::create_directories(*board / "STORE");
    fs::remove_all(*board / "SWAPPED");
    fs::remove_all(*board / "WORK");  // the last round's link stays there
    fs::create_directories(*board / "WORK");
    fs::remove(*board / "Callers.Tmp");
    board->write_users({mv::new_user_record("Sysop"), mv::new_user_record("Mary Jones")});
    if (upload) {
      fs::remove(*board / "MVFiles.Dat");
      board->write_file("CRONJOB", bytes);
    } else {
      board->write_file("STORE/1.MVN", bytes);
      board->write_file_records({file_record("Mary Jones", "SYSOP", "CRONJOB", 100000)});
    }
    connect();
    if (upload) {
      caller->type("U");
      answer("Enter Name Of File: ", "cronjob\r");
      answer("Line 1: ", "x\r");
      answer("Line 2: ", "\r");
      answer("[ 1 ] User Name: ", "mary jones\r");
      answer("[ 2 ] User Name: ", "\r");
    } else {
      caller->type("D");
      answer("Download This File [y/n]: ", "y");
    }
    ASSERT_TRUE(caller->wait_for("PROTOCOL CHOICE - [1 2 3 4 Q]? ")) << door->dump();
    const std::string stage = staging_dir(*board);
    ASSERT_FALSE(stage.empty());
    fs::rename(stage, *board / "SWAPPED");
    fs::create_directory_symlink(trap.path, stage);
    if (!upload) write_file(trap.path + "/CRONJOB", "the other user's file");
    caller->type("4");
    TempDir got;
    EXPECT_EQ(transfer(upload ? "Start Your Upload!" : "Start Your Download!",
                       upload ? std::vector<std::string>{"/usr/bin/sz", "-q", *board / "CRONJOB"}
                              : std::vector<std::string>{"/usr/bin/rz", "-q"},
                       upload ? "" : got.path),
              0);
    ASSERT_TRUE(caller->wait_for("File Successfully Transferred!", 60s)) << door->dump();
    if (upload) {
      EXPECT_TRUE(board->read_file("STORE/1.MVN") == bytes);
      ASSERT_EQ(board->file_records().size(), 1u);
      EXPECT_EQ(board->file_records()[0].file_name, mv::pad_to("CRONJOB", 12));
      EXPECT_EQ(entries(trap.path), 0u);
    } else {
      EXPECT_TRUE(read_file(got / "CRONJOB") == bytes);
      EXPECT_EQ(read_file(trap.path + "/CRONJOB"), "the other user's file");
      EXPECT_EQ(entries(trap.path), 1u);
    }
    back_at_menu();
    // Emptied where it is now, its old name left as the other user made it.
    EXPECT_EQ(entries(*board / "SWAPPED"), 0u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(stage)));
    const std::string name = "WORK/" + fs::path(stage).filename().string();
    EXPECT_NE(board->read_file("Callers.Tmp").find("   Error! - Can't Remove " + name + "! At "),
              std::string::npos)
        << board->read_file("Callers.Tmp");
    EXPECT_NE(
        door->err().find("Morvanto: Error! - Can't Remove " + name +
                         "! (renamed by another program; it is now " + board->path + "/SWAPPED)"),
        std::string::npos)
        << door->err();
  }
}

}  // namespace
}  // namespace mvtest
