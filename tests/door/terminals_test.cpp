// The caller's terminal end to end: the door on a telnet socket handed over
// in DOOR32.SYS, the caller a libvterm screen that answers the door's
// questions as a UTF-8 terminal, as a CP437 terminal, or not at all; what
// the board says overrides what the line answers; what a UTF-8 caller types
// is stored as CP437 and a ZModem upload on his line stays byte for byte;
// the sysop's console follows the size of its own terminal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "door/door_helpers.h"
#include "door/session/terminal.h"
#include "exchange/file_records.h"
#include "exchange/lrzsz_peer.h"
#include "harness/telnet_peer.h"
#include "records/values.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The demo board's colour menu: a frame of double lines in CP437.
std::string colour_menu() {
  return read_file(source_path("demo/board/Morvanto.Clr"));
}
std::string first_line(const std::string& text) {
  return text.substr(0, text.find("\r\n"));
}

// A waiting file whose description holds letters CP437 has and ASCII has not.
const std::string description_cp437 =
    "Gr\x81\xe1"
    "e aus K\x94ln";
const std::string description_shown = "Grüße aus Köln";
const std::string frame_shown = "╔══════";

struct TerminalsTest : DoorTest {
  std::unique_ptr<Process> door;
  std::unique_ptr<Caller> caller;

  void SetUp() override {
    board->write_file("Morvanto.Clr", colour_menu());
    board->write_file("Morvanto.Bbs", read_file(source_path("demo/board/Morvanto.Bbs")));
  }
  void waiting_file() {
    mv::FileRecord r = file_record("Mary Jones", "Ann Caller", "GRUSS.TXT");
    r.description_line1 = mv::pad_to(description_cp437, 40);
    board->write_file_records({r});
  }
  // The door on a telnet socket for Ann Caller, DOOR32.SYS line 10 the
  // emulation; peer sets up the caller's telnet program before it reads.
  void call(TermKind term, const std::string& options = "", const std::string& emulation = "1",
            const std::function<void(TelnetPeer&)>& peer = {}) {
    TcpPair tcp = tcp_pair();
    board->write_lines("DOOR32.SYS", {"2", std::to_string(tcp.board), "38400", "Test BBS", "1",
                                      "Ann Caller", "", "10", "60", emulation, "1"});
    ProcessOptions o = door_options(*board, "DOOR32.SYS WORK " + options);
    o.line = false;
    door = std::make_unique<Process>(o);
    close(tcp.board);
    caller = std::make_unique<Caller>(tcp.caller, true, term);
    if (peer) peer(caller->peer());
  }
  // Shows the waiting list, then leaves; the door's log line about the
  // caller's terminal.
  std::string waiting_list_and_quit() {
    caller->type("W");
    EXPECT_TRUE(caller->wait_for("< ENTER >")) << caller->screen().text() << door->dump();
    caller->type("\r");
    caller->type("Q");
    EXPECT_TRUE(caller->wait_closed());
    EXPECT_EQ(door->wait_exit(), 0) << door->dump();
    const std::string& err = door->err();
    size_t at = err.find("node 1: the caller's terminal is ");
    return at == std::string::npos ? "" : err.substr(at + 33, err.find('\n', at) - at - 33);
  }
};

TEST_F(TerminalsTest, EachTerminalSeesTheFrameAndTheAccentsAsItsOwn) {
  struct {
    const char* what;
    TermKind term;
    std::string found;
  } cases[] = {
      {"a UTF-8 terminal", {true, true}, "UTF-8 (cursor probe), size not known"},
      {"a CP437 terminal", {false, true}, "CP437 (cursor probe), size not known"},
      {"a terminal that never answers", {false, false}, "CP437 (default), size not known"},
  };
  const std::string top = first_line(colour_menu());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    waiting_file();
    call(c.term);
    ASSERT_TRUE(caller->wait_for(prompt_text)) << caller->screen().text() << door->dump();
    Screen& screen = caller->screen();
    EXPECT_TRUE(screen.contains(frame_shown)) << screen.text();
    EXPECT_TRUE(screen.contains("M O R V A N T O")) << screen.text();
    // The menu file byte for byte on a CP437 line, each character as UTF-8 on the other.
    const std::string want = c.term.utf8 ? cp437_to_utf8(top) : top;
    EXPECT_NE(caller->data().find(want), std::string::npos);
    // The probe put the cursor back and blanked its character: the first
    // row, above the menu's two blank lines, is as empty as before.
    EXPECT_EQ(screen.row(1), "");
    std::string found = waiting_list_and_quit();
    EXPECT_TRUE(screen.contains("Mary Jones") && screen.contains(description_shown))
        << screen.text();
    EXPECT_EQ(found, c.found) << door->dump();
  }
}

