// Transfers over a telnet socket, end to end: the door on a loopback TCP
// line handed over in DOOR32.SYS, real lrzsz on the caller's side behind the
// harness's own telnet codec, on files full of the bytes telnet and the
// protocols treat specially (255, CR NUL, CR LF, XON, XOFF, CAN). The stored
// and received files must be the sent ones byte for byte, and the line's
// modes come back after the transfer.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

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
  // The door on the board's end of a loopback connection; the caller's end.
  int start_door(const char* security = "10") {
    TcpPair tcp = tcp_pair();
    board->write_lines("DOOR32.SYS", {"2", std::to_string(tcp.board), "38400", "Test BBS", "1",
                                      "Sysop", "", security, "60", "1", "1"});
    ProcessOptions o = door_options(*board, "DOOR32.SYS WORK");
    o.line = false;
    door = std::make_unique<Process>(o);
    close(tcp.board);
    return tcp.caller;
  }
  // The caller's telnet codec between the socket and lrzsz or the screen.
  void relay_line(int socket) {
    relay = std::make_unique<TelnetRelay>(socket);
    caller = std::make_unique<Caller>(dup(relay->plain_fd()), false);
  }
  void connect() {
    relay_line(start_door());
    ASSERT_TRUE(caller->wait_for(prompt_text)) << door->dump();
  }
  // An upload to Mary Jones by ZModem, typed through the caller's own codec
  // up to the point where the driver runs, and its rz: the driver's pid.
  pid_t upload_started(Caller& direct) {
    const std::pair<const char*, const char*> steps[] = {
        {prompt_text, "U"},
        {"Enter Name Of File: ", "a.bin\r"},
        {"Line 1: ", "x\r"},
        {"Line 2: ", "\r"},
        {"[ 1 ] User Name: ", "mary jones\r"},
        {"[ 2 ] User Name: ", "\r"},
        {"PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4"},
    };
    for (auto [question, keys] : steps) {
      EXPECT_TRUE(direct.wait_for(question)) << direct.screen().text() << door->dump();
      direct.type(keys);
    }
    pid_t driver = 0;
    EXPECT_TRUE(direct.wait_until([&] {
      std::vector<pid_t> kids = children_of(door->pid());
      driver = kids.empty() ? 0 : kids[0];
      return driver > 0 && !children_of(driver).empty();
    })) << door->dump();
    return driver;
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
  // quiet: nothing went wrong, so the board's log is to stay empty.
  void back_at_menu(bool quiet = true) {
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
    // A socket visit, its transfer included, leaves the board's log empty:
    // not even the CR that lrzsz's senders write for a user at a terminal.
    if (quiet) {
      EXPECT_EQ(door->failures(), "");
    }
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

// A caller who asks for a refused option without end while the driver waits
// for his upload, reading back all it says: the driver answers as the line
// takes it, drops the rest of its answers whole rather than growing, and the
// upload that follows arrives byte for byte.
TEST_F(TelnetTransfer, AFloodOfRefusedRequestsDuringAReceiveLeavesTheDriverSmall) {
  const std::string bytes = awkward_bytes(100000, 3);
  board->write_file("orig.bin", bytes);
  auto direct = std::make_unique<Caller>(start_door(), true);
  const pid_t driver = upload_started(*direct);
  ASSERT_GT(driver, 0);
  const long long peak_before = proc_number(driver, "status", "VmHWM:");
  const long long read_before = proc_number(driver, "io", "rchar:");
  ASSERT_GT(peak_before, 0);
  const size_t total = 3 * 12 * 1024 * 1024;  // IAC DO 0x25, 12 Mi times
  std::string back = flood(direct->fd(), "\xff\xfd\x25", total, [&] {
    return proc_number(driver, "io", "rchar:") - read_before >= static_cast<long long>(total);
  });
  ASSERT_GE(proc_number(driver, "io", "rchar:") - read_before, static_cast<long long>(total));
  const long long grown = proc_number(driver, "status", "VmHWM:") - peak_before;
  EXPECT_LT(grown, 8 * 1024) << "KiB";
  // Each answer went whole, never cut by rz's bytes: nothing but the refusal
  // and BINARY was negotiated.
  TelnetPeer peer;
  std::string ignored;
  peer.decode(back, ignored);
  ASSERT_GT(peer.commands.size(), 3000u);
  for (size_t at = 2; at < peer.commands.size(); at += 3)
    ASSERT_TRUE(peer.commands[at] == '\x25' || peer.commands[at] == '\x00') << at;

  relay_line(dup(direct->fd()));
  direct.reset();
  std::string from_line;
  EXPECT_EQ(mv::test::run_lrzsz_peer(relay->plain_fd(), {"/usr/bin/sz", "-q", *board / "orig.bin"},
                                     "", 120000, "", &from_line),
            0);
  caller->seen(mv::test::door_text_after_transfer(from_line));
  ASSERT_TRUE(caller->wait_for("File Successfully Transferred!", 60s)) << door->dump();
  EXPECT_TRUE(board->read_file("STORE/1.MVN") == bytes);
  ASSERT_TRUE(caller->wait_until([&] {
    return caller->data().find(prompt_text, caller->data().rfind("Transferred!")) !=
           std::string::npos;
  })) << door->dump();
  caller->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
}

// The most bytes the regular files under a directory held while it ran,
// measured again after every change inotify reports below it (each new
// directory is watched as the measure that follows its creation finds it,
// and that measure also counts what was written there before the watch).
class PeakSize {
 public:
  explicit PeakSize(fs::path dir)
      : dir_(std::move(dir)),
        changes_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
        stop_(eventfd(0, EFD_CLOEXEC)) {
    if (changes_ < 0 || stop_ < 0) throw std::runtime_error("inotify or eventfd: no descriptor");
    measure();
    thread_ = std::thread([this] { run(); });
  }
  ~PeakSize() {
    stop();
    close(changes_);
    close(stop_);
  }
  long long stop() {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      if (write(stop_, &one, sizeof one) != sizeof one) throw std::runtime_error("eventfd write");
      thread_.join();
    }
    return peak_;
  }

 private:
  void watch(const fs::path& dir) const {
    // A directory already gone is no change to wait for.
    inotify_add_watch(changes_, dir.c_str(),
                      IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR);
  }
  void measure() {
    watch(dir_);
    long long bytes = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(dir_, error), end; !error && it != end;
         it.increment(error)) {
      std::error_code gone;  // a file may go while it is looked at
      if (it->is_directory(gone)) watch(it->path());
      if (it->is_regular_file(gone)) bytes += static_cast<long long>(it->file_size(gone));
    }
    peak_ = std::max(peak_.load(), bytes);
  }
  void run() {
    for (;;) {
      struct pollfd p[2] = {{changes_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        ADD_FAILURE() << "poll: " << std::strerror(errno);
        return;
      }
      char events[4096];
      while (read(changes_, events, sizeof events) > 0) {
      }
      measure();
      if (p[1].revents & POLLIN) return;
    }
  }
  fs::path dir_;
  int changes_;
  int stop_;
  std::atomic<long long> peak_{0};
  std::thread thread_;
};

// An upload past the caller's limit (the board's 1,024 KiB) through the real
// door on a socket line: 300 MB offered by ZModem, which announces its
// length, and by X-Modem, which does not; and a sysop's 5 GiB, which no
// record can hold. Each ends while it arrives: the caller's program is
// cancelled, he hears the too-big message, the work directory never holds
// more than the limit (nothing at all once the length was announced) and
// nothing is kept.
TEST_F(TelnetTransfer, AnUploadPastTheLimitEndsWhileItArrives) {
  const long long limit = 1024 * 1024;
  struct {
    char key;
    const char* sender;
    long long size;
    const char* security;
    long long peak_at_most;
  } cases[] = {
      {'4', "/usr/bin/sz", 300000000, "10", 0},
      {'2', "/usr/bin/sx", 300000000 / 128 * 128, "10", limit + 256 * 1024},
      {'4', "/usr/bin/sz", 5LL << 30, "100", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sender) + " " + std::to_string(c.size));
    for (const char* dir : {"STORE", "WORK"}) {
      fs::remove_all(*board / dir);
      fs::create_directories(*board / dir);
    }
    fs::remove(*board / "MVFiles.Dat");
    fs::remove(*board / "Callers.Tmp");
    board->write_users({mv::new_user_record("Sysop"), mv::new_user_record("Mary Jones")});
    const std::string users_before = board->read_file("MVUsers.Dat");
    board->write_file("big.bin", "");
    fs::resize_file(*board / "big.bin", static_cast<uintmax_t>(c.size));  // sparse: no disk
    relay_line(start_door(c.security));
    caller->type("U");
    answer("Enter Name Of File: ", "a.bin\r");
    answer("Line 1: ", "x\r");
    answer("Line 2: ", "\r");
    answer("[ 1 ] User Name: ", "mary jones\r");
    answer("[ 2 ] User Name: ", "\r");
    answer("PROTOCOL CHOICE - [1 2 3 4 Q]? ", std::string(1, c.key));
    PeakSize peak(*board / "WORK");
    EXPECT_NE(transfer("Start Your Upload!", {c.sender, "-q", *board / "big.bin"}, ""), 0);
    ASSERT_TRUE(caller->wait_for("As Defined By Your SysOp!.  Deleteing File!", 30s))
        << caller->screen().text() << door->dump();
    EXPECT_TRUE(caller->screen().contains("That File Exceeded The Maximum Size Of File Uploads"));
    EXPECT_LE(peak.stop(), c.peak_at_most);
    ASSERT_TRUE(caller->wait_until([&] {
      return caller->data().find(prompt_text, caller->data().rfind("Deleteing File!")) !=
             std::string::npos;
    })) << door->dump();
    caller->type("Q");
    EXPECT_EQ(door->wait_exit(), 0);
    EXPECT_EQ(entries(*board / "WORK"), 0u);
    EXPECT_EQ(entries(*board / "STORE"), 0u);
    EXPECT_EQ(board->read_file("MVFiles.Dat"), "");
    EXPECT_EQ(board->read_file("MVUsers.Dat"), users_before);
    EXPECT_EQ(log_with_times(*board),
              log_line("Entered Morvanto Door") + "           Uploaded  " + log_line("A.BIN") +
                  log_line("   File was too big!  Deleteing!") + log_line("Morvanto Door Closed"));
  }
}

