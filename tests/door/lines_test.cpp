// The door on the lines of today's boards, end to end: the test plays the
// board (it writes the drop file and hands over the line) and the caller
// (Debian's telnet client on a pty, or its own socket through a telnet codec
// written apart from the door's, or the door's own stdin and stdout).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "door/door_helpers.h"
#include "harness/telnet_peer.h"
#include "records/values.h"

namespace mvtest {
namespace {

// DOOR32.SYS as a board writes it: comm type, handle, speed, the caller.
std::vector<std::string> door32(const std::string& comm, int handle) {
  return {comm,    std::to_string(handle),
          "38400", "Test BBS",
          "1",     "Ann Caller",
          "Annie", "10",
          "60",    "1",
          "1"};
}

// DOOR.SYS, 52 lines, with line 1 as given.
std::vector<std::string> door_sys(const std::string& com) {
  std::vector<std::string> l(52);
  l[0] = com;
  l[1] = "38400";
  l[9] = "ANN CALLER";
  l[14] = "10";
  l[18] = "60";
  l[19] = "GR";
  return l;
}

std::vector<std::string> dorinfo(const std::string& com) {
  return {"Test BBS", "Test", "Sysop", com, "38400 BAUD,N,8,1", "0", "ANN", "CALLER", "Here",
          "1",        "10",   "60",    "-1"};
}

struct LinesTest : DoorTest {
  // The door on a drop file in the board's directory, with no pty line of
  // the harness's own unless asked for.
  std::unique_ptr<Process> door(const std::string& file, const std::vector<std::string>& lines,
                                const std::string& options = "", bool console = false,
                                bool line = false, std::vector<std::string> wrapper = {}) {
    board->write_lines(file, lines);
    ProcessOptions o = door_options(*board, file + " WORK " + options);
    o.console = console;
    o.line = line;
    o.wrapper = std::move(wrapper);
    if (!o.wrapper.empty()) o.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    return std::make_unique<Process>(o);
  }
  std::string caller_name() { return board->users().at(0).user_name; }
};

TEST_F(LinesTest, DebiansTelnetClientIsAWellServedCaller) {
  Listener board_socket;
  ProcessOptions t;
  t.program = "/usr/bin/telnet";
  t.args = {"127.0.0.1", std::to_string(board_socket.port())};
  t.line = false;
  t.console = true;
  Process telnet(t);
  int handle = board_socket.accept_one();
  ASSERT_GE(handle, 0) << telnet.dump();
  auto d = door("DOOR32.SYS", door32("2", handle));
  close(handle);  // the door holds it now, as after a board's fork

  ASSERT_TRUE(telnet.wait_for_local(prompt_text)) << telnet.dump() << d->dump();
  telnet.type_local("Y");
  ASSERT_TRUE(telnet.wait_for_local("< ENTER >")) << telnet.dump();
  telnet.type_local("\r");
  ASSERT_TRUE(telnet.wait_until([&] {
    return occurrences(telnet.local_raw(), "MORVANTO MENU") == 2;
  })) << telnet.dump();

  // Character mode with the door's echo: typed text shows once, and Enter
  // (CR NUL from this client) is one key.
  telnet.type_local("U");
  ASSERT_TRUE(telnet.wait_for_local("Enter Name Of File: ")) << telnet.dump();
  telnet.type_local("hello.zip");
  ASSERT_TRUE(telnet.wait_for_local("Enter Name Of File: hello.zip")) << telnet.dump();
  telnet.type_local("\r");
  ASSERT_TRUE(telnet.wait_for_local("Line 1: ")) << telnet.dump();
  telnet.type_local("x");
  ASSERT_TRUE(telnet.wait_for_local("Line 1: x")) << telnet.dump();
  EXPECT_EQ(occurrences(telnet.local_raw(), "hello.zip"), 1u) << telnet.dump();
  EXPECT_FALSE(telnet.local().contains("Line 2:")) << telnet.dump();

  // Quitting telnet drops the connection: lost carrier.
  telnet.type_local("\x1d");
  ASSERT_TRUE(telnet.wait_for_local("telnet>")) << telnet.dump();
  telnet.type_local("quit\r");
  EXPECT_EQ(d->wait_exit(), 0) << d->dump();
  EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") +
                                        log_line("   Carrier Lost!") +
                                        log_line("Morvanto Door Closed"));
  EXPECT_EQ(caller_name(), mv::pad_to("Ann Caller", 30));
  EXPECT_TRUE(board->file_records().empty());
}

// Stdin and stdout as a board's Standard I/O gives them (a pty): the caller's
// line, with no sysop screen drawn over it.
TEST_F(LinesTest, StdioLineIsTheCallersAndCarriesNoSysopScreen) {
  struct {
    const char* what;
    const char* file;
    std::vector<std::string> lines;
    const char* options;
  } cases[] = {
      {"DOOR32.SYS handle not open", "DOOR32.SYS", door32("2", -1), ""},
      {"DOOR32.SYS handle 77, not open", "DOOR32.SYS", door32("2", 77), ""},
      {"DOOR.SYS COM0:STDIO", "DOOR.SYS", door_sys("COM0:STDIO"), ""},
      {"DOOR.SYS serial, /STDIO", "DOOR.SYS", door_sys("COM1:"), "/stdio"},
  };
  for (const auto& c : cases) {
    board = Board::standard();
    auto d = door(c.file, c.lines, c.options, true);
    ASSERT_TRUE(d->wait_for_local(prompt_text)) << c.what << d->dump();
    EXPECT_EQ(d->local().row(25), "") << c.what;
    EXPECT_EQ(d->local_raw().find("\x1b[2J"), std::string::npos) << c.what;
    d->type_local("Q");
    EXPECT_EQ(d->wait_exit(), 0) << c.what;
    EXPECT_EQ(log_with_times(*board),
              log_line("Entered Morvanto Door") + log_line("Morvanto Door Closed"))
        << c.what;
    // The end reason and other sysop lines never reach the caller.
    EXPECT_EQ(d->local_raw().find("Carrier"), std::string::npos) << c.what;
  }
}

TEST_F(LinesTest, StdioHangUpIsLostCarrier) {
  auto d = door("DOOR32.SYS", door32("2", -1), "", true);
  ASSERT_TRUE(d->wait_for_local(prompt_text)) << d->dump();
  d->close_console();
  EXPECT_EQ(d->wait_exit(), 0);
  EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") +
                                        log_line("   Carrier Lost!") +
                                        log_line("Morvanto Door Closed"));
}

