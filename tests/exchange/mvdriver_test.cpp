// The protocol driver alone against real lrzsz on the other end of a pty pair,
// and run_program, which the door uses to start it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness/files.h"
#include "harness/harness.h"
#include "platform/exec.h"
#include "tests/exchange/lrzsz_peer.h"

namespace mv {
namespace {

namespace fs = std::filesystem;

const std::string driver = MORVANTO_BUILD_DIR "/tools/mvdriver";

using mvtest::read_file;
using mvtest::TempDir;
using mvtest::test_bytes;
using mvtest::write_file;

struct PtyPair {
  int master = -1;
  int slave = -1;
  PtyPair() {
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios t;
    tcgetattr(slave, &t);
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
  }
  ~PtyPair() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// Runs the driver on the pty's slave side while peer runs on the master side.
struct Outcome {
  uint16_t driver_status;
  uint16_t peer_status;
};
Outcome transfer(const std::vector<std::string>& driver_args, const std::string& peer_command) {
  PtyPair line;
  uint16_t driver_status = 0;
  std::thread door_side([&] { driver_status = run_program(driver, driver_args, line.slave); });
  uint16_t peer_status = run_program("/bin/sh", {"-c", peer_command}, line.master);
  door_side.join();
  return {driver_status, peer_status};
}

// The same with the caller's lrzsz through pipes (see lrzsz_peer.h).
Outcome transfer_with_peer(const std::vector<std::string>& driver_args,
                           const std::vector<std::string>& peer, const std::string& peer_dir) {
  PtyPair line;
  uint16_t driver_status = 0;
  std::thread door_side([&] { driver_status = run_program(driver, driver_args, line.slave); });
  int peer_status = test::run_lrzsz_peer(line.master, peer, peer_dir);
  door_side.join();
  return {driver_status, static_cast<uint16_t>(peer_status)};
}

struct Protocol {
  const char* receive_option;             // the driver's option for an upload
  const char* send_option;                // and for a download
  std::vector<std::string> peer_send;     // the caller's program for an upload
  std::vector<std::string> peer_receive;  // and for a download (run in the caller's dir)
  size_t size;
};

// X-Modem has no length field, so its files are whole blocks of 128 bytes.
const Protocol protocols[] = {
    {"rx", "sx", {"/usr/bin/sx", "-q"}, {"/usr/bin/rx", "-q", "-c", "CALLER.BIN"}, 128 * 200},
    {"rb", "sb", {"/usr/bin/sb", "-q", "-k"}, {"/usr/bin/rb", "-q"}, 300001},
    {"rz", "sz", {"/usr/bin/sz", "-q"}, {"/usr/bin/rz", "-q"}, 2000003},
};

TEST(Driver, ReceivesEachProtocolAtExactlyThePathGiven) {
  for (const Protocol& p : protocols) {
    TempDir dir;
    fs::create_directory(dir.path + "/work");
    std::string bytes = test_bytes(p.size, static_cast<unsigned>(p.size));
    write_file(dir.path + "/orig.bin", bytes);
    // Y- and ZModem carry the sender's permission bits; the file is kept
    // readable for all whatever they are.
    fs::permissions(dir.path + "/orig.bin", fs::perms::owner_read | fs::perms::owner_write);
    // The door passes DOS-style, upper-cased paths; the work directory is
    // found whatever its letter case.
    std::vector<std::string> peer = p.peer_send;
    peer.push_back(dir.path + "/orig.bin");
    Outcome o = transfer_with_peer(
        {"port", "1", "speed", "38400", p.receive_option, dir.path + "/WORK\\GOT.BIN"}, peer, "");
    EXPECT_EQ(o.driver_status, 0) << p.receive_option;
    EXPECT_EQ(o.peer_status, 0) << p.receive_option;
    EXPECT_TRUE(read_file(dir.path + "/work/GOT.BIN") == bytes) << p.receive_option;
    EXPECT_EQ(fs::status(dir.path + "/work/GOT.BIN").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read)
        << p.receive_option;
    // Nothing else is left: not the sender's name, not the private directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path + "/work"), {}), 1) << p.receive_option;
  }
}

TEST(Driver, SendsEachProtocolByteForByte) {
  for (const Protocol& p : protocols) {
    TempDir dir;
    fs::create_directory(dir.path + "/caller");
    std::string bytes = test_bytes(p.size, static_cast<unsigned>(p.size + 1));
    write_file(dir.path + "/GAME.ZIP", bytes);
    Outcome o =
        transfer_with_peer({"port", "1", "speed", "38400", p.send_option, dir.path + "/GAME.ZIP"},
                           p.peer_receive, dir.path + "/caller");
    EXPECT_EQ(o.driver_status, 0) << p.send_option;
    EXPECT_EQ(o.peer_status, 0) << p.send_option;
    std::vector<fs::path> got;
    for (const auto& e : fs::directory_iterator(dir.path + "/caller")) got.push_back(e.path());
    ASSERT_EQ(got.size(), 1u) << p.send_option;
    EXPECT_TRUE(read_file(got[0].string()) == bytes) << p.send_option;
  }
}

// Reads fd into seen until text has come or the deadline passes; true when
// it came.
bool read_until(int fd, std::string_view text, std::chrono::steady_clock::time_point deadline,
                std::string& seen) {
  while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {fd, POLLIN, 0};
    char buf[4096];
    if (poll(&p, 1, 100) > 0) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }
  }
  return seen.find(text) != std::string::npos;
}

// The driver this thread runs (its first child), or 0 before it is forked.
pid_t driver_of_this_thread() {
  std::vector<pid_t> kids = mvtest::children_of_this_thread();
  return kids.empty() ? 0 : kids[0];
}

// lrzsz, once it runs, holds neither the driver's progress descriptor nor
// the variable that names it, nor more than the one /dev/null it has as
// stderr: 1 when so, 2 when one leaked, 0 while lrzsz is not there yet (not
// forked, or not yet exec'd).
int lrzsz_keeps_out_of_driver(pid_t driver_pid) {
  if (driver_pid <= 0) return 0;
  std::vector<pid_t> kids = mvtest::children_of(driver_pid);
  if (kids.empty()) return 0;
  const pid_t lrzsz = kids[0];
  std::string driver_dir = "/proc/" + std::to_string(driver_pid);
  std::string dir = "/proc/" + std::to_string(lrzsz);
  std::error_code error;
  std::string exe = fs::read_symlink(dir + "/exe", error).filename().string();
  if (exe.size() != 2 || (exe[0] != 'r' && exe[0] != 's') ||
      std::string("zbx").find(exe[1]) == std::string::npos)
    return 0;
  // The check can see a leak: the driver's own descriptor 3 is the pipe.
  if (fs::read_symlink(driver_dir + "/fd/3", error).string().rfind("pipe:", 0) != 0) return 2;
  if (fs::read_symlink(dir + "/fd/2", error) != "/dev/null") return 2;
  for (const auto& e : fs::directory_iterator(dir + "/fd", error)) {
    if (std::stoi(e.path().filename().string()) < 3) continue;
    const std::string target = fs::read_symlink(e.path(), error).string();
    if (target.rfind("pipe:", 0) == 0 || target == "/dev/null") return 2;
  }
  std::ifstream environ_file(dir + "/environ", std::ios::binary);
  std::string environ_text(std::istreambuf_iterator<char>(environ_file), {});
  if (environ_text.find("MORVANTO_PROGRESS_FD=") != std::string::npos) return 2;
  return 1;
}

// The reports on the descriptor the door names: "bytes N", never falling,
// the last at least the file's size (the protocol's framing comes on top,
// a few per cent); on a Y- or ZModem receive "bytes N TOTAL" with the
// length the sender announced, once it has (X-Modem announces none).
TEST(Driver, ReportsItsBytesOnTheDescriptorTheDoorNames) {
  const size_t size = 300007;
  struct {
    bool upload;
    const char* driver_option;
    const char* peer;
    bool total;
  } cases[] = {
      {true, "rz", "/usr/bin/sz", true},
      {true, "rb", "/usr/bin/sb", true},
      {true, "rx", "/usr/bin/sx", false},
      {false, "sz", "/usr/bin/rz", false},
  };
  for (const auto& c : cases) {
    const bool upload = c.upload;
    SCOPED_TRACE(c.driver_option);
    TempDir dir;
    fs::create_directory(dir.path + "/caller");
    std::string bytes = test_bytes(size, 9);
    write_file(dir.path + "/GAME.ZIP", bytes);
    PtyPair line;
    std::vector<long long> counts;
    std::vector<long long> totals;  // of the lines that carry one
    std::vector<std::string> others;
    std::atomic<int> lrzsz_checked{0};
    ProgramWatch watch;
    watch.variable = "MORVANTO_PROGRESS_FD";
    watch.report = [&](std::string_view l) {
      long long n = -1, total = -1;
      int got = std::sscanf(std::string(l).c_str(), "bytes %lld %lld", &n, &total);
      if (l.substr(0, 6) == "bytes " && got >= 1) {
        counts.push_back(n);
        if (got == 2) totals.push_back(total);
      } else {
        others.emplace_back(l);
      }
    };
    watch.tick_ms = 20;
    // The peer waits until lrzsz has been looked at; lrzsz waits for the peer.
    watch.tick = [&] {
      if (lrzsz_checked != 0) return;
      int seen = lrzsz_keeps_out_of_driver(driver_of_this_thread());
      if (seen == 0) return;
      lrzsz_checked = seen;
      lrzsz_checked.notify_all();
    };
    uint16_t driver_status = 99;
    std::thread door_side([&] {
      driver_status = run_program_watched(driver,
                                          {"port", "1", "speed", "38400", c.driver_option,
                                           upload ? dir.path + "/GOT.BIN" : dir.path + "/GAME.ZIP"},
                                          line.slave, {}, watch);
    });
    lrzsz_checked.wait(0);
    EXPECT_EQ(lrzsz_checked, 1);
    int peer_status =
        upload ? test::run_lrzsz_peer(line.master, {c.peer, "-q", dir.path + "/GAME.ZIP"}, "")
               : test::run_lrzsz_peer(line.master, {c.peer, "-q"}, dir.path + "/caller");
    door_side.join();
    EXPECT_EQ(driver_status, 0);
    EXPECT_EQ(peer_status, 0);
    EXPECT_TRUE(others.empty());
    ASSERT_FALSE(counts.empty());
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_GE(counts.back(), static_cast<long long>(size));
    EXPECT_LE(counts.back(), static_cast<long long>(size + size / 10));
    if (c.total) {
      ASSERT_FALSE(totals.empty());
      EXPECT_EQ(totals.front(), static_cast<long long>(size));
      EXPECT_EQ(totals.back(), static_cast<long long>(size));
    } else {
      EXPECT_TRUE(totals.empty());
    }
  }
}

// MORVANTO_PROGRESS_FD names a descriptor by its exact number; anything else
// (a number too big for a descriptor, one with more around it) takes none,
// and the transfer goes on without reports. Descriptor 4 of the driver is a
// pipe whose other end here tells whether reports came.
TEST(Driver, TakesTheProgressDescriptorOnlyByItsExactNumber) {
  struct {
    const char* value;
    bool taken;
  } cases[] = {
      {"4", true},   {"4x", false}, {" 4", false},         {"+4", false},
      {"-4", false}, {"", false},   {"4294967300", false},  // 4 once cut to 32 bits
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("MORVANTO_PROGRESS_FD=") + c.value);
    TempDir dir;
    const std::string bytes = test_bytes(100000, 21);
    write_file(dir.path + "/orig.bin", bytes);
    int reports[2] = {-1, -1};
    ASSERT_EQ(pipe2(reports, O_CLOEXEC), 0);
    PtyPair line;
    ProgramWatch watch;
    uint16_t driver_status = 99;
    std::thread door_side([&] {
      driver_status = run_program_watched(
          driver, {"port", "1", "speed", "38400", "rz", dir.path + "/GOT.BIN"}, line.slave,
          {std::string("MORVANTO_PROGRESS_FD=") + c.value}, watch, reports[1]);
    });
    int peer_status =
        test::run_lrzsz_peer(line.master, {"/usr/bin/sz", "-q", dir.path + "/orig.bin"}, "");
    door_side.join();
    close(reports[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(reports[0], buf, sizeof buf)) > 0;)
      got.append(buf, static_cast<size_t>(n));
    close(reports[0]);
    EXPECT_EQ(driver_status, 0);
    EXPECT_EQ(peer_status, 0);
    EXPECT_TRUE(read_file(dir.path + "/GOT.BIN") == bytes);
    if (c.taken)
      EXPECT_EQ(got.rfind("bytes ", 0), 0u) << got;
    else
      EXPECT_EQ(got, "");
  }
}