// A stop signal at "Start Your Upload!", the real driver and its rz waiting
// for the caller (rz by itself waits minutes): the visit ends at once and
// leaves nothing behind, no staging directory, no driver's directory, no
// claimed stored name, and no process holding the caller's line. A door
// killed outright cannot clear its staging directory and claim (the next
// visit does), but its driver still stops, clears its own directory and
// takes rz with it.
TEST_F(TelnetTransfer, AStopSignalAtTheUploadEndsTheVisitAtOnce) {
  struct {
    int sig;
    const char* end;  // on the console
  } cases[] = {
      {SIGTERM, "   SysOp Terminated Morvanto!\n"},
      {SIGHUP, "   Carrier Lost!\n"},
      {SIGINT, "   SysOp Terminated Morvanto!\n"},
      {SIGKILL, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    for (const char* dir : {"STORE", "WORK"}) {
      fs::remove_all(*board / dir);
      fs::create_directories(*board / dir);
    }
    fs::remove(*board / "MVFiles.Dat");
    Caller direct(start_door(), true);
    const pid_t driver = upload_started(direct);
    ASSERT_GT(driver, 0);
    const ProcessEnd driver_end(driver);
    const ProcessEnd lrzsz_end(children_of(driver).at(0));
    door->signal(c.sig);
    ASSERT_NE(door->wait_exit(5s), -1) << door->dump();
    // The line closes once nothing holds it any more.
    EXPECT_TRUE(direct.wait_closed(5s));
    EXPECT_TRUE(driver_end.ended());
    EXPECT_TRUE(lrzsz_end.ended());
    if (c.sig == SIGKILL) {
      for (const auto& e : fs::directory_iterator(*board / "WORK"))
        EXPECT_EQ(entries(e.path()), 0u) << e.path();
      continue;
    }
    EXPECT_EQ(door->out(), c.end);
    EXPECT_EQ(entries(*board / "WORK"), 0u);
    EXPECT_EQ(entries(*board / "STORE"), 0u);
    EXPECT_EQ(board->read_file("MVFiles.Dat"), "");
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
    back_at_menu(false);  // the clean-up that could not be done is told
    // Emptied where it is now, its old name left as the other user made it.
    EXPECT_EQ(entries(*board / "SWAPPED"), 0u);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(stage)));
    const std::string name = "WORK/" + fs::path(stage).filename().string();
    EXPECT_NE(board->read_file("Callers.Tmp").find("   Error! - Can't Remove " + name + "! At "),
              std::string::npos)
        << board->read_file("Callers.Tmp");
    EXPECT_NE(
        door->err().find("Morvanto: Can't Remove " + name + "! (" + board->path + "/" + name +
                         ": renamed by another program; it is now " + board->path + "/SWAPPED)"),
        std::string::npos)
        << door->err();
  }
}

}  // namespace
}  // namespace mvtest