// DOOR.SYS and DORINFO1.DEF on a serial port (here a pty) and in local mode.
TEST_F(LinesTest, DoorSysAndDorinfoOnAPortAndInLocalMode) {
  struct {
    const char* file;
    std::vector<std::string> lines;
    bool local;
  } cases[] = {
      {"DOOR.SYS", door_sys("COM1:"), false},
      {"DOOR.SYS", door_sys("COM0:"), true},
      {"DORINFO1.DEF", dorinfo("COM1"), false},
      {"dorinfo1.def", dorinfo("COM0"), true},
  };
  for (const auto& c : cases) {
    board = Board::standard();
    auto d = door(c.file, c.lines, "", c.local, !c.local);
    bool shown = c.local ? d->wait_for_local(prompt_text) : d->wait_for(prompt_text);
    ASSERT_TRUE(shown) << c.file << d->dump();
    if (c.local) {
      EXPECT_NE(d->local().row(25).find("Local"), std::string::npos) << c.file;
      d->type_local("Q");
    } else {
      d->type("Q");
    }
    EXPECT_EQ(d->wait_exit(), 0) << c.file;
    EXPECT_EQ(caller_name(), mv::pad_to("Ann Caller", 30)) << c.file;
    EXPECT_EQ(log_with_times(*board),
              log_line("Entered Morvanto Door") + log_line("Morvanto Door Closed"))
        << c.file;
  }
}