TEST(Driver, TransfersStayQuickEvenWhenTheSenderFlushesItsLine) {
  // On a pty, lrzsz's closing "OO" is often flushed away; the receiver must
  // not sit out its 30 s of retries for it.
  for (int round = 0; round < 4; ++round) {
    TempDir dir;
    std::string bytes =
        test_bytes(static_cast<size_t>(1000000 + round), static_cast<unsigned>(round));
    write_file(dir.path + "/orig.bin", bytes);
    auto start = std::chrono::steady_clock::now();
    Outcome o = transfer({"port", "1", "speed", "38400", "rz", dir.path + "/GOT.BIN"},
                         "sz -q " + dir.path + "/orig.bin");
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(o.driver_status, 0);
    EXPECT_TRUE(read_file(dir.path + "/GOT.BIN") == bytes);
    EXPECT_LT(seconds, 15.0) << "round " << round;
  }
}

TEST(Driver, AReceiveEndsWellWhenTheSendersOverAndOutNeverComes) {
  // The caller's sz loses its closing "OO" every time, as its flush at the
  // end often makes it do: a filter passes on all it sends at once but for
  // a trailing "O" or "OO", and drops the "OO" that ends it. The file is
  // complete once the receiver has said ZFIN, and the driver must say so.
  const std::string drop_over_and_out =
      "perl -e 'binmode STDIN; binmode STDOUT; my $h = \"\"; "
      "while (sysread(STDIN, my $b, 65536)) { $h .= $b; "
      "my $k = $h =~ /OO\\z/ ? 2 : $h =~ /O\\z/ ? 1 : 0; "
      "syswrite(STDOUT, substr($h, 0, length($h) - $k)); $h = substr($h, length($h) - $k); } "
      "syswrite(STDOUT, $h) if $h ne \"OO\";'";
  TempDir dir;
  std::string bytes = test_bytes(300000, 5);
  write_file(dir.path + "/orig.bin", bytes);
  auto start = std::chrono::steady_clock::now();
  Outcome o = transfer_with_peer(
      {"port", "1", "speed", "38400", "rz", dir.path + "/GOT.BIN"},
      {"/bin/sh", "-c", "/usr/bin/sz -q '" + dir.path + "/orig.bin' | " + drop_over_and_out}, "");
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(o.driver_status, 0);
  EXPECT_EQ(o.peer_status, 0);
  EXPECT_TRUE(read_file(dir.path + "/GOT.BIN") == bytes);
  EXPECT_LT(seconds, 15.0);  // not the receiver's 30 s of retries
}