// A terminal that never answers costs the caller at most a second; the
// bound asserted is three, so that a loaded machine cannot fail it.
TEST_F(TerminalsTest, ASilentTerminalWaitsAtMostASecond) {
  call({false, false});
  ASSERT_TRUE(caller->wait_until([&] {
    return caller->data().find("\x1b[6n") != std::string::npos;
  })) << door->dump();
  const auto asked = Clock::now();
  ASSERT_TRUE(caller->wait_for(prompt_text)) << door->dump();
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(3));
  caller->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
}

// What the board says is taken before anything the line answers, and then
// nothing is asked: each case's terminal would answer otherwise.
TEST_F(TerminalsTest, TheBoardsWordComesFirst) {
  struct {
    const char* what;
    std::string options, emulation, ini;
    TermKind term;
    std::string found;
  } cases[] = {
      {"/UTF8 for a CP437 terminal", "/UTF8", "1", "", {false, true}, "UTF-8 (switch)"},
      {"terminal.ini for a CP437 terminal",
       "",
       "1",
       "[terminal]\r\nchars=UTF-8\r\ncols=100\r\nrows=40",
       {false, true},
       "UTF-8 (terminal.ini), 100x40 (terminal.ini)"},
      {"the switch before terminal.ini",
       "/cp437",
       "1",
       "chars=UTF-8",
       {true, true},
       "CP437 (switch)"},
      {"DOOR32.SYS emulation 0", "", "0", "", {true, true}, "ASCII (drop file)"},
      {"/ASCII for an ANSI caller", "/ASCII", "1", "", {true, true}, "ASCII (switch)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(*board / "terminal.ini");
    if (!c.ini.empty()) board->write_file("terminal.ini", c.ini);
    waiting_file();
    call(c.term, c.options, c.emulation);
    ASSERT_TRUE(caller->wait_for(prompt_text)) << caller->screen().text() << door->dump();
    std::string found = waiting_list_and_quit();
    EXPECT_EQ(found.substr(0, c.found.size()), c.found) << door->dump();
    const std::string& data = caller->data();
    EXPECT_EQ(data.find("\x1b[6n"), std::string::npos);
    if (c.found.starts_with("UTF-8")) {
      EXPECT_NE(data.find(cp437_to_utf8(first_line(colour_menu()))), std::string::npos);
    } else if (c.found.starts_with("ASCII")) {
      // Nothing above 127, the frame in + - |, the letters plain.
      EXPECT_EQ(std::count_if(data.begin(), data.end(), [](char ch) { return ch & 0x80; }), 0);
      EXPECT_TRUE(caller->screen().contains("Gruse aus Koln")) << caller->screen().text();
      EXPECT_TRUE(caller->screen().contains("+------")) << caller->screen().text();
      // An ANSI caller gets the colour menu, its frame folded; emulation 0
      // the plain menu, which is ASCII already.
      EXPECT_EQ(data.find("\x1b[0;1;36;40m+---") != std::string::npos, c.emulation == "1");
    } else {
      EXPECT_NE(data.find(first_line(colour_menu())), std::string::npos);
    }
  }
}

// A terminal.ini that cannot be read (the read fails, here by injection) is
// told: its reason in the log, the file named on the local console at the
// end; the line decides instead.
TEST_F(TerminalsTest, AnUnreadableTerminalIniIsToldAndTheLineDecides) {
  board->write_file("terminal.ini", "chars=UTF-8\r\n");
  TcpPair tcp = tcp_pair();
  board->write_lines("DOOR32.SYS", {"2", std::to_string(tcp.board), "38400", "Test BBS", "1",
                                    "Ann Caller", "", "10", "60", "1", "1"});
  ProcessOptions o = door_options(*board, "DOOR32.SYS WORK");
  o.line = false;
  o.wrapper = {"strace",
               "-f",
               "-qq",
               "-o",
               "/dev/null",
               "-P",
               *board / "terminal.ini",
               "-e",
               "trace=read",
               "-e",
               "inject=read:error=EIO"};
  o.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
  door = std::make_unique<Process>(o);
  close(tcp.board);
  caller = std::make_unique<Caller>(tcp.caller, true, TermKind{false, true});
  ASSERT_TRUE(caller->wait_for(prompt_text, 20s)) << door->dump();
  EXPECT_EQ(waiting_list_and_quit(), "CP437 (cursor probe), size not known");
  EXPECT_NE(door->err().find("can't read " + *board / "terminal.ini" + ": Input/output error"),
            std::string::npos)
      << door->err();
  EXPECT_NE(door->out().find("   Error! - Can't Read terminal.ini!"), std::string::npos)
      << door->dump();
}

// The caller's telnet program offers CHARSET: its answer wins over the
// probe's, and NAWS gives the size.
TEST_F(TerminalsTest, TelnetCharsetAndWindowSize) {
  struct {
    const char* what;
    std::string charset;
    TermKind term;
    std::string found;
  } cases[] = {
      {"UTF-8 by CHARSET on a terminal that never answers",
       "UTF-8",
       {true, false},
       "UTF-8 (telnet CHARSET), 132x50 (NAWS)"},
      {"IBM437 by CHARSET though the terminal answers as UTF-8",
       "IBM437",
       {false, true},
       "CP437 (telnet CHARSET), 132x50 (NAWS)"},
      {"a name the door does not know: the probe decides",
       "KOI8-R",
       {true, true},
       "UTF-8 (cursor probe), 132x50 (NAWS)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // NAWS comes before terminal.ini's size.
    board->write_file("terminal.ini", "cols=90\r\nrows=30\r\n");
    waiting_file();
    call(c.term, "", "1", [&](TelnetPeer& p) {
      p.charset = c.charset;
      p.naws_cols = 132;
      p.naws_rows = 50;
    });
    ASSERT_TRUE(caller->wait_for(prompt_text)) << caller->screen().text() << door->dump();
    EXPECT_TRUE(caller->screen().contains(frame_shown)) << caller->screen().text();
    EXPECT_EQ(waiting_list_and_quit(), c.found) << door->dump();
    EXPECT_TRUE(caller->screen().contains(description_shown)) << caller->screen().text();
    EXPECT_EQ(caller->peer().charset_requests, ";UTF-8;IBM437;CP437;US-ASCII\n");
  }
}

// Typed on a UTF-8 terminal, "Grüße aus Köln" is stored in CP437, and the
// ZModem upload after it arrives byte for byte: the line is the driver's, as
// it is, and nothing of the decoding touches it.
TEST_F(TerminalsTest, AUtf8CallersTextIsStoredAsCp437AndHisUploadByteForByte) {
  fs::create_directories(*board / "WORK");
  board->write_users({mv::new_user_record("Sysop"), mv::new_user_record("Mary Jones")});
  // The bytes a line trips on, the probe itself and UTF-8 that is no text.
  std::string bytes = test_bytes(200000, 11);
  bytes += std::string(mv::terminal_probe_character) + "\xc3\xbc\xe2\x95\x90\xc3";
  bytes += test_bytes(100000, 12);
  board->write_file("orig.bin", bytes);

  TcpPair tcp = tcp_pair();
  board->write_lines("DOOR32.SYS", {"2", std::to_string(tcp.board), "38400", "Test BBS", "1",
                                    "Sysop", "", "10", "60", "1", "1"});
  ProcessOptions o = door_options(*board, "DOOR32.SYS WORK");
  o.line = false;
  door = std::make_unique<Process>(o);
  close(tcp.board);
  TelnetRelay relay(tcp.caller);
  caller = std::make_unique<Caller>(dup(relay.plain_fd()), false, TermKind{true, true});
  ASSERT_TRUE(caller->wait_for(prompt_text)) << door->dump();
  auto answer = [&](std::string_view question, std::string_view keys) {
    ASSERT_TRUE(caller->wait_for(question)) << caller->screen().text() << door->dump();
    caller->type(keys);
  };
  caller->type("U");
  answer("Enter Name Of File: ", "a.bin\r");
  answer("Line 1: ", "Grüße aus Köln\r");
  answer("Line 2: ", "\r");
  EXPECT_TRUE(caller->screen().contains("Line 1: Grüße aus Köln")) << caller->screen().text();
  answer("[ 1 ] User Name: ", "mary jones\r");
  answer("[ 2 ] User Name: ", "\r");
  answer("PROTOCOL CHOICE - [1 2 3 4 Q]? ", "4");
  const std::string start = "Start Your Upload!";
  ASSERT_TRUE(caller->wait_for(start)) << door->dump();
  const std::string& data = caller->data();
  std::string after = data.substr(data.rfind(start) + start.size());
  std::string from_line;
  EXPECT_EQ(mv::test::run_lrzsz_peer(relay.plain_fd(), {"/usr/bin/sz", "-q", *board / "orig.bin"},
                                     "", 120000, after, &from_line),
            0);
  caller->seen(mv::test::door_text_after_transfer(from_line));
  ASSERT_TRUE(caller->wait_for("File Successfully Transferred!", 60s)) << door->dump();
  EXPECT_TRUE(board->read_file("STORE/1.MVN") == bytes);
  ASSERT_EQ(board->file_records().size(), 1u);
  // In CP437, and proper-cased as every description is.
  EXPECT_EQ(trimmed(board->file_records()[0].description_line1),
            "Gr\x81\xe1"
            "e Aus K\x94ln");
  ASSERT_TRUE(caller->wait_for(prompt_text)) << door->dump();
  caller->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
  EXPECT_NE(door->err().find("is UTF-8 (cursor probe)"), std::string::npos) << door->err();
}

// The sysop's console on terminals of other sizes: the status line stays
// on the terminal's last row, and a resize redraws everything for the new
// size.
TEST_F(TerminalsTest, TheSysopsConsoleKeepsTheStatusLineOnItsTerminal) {
  info.speed = "0";  // the sysop at the console: no line
  DoorInfo d = info;
  d.logon_time = std::to_string(seconds_now() - 20);
  write_door_info(*board, d);
  ProcessOptions o = door_options(*board, tail);
  o.console = true;
  o.console_rows = 24;
  Process run(o);
  Screen& local = run.local();
  ASSERT_TRUE(run.wait_for_local(prompt_text)) << run.dump();
  EXPECT_NE(local.row(24).find("ALT+F2"), std::string::npos) << local.text();
  EXPECT_EQ(local.row(23) + " ", prompt_text) << local.text();
  struct {
    int rows, cols;
    std::string status_has;
  } sizes[] = {{25, 80, "ALT+F2"}, {20, 60, "ALT+C"}, {30, 100, "ALT+F2"}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.rows << "x" << s.cols);
    run.resize_console(s.rows, s.cols);
    const int status_row = std::min(s.rows, 25);
    ASSERT_TRUE(run.wait_until([&] {
      return local.row(status_row).find(s.status_has) != std::string::npos &&
             local.row(status_row - 1) + " " == std::string(prompt_text).substr(0, s.cols);
    })) << local.text();
  }
  run.type_local("Q");
  EXPECT_EQ(run.wait_exit(), 0) << run.dump();
}

}  // namespace
}  // namespace mvtest