// A telnet socket: the opening negotiation, every reply as one write on
// the line, and TCP_NODELAY.
// A name in a drop file that carries a terminal's controls (a title set, a
// screen cleared, CSI as one 8-bit byte) loses them before it is used, in
// every kind of drop file and in the door information file: the record
// stored, and what the caller's screen and the sysop's status line show,
// hold the rest of the name and nothing that a terminal would act on.
TEST_F(LinesTest, ControlBytesInADropFileNameAreDroppedBeforeItIsUsed) {
  const std::string hostile =
      "Eve\x1b]2;HACKED\x07\x1b[2J\x9b"
      "1m\x7f \xa4o";
  // 0x9B (CSI to an 8-bit terminal) is the CP437 cent sign: its plain letter.
  const std::string stored = mv::pad_to("Eve]2;hacked[2jc1m \xa4O", 30);
  std::vector<std::string> d32 = door32("1", -1), dsys = door_sys("COM1:"), dinfo = dorinfo("COM1");
  d32[5] = hostile;
  dsys[9] = hostile;
  dinfo[6] = hostile;
  dinfo[7] = "";
  DoorInfo info_file;
  info_file.name = hostile;
  struct {
    const char* file;
    std::vector<std::string> lines;
  } cases[] = {{"DOOR32.SYS", d32}, {"DOOR.SYS", dsys}, {"DORINFO1.DEF", dinfo}, {"DOOR.INF", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    board = Board::standard();
    std::unique_ptr<Process> d;
    if (c.lines.empty()) {
      write_door_info(*board, info_file);
      d = std::make_unique<Process>(door_options(*board, "DOOR.INF WORK"));
    } else {
      d = door(c.file, c.lines, "", false, true);
    }
    ASSERT_TRUE(d->wait_for(prompt_text)) << d->dump();
    d->type("Y");
    ASSERT_TRUE(d->wait_for("< ENTER >")) << d->dump();
    d->type("\r");
    ASSERT_TRUE(d->wait_until([&] { return occurrences(d->raw(), "MORVANTO MENU") == 2; }))
        << d->dump();
    d->type("Q");
    EXPECT_EQ(d->wait_exit(), 0);
    EXPECT_EQ(caller_name(), stored);
    EXPECT_NE(d->raw().find("Eve]2;hacked[2jc1m \xa4O"), std::string::npos) << d->dump();
    EXPECT_EQ(d->raw().find("\x1b]"), std::string::npos);
    EXPECT_EQ(d->raw().find('\x07'), std::string::npos);
    EXPECT_EQ(d->raw().find('\x9b'), std::string::npos);
  }
}

TEST_F(LinesTest, EachReplyIsOneWriteOnATelnetSocket) {
  TcpPair tcp = tcp_pair();
  std::string trace = *board / "strace.out";
  auto d = door("DOOR32.SYS", door32("2", tcp.board), "", false, false,
                {"strace", "-o", trace, "-e", "trace=write,sendto,sendmsg,writev,setsockopt"});
  close(tcp.board);
  // A terminal that never answers is asked one question, whatever the timing.
  Caller caller(tcp.caller, true, TermKind{false, false});

  ASSERT_TRUE(caller.wait_for(prompt_text)) << d->dump();
  EXPECT_EQ(caller.wire().substr(0, 9), "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03");
  caller.type("Y");
  ASSERT_TRUE(caller.wait_for("< ENTER >")) << d->dump();
  caller.type("\r\n");  // CR LF: one Enter
  ASSERT_TRUE(caller.wait_until([&] { return occurrences(caller.data(), "MORVANTO MENU") == 2; }));
  caller.type("Q");
  ASSERT_TRUE(caller.wait_closed());
  ASSERT_EQ(d->wait_exit(), 0) << d->dump();

  std::ifstream f(trace);
  std::string line;
  int writes = 0;
  bool no_delay = false;
  const std::string fd = "(" + std::to_string(tcp.board) + ",";
  while (std::getline(f, line)) {
    for (const char* call : {"write", "sendto", "sendmsg", "writev"})
      if (line.rfind(call + fd, 0) == 0) ++writes;
    if (line.find("TCP_NODELAY, [1]") != std::string::npos) no_delay = true;
  }
  // The question to the caller's terminal (the telnet opening goes with
  // it), the menu, the statistics, the menu again, and the end's line end.
  EXPECT_EQ(writes, 5);
  EXPECT_TRUE(no_delay);
}

TEST_F(LinesTest, RawSocketCarriesBytesUnchangedAndTelnetCanBeAsked) {
  {
    TcpPair tcp = tcp_pair();
    auto d = door("DOOR32.SYS", door32("2", tcp.board), "/RAW");
    close(tcp.board);
    Caller caller(tcp.caller, false);
    ASSERT_TRUE(caller.wait_for(prompt_text)) << d->dump();
    EXPECT_EQ(caller.wire().find('\xff'), std::string::npos);
    caller.type("Q");
    EXPECT_EQ(d->wait_exit(), 0);
  }
  {
    // A pty line made telnet by the switch.
    auto d = door("DOOR.SYS", door_sys("COM1:"), "/TELNET", false, true);
    ASSERT_TRUE(d->wait_for_raw("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03")) << d->dump();
    d->type("Q");
    EXPECT_EQ(d->wait_exit(), 0);
  }
}

// A caller who hangs up while the door sleeps at its menu (its next guard
// minutes away) wakes it: the visit ends at once as lost carrier, on a raw
// socket and on a telnet one.
TEST_F(LinesTest, ACallerHangingUpOnASocketWakesTheIdleDoor) {
  for (std::string option : {"/RAW", ""}) {
    SCOPED_TRACE(option);
    std::filesystem::remove(*board / "Callers.Tmp");
    TcpPair tcp = tcp_pair();
    auto d = door("DOOR32.SYS", door32("2", tcp.board), option);
    close(tcp.board);
    Caller caller(tcp.caller, option.empty());
    ASSERT_TRUE(caller.wait_for(prompt_text)) << d->dump();
    caller.close();
    EXPECT_EQ(d->wait_exit(), 0) << d->dump();
    EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") +
                                          log_line("   Carrier Lost!") +
                                          log_line("Morvanto Door Closed"));
  }
}