TEST(Driver, KeepsTheLineTransparentWhenTheFarEndChangesItsModes) {
  // On a pty both ends share one set of modes, and a caller's program run on
  // the master (lrzsz does) changes them under the driver: CR to LF, 7 bits
  // and XON/XOFF flow control would each spoil the file.
  TempDir dir;
  std::string bytes = test_bytes(200000, 8);
  write_file(dir.path + "/orig.bin", bytes);
  PtyPair line;
  uint16_t driver_status = 0;
  std::thread door_side([&] {
    driver_status = run_program(
        driver, {"port", "1", "speed", "38400", "rz", dir.path + "/GOT.BIN"}, line.slave);
  });
  // Once the receiver has asked for the file, the line is in the driver's mode.
  std::string seen;
  char buf[4096];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  ASSERT_TRUE(read_until(line.master,
                         "\x18"
                         "B01",
                         deadline, seen))
      << "no ZRINIT from the receiver";
  struct termios t;
  ASSERT_EQ(tcgetattr(line.master, &t), 0);
  t.c_iflag |= ICRNL | ISTRIP | IXON;
  ASSERT_EQ(tcsetattr(line.master, TCSANOW, &t), 0);
  bool restored = false;
  while (!restored && std::chrono::steady_clock::now() < deadline) {
    struct pollfd p = {line.master, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      ssize_t n = read(line.master, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<size_t>(n));
    }
    ASSERT_EQ(tcgetattr(line.slave, &t), 0);
    restored = (t.c_iflag & (ICRNL | ISTRIP | IXON)) == 0;
  }
  EXPECT_TRUE(restored);
  int peer_status = test::run_lrzsz_peer(line.master, {"/usr/bin/sz", "-q", dir.path + "/orig.bin"},
                                         "", 60000, seen);
  door_side.join();
  EXPECT_EQ(driver_status, 0);
  EXPECT_EQ(peer_status, 0);
  EXPECT_TRUE(read_file(dir.path + "/GOT.BIN") == bytes);
}

TEST(Driver, ACancelledTransferIsNonzeroAndLeavesNothing) {
  // The caller's program stops in mid-file (its line is cut once the driver
  // has reported 1 MB on its way to the receiver; the file is much longer)
  // and cancels with a row of CAN bytes. (Y-Modem is left out: lrzsz's rb
  // takes the CANs as part of the 1 KiB block it is reading and only gives up
  // after its ~100 s of retries.)
  const char* cancel = "printf '\\030\\030\\030\\030\\030\\030\\030\\030\\030\\030'";
  // X-Modem's rx does the same with CANs inside a block, so there the cut
  // falls between blocks: sx reads the line through this gate, which once
  // told holds back the next ACK (rx has that whole block) and kills sx,
  // which sends nothing more until that ACK. ZModem takes CANs anywhere.
  const std::string ack_gate = R"(perl -e '
    my ($go, $sender) = @ARGV;
    open(my $g, "<", $go) or die;
    binmode STDIN; binmode STDOUT;
    my $told = 0;
    for (;;) {
      my $rin = "";
      vec($rin, fileno(STDIN), 1) = 1;
      vec($rin, fileno($g), 1) = 1 unless $told;
      next unless select($rin, undef, undef, undef) > 0;
      if (!$told && vec($rin, fileno($g), 1)) { sysread($g, my $x, 1); $told = 1; next; }
      last unless sysread(STDIN, my $b, 4096);
      my $at = $told ? index($b, "\x06") : -1;
      syswrite(STDOUT, $at < 0 ? $b : substr($b, 0, $at));
      last if $at >= 0;
    }
    kill 9, $sender;')";
  for (const char* option : {"rx", "rz"}) {
    TempDir dir;
    write_file(dir.path + "/big.bin", test_bytes(40000000, 3));
    // The caller's side waits for a line in a fifo that the test writes
    // once the report has come (or the driver has ended, so it never hangs).
    TempDir signals;
    const std::string go = signals.path + "/go";
    const std::string acks = signals.path + "/acks";
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(acks.c_str(), 0600), 0);
    int go_fd = open(go.c_str(), O_RDWR | O_CLOEXEC);  // a writer from now on: no open blocks
    ASSERT_GE(go_fd, 0);
    bool told = false;
    auto tell = [&] {
      if (!told) told = write(go_fd, "\n", 1) == 1;
    };
    ProgramWatch watch;
    watch.variable = "MORVANTO_PROGRESS_FD";
    watch.report = [&](std::string_view l) {
      long long n = 0;
      if (std::sscanf(std::string(l).c_str(), "bytes %lld", &n) == 1 && n > 1000000) tell();
    };
    // "<&1": a background job would otherwise read /dev/null.
    const std::string caller_side = std::string(option) == "rx"
                                        ? "sx -q " + dir.path + "/big.bin <" + acks + " & p=$!; " +
                                              ack_gate + " " + go + " $p >" + acks + "; " + cancel
                                        : "sz -q " + dir.path + "/big.bin <&1 & p=$!; read x < " +
                                              go + "; kill -9 $p; " + cancel;
    PtyPair line;
    std::thread caller([&] { run_program("/bin/sh", {"-c", caller_side}, line.master); });
    uint16_t driver_status =
        run_program_watched(driver, {"port", "1", "speed", "38400", option, dir.path + "/GOT.BIN"},
                            line.slave, {}, watch);
    // Whatever the caller's side still waits for ends with the line.
    tell();
    close(line.slave);
    line.slave = -1;
    caller.join();
    close(go_fd);
    EXPECT_NE(driver_status, 0) << option;
    EXPECT_FALSE(fs::exists(dir.path + "/GOT.BIN")) << option;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1) << option;
  }
  TempDir dir;
  write_file(dir.path + "/GAME.ZIP", test_bytes(40000000, 9));
  // Cancelled once the sender has begun ("rz\r" and its first header).
  Outcome o = transfer({"port", "1", "speed", "38400", "sz", dir.path + "/GAME.ZIP"},
                       std::string("head -c 4 >/dev/null; ") + cancel);
  EXPECT_NE(o.driver_status, 0);
}