// Whatever a caller's program sends in the way of commands, the door goes on
// answering his keys.
TEST_F(LinesTest, GarbageAndEndlessTelnetCommandsNeverStopTheDoor) {
  TcpPair tcp = tcp_pair();
  auto d = door("DOOR32.SYS", door32("2", tcp.board));
  close(tcp.board);
  Caller caller(tcp.caller, true);
  ASSERT_TRUE(caller.wait_for(prompt_text)) << d->dump();
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += std::string{'\xff', '\xfd', static_cast<char>(i % 250)};
  flood += std::string{'\xff', '\xfa', 24} + std::string(1 << 20, 'Z');  // an SB without end...
  flood += std::string{'\xff', '\xf0'};                                  // ...until here
  caller.type_raw(flood);
  caller.type("Y");
  ASSERT_TRUE(caller.wait_for("< ENTER >", 30s)) << d->dump();
  EXPECT_EQ(occurrences(caller.data(), "Z"), 0u);
  caller.type("\r");
  caller.type("Q");
  EXPECT_EQ(d->wait_exit(30s), 0);
}

// The options of the negotiations in what the door sent, one byte each.
std::string options_negotiated(std::string_view wire) {
  TelnetPeer peer;
  std::string answers;
  peer.decode(wire, answers);
  std::string options;
  for (size_t at = 2; at < peer.commands.size(); at += 3) options += peer.commands[at];
  return options;
}

// A caller who asks for a refused option without end, reading back all the
// door says: the door answers what it can, drops the rest of its answers
// whole rather than growing, and goes on answering his keys.
TEST_F(LinesTest, AFloodOfRefusedRequestsLeavesTheDoorSmall) {
  TcpPair tcp = tcp_pair();
  auto d = door("DOOR32.SYS", door32("2", tcp.board));
  close(tcp.board);
  Caller caller(tcp.caller, true);
  ASSERT_TRUE(caller.wait_for(prompt_text)) << d->dump();
  const long long peak_before = proc_number(d->pid(), "status", "VmHWM:");
  const long long read_before = proc_number(d->pid(), "io", "rchar:");
  ASSERT_GT(peak_before, 0);
  const size_t total = 3 * 8 * 1024 * 1024;  // IAC DO 0x25, 8 Mi times
  std::string back = flood(caller.fd(), "\xff\xfd\x25", total, [&] {
    return proc_number(d->pid(), "io", "rchar:") - read_before >= static_cast<long long>(total);
  });
  ASSERT_GE(proc_number(d->pid(), "io", "rchar:") - read_before, static_cast<long long>(total));
  const long long grown = proc_number(d->pid(), "status", "VmHWM:") - peak_before;
  EXPECT_LT(grown, 8 * 1024) << "KiB";
  // Each answer went whole: nothing but the refusal and the door's own
  // options was ever negotiated.
  const std::string options = options_negotiated(back);
  EXPECT_GT(options.size(), 1000u);
  EXPECT_EQ(options.find_first_not_of(std::string("\x25\x00\x01\x03", 4)), std::string::npos);
  caller.type("Y");
  ASSERT_TRUE(caller.wait_for("< ENTER >", 30s)) << d->dump();
  caller.type("\r");
  caller.type("Q");
  EXPECT_EQ(d->wait_exit(30s), 0);
}

}  // namespace
}  // namespace mvtest