// Started with SIGCHLD ignored (a board may leave it so for its children),
// the driver still learns how lrzsz ended: a cancelled send is no success.
TEST(Driver, AFailedSendIsNonzeroWhenStartedWithSigchldIgnored) {
  TempDir dir;
  write_file(dir.path + "/GAME.ZIP", test_bytes(5000000, 10));
  PtyPair line;
  uint16_t driver_status = 0;
  // perl ignores SIGCHLD and execs the driver, which inherits that.
  std::thread door_side([&] {
    driver_status = run_program("/usr/bin/perl",
                                {"-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV or exit 127", driver,
                                 "port", "1", "speed", "38400", "sz", dir.path + "/GAME.ZIP"},
                                line.slave);
  });
  // Cancelled once the sender has begun, as in the test above.
  uint16_t peer_status = run_program(
      "/bin/sh",
      {"-c", "head -c 4 >/dev/null; printf '\\030\\030\\030\\030\\030\\030\\030\\030\\030\\030'"},
      line.master);
  door_side.join();
  EXPECT_EQ(peer_status, 0);
  EXPECT_NE(driver_status, 0);
}

// A step that fails while lrzsz runs (here the pump's first poll, made to
// fail by strace) ends the driver nonzero with lrzsz stopped and reaped and
// the private directory gone: nothing of the transfer outlives the driver.
TEST(Driver, AFailedStepLeavesNoLrzszBehind) {
  TempDir dir;
  PtyPair line;
  // An lrzsz left behind would become this process's child when the driver
  // ends, alive or not yet reaped.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  uint16_t status =
      run_program("/usr/bin/strace",
                  {"-o", "/dev/null", "-e", "trace=poll", "-e", "inject=poll:error=ENOMEM:when=1",
                   driver, "port", "1", "speed", "38400", "rz", dir.path + "/GOT.BIN"},
                  line.slave, {"ASAN_OPTIONS=detect_leaks=0"});
  siginfo_t left = {};
  int waited = waitid(P_ALL, 0, &left, WEXITED | WNOHANG);
  int error = errno;
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_EQ(status, 3);  // the driver's "could not set up", not strace's own failure
  EXPECT_TRUE(waited < 0 && error == ECHILD) << "left behind: process " << left.si_pid;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 0);
}

// The caller hangs up once the driver's lrzsz runs (it has sent its first
// header: ZRINIT from rz, ZRQINIT from sz, which has the line itself): the
// transfer ends nonzero at once, and nothing is left.
TEST(Driver, AHangupEndsTheTransferNonzero) {
  for (const char* option : {"rz", "sz"}) {
    SCOPED_TRACE(option);
    TempDir dir;
    write_file(dir.path + "/GAME.ZIP", test_bytes(100000, 15));
    PtyPair line;
    uint16_t status = 0;
    auto start = std::chrono::steady_clock::now();
    std::thread door_side([&] {
      status = run_program(driver,
                           {"port", "1", "speed", "38400", option,
                            dir.path + (option[0] == 'r' ? "/GOT.BIN" : "/GAME.ZIP")},
                           line.slave);
    });
    std::string seen;
    EXPECT_TRUE(read_until(line.master,
                           option[0] == 'r' ? "**\x18"
                                              "B01"
                                            : "**\x18"
                                              "B00",
                           start + std::chrono::seconds(10), seen))
        << "lrzsz never started";
    close(line.master);
    line.master = -1;
    door_side.join();
    EXPECT_NE(status, 0);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
              10.0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1);  // GAME.ZIP alone
  }
}

// The caller's limit on an upload (MORVANTO_MAX_BYTES): a file announced as
// longer (ZModem, Y-Modem) ends the receive before lrzsz opens it, one that
// announces nothing (X-Modem) ends once the file written is longer, and
// either way the caller's program is cancelled (it ends nonzero), nothing
// is kept and the door is told. A file of exactly the limit arrives.
TEST(Driver, EndsAReceiveLongerThanTheCallersLimit) {
  const long long limit = 100000;
  struct {
    const char* option;
    std::vector<std::string> peer;
    size_t size;
    bool kept;
  } cases[] = {
      {"rz", {"/usr/bin/sz", "-q"}, limit + 1, false},
      {"rb", {"/usr/bin/sb", "-q", "-k"}, limit + 1, false},
      {"rx", {"/usr/bin/sx", "-q"}, 128 * 32768, false},
      {"rz", {"/usr/bin/sz", "-q"}, limit, true},
      {"rx", {"/usr/bin/sx", "-q"}, limit / 128 * 128, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + std::to_string(c.size));
    TempDir dir;
    fs::create_directory(dir.path + "/work");
    write_file(dir.path + "/orig.bin", test_bytes(c.size, 14));
    std::vector<std::string> reports;
    ProgramWatch watch;
    watch.variable = "MORVANTO_PROGRESS_FD";
    watch.report = [&](std::string_view l) {
      if (l.substr(0, 6) != "bytes ") reports.emplace_back(l);
    };
    PtyPair line;
    uint16_t status = 99;
    std::thread door_side([&] {
      status = run_program_watched(
          driver, {"port", "1", "speed", "38400", c.option, dir.path + "/work/GOT.BIN"}, line.slave,
          {"MORVANTO_MAX_BYTES=" + std::to_string(limit)}, watch);
    });
    std::vector<std::string> peer = c.peer;
    peer.push_back(dir.path + "/orig.bin");
    int peer_status = test::run_lrzsz_peer(line.master, peer, "");
    door_side.join();
    EXPECT_EQ(fs::exists(dir.path + "/work/GOT.BIN"), c.kept);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path + "/work"), {}), c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(peer_status, 0);
      EXPECT_TRUE(reports.empty());
      continue;
    }
    EXPECT_EQ(status, 8);
    EXPECT_NE(peer_status, 0);  // told to stop, not waited for to the end
    ASSERT_EQ(reports.size(), 1u);
    long long told = std::stoll(reports[0].substr(8));
    EXPECT_EQ(reports[0].substr(0, 8), "too-big ");
    EXPECT_GT(told, limit);
    EXPECT_LE(told, static_cast<long long>(c.size));
  }
}

// A stop signal to the driver alone (not its group) while rz waits for the
// caller: the driver stops rz, removes its private directory and ends by
// that signal at once. Killed outright, it still takes rz with it.
TEST(Driver, AStopSignalEndsTheTransferAndTakesLrzszWithIt) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    PtyPair line;
    pid_t driver_pid = 0;
    std::optional<mvtest::ProcessEnd> lrzsz_end;  // the driver's rz, once it runs
    ProgramWatch watch;
    watch.tick_ms = 20;
    watch.tick = [&] {
      if (lrzsz_end) return;
      driver_pid = driver_of_this_thread();
      std::vector<pid_t> kids =
          driver_pid > 0 ? mvtest::children_of(driver_pid) : std::vector<pid_t>{};
      if (kids.empty()) return;
      lrzsz_end.emplace(kids[0]);
      kill(driver_pid, sig);
    };
    const auto start = std::chrono::steady_clock::now();
    uint16_t status =
        run_program_watched(driver, {"port", "1", "speed", "38400", "rz", dir.path + "/GOT.BIN"},
                            line.slave, {}, watch);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(lrzsz_end);
    EXPECT_EQ(status, 0x0100 | sig);
    EXPECT_LT(seconds, 5.0);  // rz by itself would wait for the caller for minutes
    EXPECT_TRUE(lrzsz_end->ended()) << "rz outlived the driver";
    // Only a driver killed outright cannot remove its private directory.
    if (sig != SIGKILL) {
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 0);
    }
  }
}

TEST(Driver, RefusesACommandTextItDoesNotKnow) {
  TempDir dir;
  write_file(dir.path + "/A", "x");
  write_file(dir.path + "/A B", "x");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> settings;
    uint16_t status;
  } cases[] = {
      {{}, {}, 2},
      {{"port", "1", "speed", "2400", "rq", dir.path + "/A"}, {}, 2},
      {{"port", "1", "speed", "2400", "sz"}, {}, 2},
      {{"porta", "1", "speed", "2400", "sz", dir.path + "/A"}, {}, 2},
      // The path is one argument; pieces of one are never guessed at.
      {{"port", "1", "speed", "2400", "sz", dir.path + "/A", "B"}, {}, 2},
      {{"port", "1", "speed", "2400", "sz", dir.path + "/MISSING"}, {}, 6},
      {{"port", "1", "speed", "2400", "sz", dir.path + "/A"}, {"MORVANTO_SECONDS_LEFT=soon"}, 2},
      {{"port", "1", "speed", "2400", "sz", dir.path + "/A"}, {"MORVANTO_SECONDS_LEFT=-5"}, 2},
      {{"port", "1", "speed", "2400", "rz", dir.path + "/B"}, {"MORVANTO_MAX_BYTES=1k"}, 2},
      {{"port", "1", "speed", "2400", "rz", dir.path + "/B"}, {"MORVANTO_MAX_BYTES=-1"}, 2},
      // No time left: nothing is started.
      {{"port", "1", "speed", "2400", "sz", dir.path + "/A"}, {"MORVANTO_SECONDS_LEFT=0"}, 7},
  };
  PtyPair line;
  for (const Case& c : cases)
    EXPECT_EQ(run_program(driver, c.args, line.slave, c.settings), c.status)
        << c.args.size() << (c.settings.empty() ? "" : " " + c.settings[0]);
}

// A name with blanks in it is one argument: sent under exactly that name,
// received at exactly that path.
TEST(Driver, APathWithBlanksIsTakenWhole) {
  TempDir dir;
  const std::string bytes = test_bytes(50000, 11);
  write_file(dir.path + "/A  B.TXT", bytes);
  fs::create_directory(dir.path + "/caller");
  Outcome sent = transfer_with_peer({"port", "1", "speed", "38400", "sz", dir.path + "/A  B.TXT"},
                                    {"/usr/bin/rz", "-q"}, dir.path + "/caller");
  EXPECT_EQ(sent.driver_status, 0);
  EXPECT_TRUE(read_file(dir.path + "/caller/A  B.TXT") == bytes);
  fs::create_directory(dir.path + "/work");
  Outcome got =
      transfer_with_peer({"port", "1", "speed", "38400", "rz", dir.path + "/work/C  D.TXT"},
                         {"/usr/bin/sz", "-q", dir.path + "/A  B.TXT"}, "");
  EXPECT_EQ(got.driver_status, 0);
  EXPECT_TRUE(read_file(dir.path + "/work/C  D.TXT") == bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path + "/work"), {}), 1);
}

// A file that stands at the path when the received one is to be put there
// stays as it is, and the receive fails.
TEST(Driver, AReceiveNeverReplacesAFileAtThePath) {
  TempDir dir;
  write_file(dir.path + "/orig.bin", test_bytes(20000, 12));
  fs::create_directory(dir.path + "/work");
  write_file(dir.path + "/work/GOT.BIN", "already here");
  Outcome o = transfer_with_peer({"port", "1", "speed", "38400", "rz", dir.path + "/work/GOT.BIN"},
                                 {"/usr/bin/sz", "-q", dir.path + "/orig.bin"}, "");
  EXPECT_NE(o.driver_status, 0);
  EXPECT_EQ(read_file(dir.path + "/work/GOT.BIN"), "already here");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path + "/work"), {}), 1);
}

// Line noise keeps a ZModem receive alive for as long as it lasts, and a
// silent caller a send for minutes (sz asks again and again), so only the
// caller's time bounds them: the driver ends either when the seconds run
// out (the send's sz has the line itself).
TEST(Driver, TheCallersTimeEndsATransfer) {
  for (const char* option : {"rz", "sz"}) {
    SCOPED_TRACE(option);
    const bool noisy = option[0] == 'r';
    TempDir dir;
    write_file(dir.path + "/GAME.ZIP", test_bytes(100000, 16));
    PtyPair line;
    fcntl(line.master, F_SETFL, O_NONBLOCK);
    std::atomic<bool> done{false};
    // The caller's side, for as long as the driver runs (at most 60 s, well
    // beyond the limit), whatever it answers dropped: for rz random bytes, a
    // trickle of 16 a poll of 10 ms (rz gives up on a flood of noise, never
    // on this); for sz nothing (noise it would give up on).
    std::thread noise([&] {
      std::mt19937 gen(13);
      char chunk[16];
      auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done && std::chrono::steady_clock::now() < stop) {
        struct pollfd p = {line.master, POLLIN, 0};
        poll(&p, 1, 10);
        char sink[4096];
        while (read(line.master, sink, sizeof sink) > 0) {
        }
        if (!noisy) continue;
        for (char& c : chunk) c = static_cast<char>(gen() & 0xFF);
        (void)!write(line.master, chunk, sizeof chunk);
      }
    });
    auto start = std::chrono::steady_clock::now();
    uint16_t status = run_program(driver,
                                  {"port", "1", "speed", "38400", option,
                                   dir.path + (option[0] == 'r' ? "/GOT.BIN" : "/GAME.ZIP")},
                                  line.slave, {"MORVANTO_SECONDS_LEFT=2"});
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    noise.join();
    EXPECT_EQ(status, 7);
    EXPECT_GE(seconds, 2.0);
    EXPECT_LT(seconds, 30.0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), {}), 1);  // GAME.ZIP alone
  }
}

// What a process's descriptor is (a link's text under /proc/PID/fd).
std::string descriptor_of(pid_t pid, int fd) {
  std::error_code error;
  return fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), error)
      .string();
}

// A send writes straight to the line, which needs no coding on the way out:
// sz's standard output is the driver's own line (its input is still a pipe
// from the driver, so sz's calls on its terminal never reach the line), made
// blocking for it even when whoever started the driver left it non-blocking,
// and left as it was after. On a telnet line every 255 must be doubled, so
// there sz writes to the driver.
TEST(Driver, ASendHasTheLineItselfUnlessTheLineIsTelnet) {
  for (bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "telnet" : "pty");
    TempDir dir;
    fs::create_directory(dir.path + "/caller");
    const std::string bytes = test_bytes(300000, 17);
    write_file(dir.path + "/GAME.ZIP", bytes);
    int sockets[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    PtyPair pty;
    const int line = telnet ? sockets[0] : pty.slave;
    ASSERT_EQ(fcntl(line, F_SETFL, fcntl(line, F_GETFL) | O_NONBLOCK), 0);
    std::atomic<int> checked{0};  // 1: sz writes to the line, 2: to a pipe
    ProgramWatch watch;
    watch.tick_ms = 20;
    watch.tick = [&] {
      if (checked != 0) return;
      const pid_t driver_pid = driver_of_this_thread();
      std::vector<pid_t> kids =
          driver_pid > 0 ? mvtest::children_of(driver_pid) : std::vector<pid_t>{};
      std::error_code error;
      if (kids.empty() ||
          fs::read_symlink("/proc/" + std::to_string(kids[0]) + "/exe", error).filename() != "sz")
        return;
      const std::string out = descriptor_of(kids[0], 1);
      checked = out == descriptor_of(driver_pid, 1) ? 1 : out.rfind("pipe:", 0) == 0 ? 2 : 3;
      checked.notify_all();
    };
    uint16_t status = 99;
    std::thread door_side([&] {
      status =
          run_program_watched(driver, {"port", "1", "speed", "38400", "sz", dir.path + "/GAME.ZIP"},
                              line, {telnet ? "MORVANTO_LINE=telnet" : "MORVANTO_LINE=tty"}, watch);
    });
    checked.wait(0);
    EXPECT_EQ(checked, telnet ? 2 : 1);
    if (telnet) {
      close(sockets[1]);  // the caller goes: the driver ends
      sockets[1] = -1;
    } else {
      // A slow caller: sz's writes fill the line and must wait.
      EXPECT_EQ(test::run_lrzsz_peer(pty.master, {"/usr/bin/rz", "-q"}, dir.path + "/caller",
                                     120000, "", nullptr, 400000),
                0);
    }
    door_side.join();
    EXPECT_NE(fcntl(line, F_GETFL) & O_NONBLOCK, 0);
    for (int fd : sockets)
      if (fd >= 0) close(fd);
    if (telnet) continue;
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(read_file(dir.path + "/caller/GAME.ZIP") == bytes);
  }
}

TEST(RunProgram, StatusWordCarriesTheKindOfEndAndTheCode) {
  PtyPair line;
  struct Case {
    const char* script;
    uint16_t status;
  } cases[] = {
      {"exit 0", 0x0000},
      {"exit 1", 0x0001},
      {"exit 200", 0x00C8},
      {"kill -TERM $$", 0x0100 | 15},
      {"kill -KILL $$", 0x0100 | 9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run_program("/bin/sh", {"-c", c.script}, line.slave), c.status) << c.script;
  EXPECT_NE(run_program("/nonexistent/driver", {}, line.slave), 0);
  TempDir dir;
  write_file(dir.path + "/not-executable", "#!/bin/sh\nexit 0\n");
  EXPECT_NE(run_program(dir.path + "/not-executable", {}, line.slave), 0);
}

// What a child wrote on the line, read from the master side.
std::string read_line_output(int master) {
  std::string out;
  char buf[512];
  while (true) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(master, &set);
    struct timeval tv = {0, 300000};
    if (select(master + 1, &set, nullptr, nullptr, &tv) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

TEST(RunProgram, TheLineIsStdinAndStdoutAndNothingElseLeaks) {
  PtyPair line;
  ASSERT_EQ(write(line.master, "hello\n", 6), 6);
  EXPECT_EQ(run_program("/bin/sh", {"-c", "read x; echo \"got $x\""}, line.slave), 0);
  EXPECT_EQ(read_line_output(line.master), "got hello\n");

  // A descriptor opened without close-on-exec still does not reach the child.
  int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 0);
  std::string probe =
      "test -e /proc/self/fd/" + std::to_string(leaky) + " && echo leaked || echo closed";
  EXPECT_EQ(run_program("/bin/sh", {"-c", probe}, line.slave), 0);
  close(leaky);
  EXPECT_EQ(read_line_output(line.master), "closed\n");
}

TEST(RunProgram, ArgumentsAreNeverInterpretedByAShell) {
  PtyPair line;
  EXPECT_EQ(run_program("/bin/echo", {"$HOME;", "`id`", "a b"}, line.slave), 0);
  EXPECT_EQ(read_line_output(line.master), "$HOME; `id` a b\n");
}

}  // namespace
}  // namespace mv
