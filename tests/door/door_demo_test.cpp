// The bundled demo board works as the README's demo shows it: the colour
// menu, and a help section for every command with every token filled in.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "door/door_helpers.h"
#include "harness/telnet_peer.h"

namespace mvtest {
namespace {

TEST(DemoDoor, EveryCommandHasHelpWithItsTokensFilledIn) {
  Board board;
  std::filesystem::copy(source_path("demo/board"), board.path,
                        std::filesystem::copy_options::recursive);
  auto config = board.default_config();
  std::vector<std::string> lines = crlf_lines(board.read_file("Morvanto.Cfg"));
  lines.resize(12);
  lines[8] = config[8];  // the built protocol driver
  board.write_config(lines);
  std::string door = board.read_file("DOOR.INF");
  ASSERT_NE(door.find("\r\n0\r\n"), std::string::npos);  // local mode for the sysop

  ProcessOptions o = door_options(board, "DOOR.INF WORK");
  o.console = true;
  // The logon time in the file is midnight with a whole day allowed, so that
  // the demo never starts with its time used up.
  Process run(o);
  ASSERT_TRUE(run.wait_for_local("M O R V A N T O")) << run.dump();
  ASSERT_TRUE(run.wait_for_local(prompt_text)) << run.dump();
  for (char key : std::string("UDAV?WXEYQ")) {
    SCOPED_TRACE(key);
    run.type_local("?");
    ASSERT_TRUE(run.wait_for_local("HELP MENU - [")) << run.dump();
    run.type_local(std::string(1, key));
    ASSERT_TRUE(run.wait_until([&] {
      auto [row, col] = run.local().cursor();
      return run.local().row(row) == "< ENTER >";
    })) << run.dump();
    std::string screen = run.local().text();
    EXPECT_EQ(screen.find("Not Available"), std::string::npos) << screen;
    EXPECT_EQ(screen.find('@'), std::string::npos) << screen;
    run.type_local("\r");
    ASSERT_TRUE(run.wait_until([&] {
      auto [row, col] = run.local().cursor();
      return run.local().row(row) + " " == prompt_text;
    })) << run.dump();
  }
  run.type_local("Q");
  EXPECT_EQ(run.wait_exit(), 0) << run.dump();
}

// The board's directory, from the script's "demo board: DIR" line.
std::string board_dir(const Process& run) {
  const std::string& said = run.local_raw();
  size_t at = said.find("demo board: ");
  if (at == std::string::npos) return "";
  size_t end = said.find_first_of("\r\n", at);
  return said.substr(at + 12, end - at - 12);
}

ProcessOptions demo_script(const TempDir& tmp, std::vector<std::string> args) {
  ProcessOptions o;
  o.program = "/bin/bash";
  o.args = {source_path("scripts/demo.sh")};
  o.args.insert(o.args.end(), args.begin(), args.end());
  o.line = false;
  o.console = true;
  o.env = {{"MORVANTO_DEMO_NO_BUILD", "1"},
           {"MORVANTO_BUILD_DIR", MORVANTO_BUILD_DIR},
           {"TMPDIR", tmp.path}};
  return o;
}

// The README's first command, on the programs of this build: the board it
// makes names the built protocol driver on line 9 (not the door itself), and
// the door runs on it in local mode until Q.
TEST(DemoScript, RunsTheDoorOnABoardThatNamesTheBuiltDriver) {
  TempDir tmp;
  Process run(demo_script(tmp, {}));
  ASSERT_TRUE(run.wait_for_local(prompt_text)) << run.dump();
  run.type_local("Q");
  EXPECT_EQ(run.wait_exit(), 0) << run.dump();

  std::string dir = board_dir(run);
  ASSERT_EQ(dir.rfind(tmp.path, 0), 0u) << run.dump();
  std::vector<std::string> lines = crlf_lines(read_file(dir + "/Morvanto.Cfg"));
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[8], program_path("tools/mvdriver"));
  EXPECT_NE(read_file(dir + "/Callers.Tmp").find("Morvanto Door Closed"), std::string::npos);
}

// Debian's telnet client on a pty of its own, a caller of the telnet demo.
std::unique_ptr<Process> telnet_caller(int port) {
  ProcessOptions t;
  t.program = "/usr/bin/telnet";
  t.args = {"127.0.0.1", std::to_string(port)};
  t.line = false;
  t.console = true;
  return std::make_unique<Process>(t);
}

// The board closed the connection and the client has ended.
bool hung_up(Process& caller) {
  return caller.wait_exit(20s) != -1 &&
         caller.err().find("Connection closed by foreign host.") != std::string::npos;
}

bool port_free(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 1) == 0;
  close(fd);
  return ok;
}

// The README's telnet demo: two callers at once through Debian's telnet,
// each asked his name and run by the door on a node of his own; a name that
// could be a command or a path is refused; a node is free again once its
// door has ended; Ctrl+C ends the board with a caller still on it, whose
// door ends its visit and lets go of him, and the port is free again.
TEST(DemoScript, TelnetBoardTakesCallersAtOnceEachOnANodeOfHisOwn) {
  TempDir tmp;
  int port;
  {
    Listener probe;  // a free port, given back for the script
    port = probe.port();
  }
  Process board(demo_script(tmp, {"--telnet", "--port", std::to_string(port)}));
  ASSERT_TRUE(board.wait_for_local("listening on 127.0.0.1 port " + std::to_string(port)))
      << board.dump();
  std::string dir = board_dir(board);
  ASSERT_EQ(dir.rfind(tmp.path, 0), 0u) << board.dump();

  auto john = telnet_caller(port);
  ASSERT_TRUE(john->wait_for_local("Your name (")) << john->dump();
  john->type_local("$(touch owned)\r");
  ASSERT_TRUE(john->wait_for_local("Letters, digits")) << john->dump();
  john->type_local("../../John\r");
  ASSERT_TRUE(john->wait_until([&] {
    return occurrences(john->local().text(), "Letters, digits") == 2;
  })) << john->dump();
  john->type_local("John Smith\r");
  ASSERT_TRUE(john->wait_for_local(prompt_text, 20s)) << john->dump();

  auto mary = telnet_caller(port);
  ASSERT_TRUE(mary->wait_for_local("Your name (")) << mary->dump();
  mary->type_local("Mary Jones\r");
  ASSERT_TRUE(mary->wait_for_local(prompt_text, 20s)) << mary->dump();

  for (auto [node, name] : {std::pair{"1", "John Smith"}, std::pair{"2", "Mary Jones"}}) {
    SCOPED_TRACE(node);
    std::vector<std::string> drop = crlf_lines(read_file(dir + "/nodes/" + node + "/DOOR32.SYS"));
    ASSERT_EQ(drop.size(), 11u);
    EXPECT_EQ(drop[0], "2");  // telnet
    EXPECT_EQ(drop[5], name);
    EXPECT_EQ(drop[10], node);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/owned"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/nodes/owned"));

  for (Process* caller : {john.get(), mary.get()}) {
    caller->type_local("Q");
    EXPECT_TRUE(hung_up(*caller)) << caller->dump();
  }
  for (const char* node : {"1", "2"}) {
    std::string log = read_file(dir + "/nodes/" + node + "/Callers.Tmp");
    EXPECT_EQ(occurrences(log, "Morvanto Door Closed"), 1u) << node << ": " << log;
  }

  // Node 1 is free again; its next caller is still in the door at Ctrl+C.
  auto bob = telnet_caller(port);
  ASSERT_TRUE(bob->wait_for_local("Your name (")) << bob->dump();
  bob->type_local("Bob Brown\r");
  ASSERT_TRUE(bob->wait_for_local(prompt_text, 20s)) << bob->dump();
  EXPECT_EQ(crlf_lines(read_file(dir + "/nodes/1/DOOR32.SYS")).at(5), "Bob Brown");
  board.type_local("\x03");
  EXPECT_EQ(board.wait_exit(20s), 0) << board.dump();
  EXPECT_TRUE(board.local().contains("the telnet board is stopped")) << board.dump();
  EXPECT_TRUE(hung_up(*bob)) << bob->dump();
  EXPECT_EQ(occurrences(read_file(dir + "/nodes/1/Callers.Tmp"), "Morvanto Door Closed"), 2u);
  EXPECT_TRUE(port_free(port));
}

// A terminal program that negotiates at once (BINARY's option byte is NUL)
// and sends its terminal type before the name is asked: none of it becomes
// part of the name.
TEST(DemoScript, TelnetBoardReadsTheNameBetweenTheClientsNegotiation) {
  TempDir tmp;
  int port;
  {
    Listener probe;
    port = probe.port();
  }
  Process board(demo_script(tmp, {"--telnet", "--port", std::to_string(port)}));
  ASSERT_TRUE(board.wait_for_local("listening on 127.0.0.1 port " + std::to_string(port)))
      << board.dump();
  std::string dir = board_dir(board);

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  Caller mary(fd, true);
  const std::string iac = "\xff";
  mary.type_raw(iac + "\xfd" + std::string(1, '\0') + iac + "\xfb" + std::string(1, '\0') + iac +
                "\xfb\x18" + iac + "\xfa\x18" + std::string(1, '\0') + "ANSI" + iac + "\xf0");
  ASSERT_TRUE(mary.wait_for("Your name (")) << mary.data();
  mary.type_raw("Mary" + iac + "\xf1 Jones\r\n");  // a NOP inside the name
  ASSERT_TRUE(mary.wait_for(prompt_text, 20s)) << mary.data();
  EXPECT_EQ(crlf_lines(read_file(dir + "/nodes/1/DOOR32.SYS")).at(5), "Mary Jones");
  mary.type("Q");
  EXPECT_TRUE(mary.wait_closed(20s));
  board.type_local("\x03");
  EXPECT_EQ(board.wait_exit(20s), 0) << board.dump();
}

// A connection to the demo board on 127.0.0.1.
int connect_to(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The connections waiting to be taken on the port's listening socket (its
// accept queue, the receive queue /proc/net/tcp shows for it); -1 when
// there is no such socket.
long waiting_connections(int port) {
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  char hex_port[8];
  std::snprintf(hex_port, sizeof hex_port, ":%04X", port);
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == hex_port)
      return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return -1;
}

// The telnet board takes 32 callers at once: a 33rd waits in the listen
// queue with nothing running for it until one of them ends. A caller who
// gives no name in time (shortened here from its minute) is hung up on,
// however slowly his bytes come, and a node is held only once a name is
// taken.
TEST(DemoScript, TelnetBoardTakes32CallersAtOnceAndHangsUpOnANameThatDoesNotCome) {
  TempDir tmp;
  int port;
  {
    Listener probe;
    port = probe.port();
  }
  ProcessOptions o = demo_script(tmp, {"--telnet", "--port", std::to_string(port)});
  o.env.push_back({"MORVANTO_DEMO_NAME_MS", "6000"});
  Process board(o);
  ASSERT_TRUE(board.wait_for_local("listening on 127.0.0.1 port " + std::to_string(port)))
      << board.dump();
  std::string dir = board_dir(board);

  std::vector<std::unique_ptr<Caller>> silent;
  for (int i = 0; i < 32; ++i) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0);
    silent.push_back(std::make_unique<Caller>(fd, false));
    ASSERT_TRUE(silent.back()->wait_for("Your name (")) << i;
  }
  int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  Caller last(fd, false);
  ASSERT_TRUE(last.wait_until([&] { return waiting_connections(port) == 1; }))
      << waiting_connections(port);
  EXPECT_EQ(last.data(), "");
  EXPECT_FALSE(std::filesystem::exists(dir + "/nodes/1"));

  // None gave a name: all are hung up on, and the one that waited is taken.
  for (auto& caller : silent) EXPECT_TRUE(caller->wait_closed(20s));
  EXPECT_TRUE(last.wait_for("Your name (", 20s)) << last.data();
  // Bytes that keep coming make no name and hold nothing past the time.
  bool closed = false;
  for (int sent = 0; !closed && sent < 1000; ++sent) {
    last.type_raw("x");
    closed = last.wait_closed(50ms);
  }
  EXPECT_TRUE(closed);
  EXPECT_NE(last.data().find("Goodbye."), std::string::npos) << last.data();
  EXPECT_FALSE(std::filesystem::exists(dir + "/nodes/1"));
  board.type_local("\x03");
  EXPECT_EQ(board.wait_exit(20s), 0) << board.dump();
  EXPECT_TRUE(port_free(port));
}

// With --watch the sysop sees node 1 in the script's own terminal: the
// caller's menu on his screen, his keys taken there, and the terminal given
// back when the door ends, so that Ctrl+C stops the board again.
TEST(DemoScript, TelnetBoardShowsNodeOneOnTheSysopsTerminal) {
  TempDir tmp;
  int port;
  {
    Listener probe;
    port = probe.port();
  }
  Process board(demo_script(tmp, {"--telnet", "--port", std::to_string(port), "--watch"}));
  ASSERT_TRUE(board.wait_for_local("listening on 127.0.0.1 port " + std::to_string(port)))
      << board.dump();
  std::string dir = board_dir(board);

  auto john = telnet_caller(port);
  ASSERT_TRUE(john->wait_for_local("Your name (")) << john->dump();
  john->type_local("John Smith\r");
  ASSERT_TRUE(john->wait_for_local(prompt_text, 20s)) << john->dump();
  ASSERT_TRUE(board.wait_for_local(prompt_text, 20s)) << board.dump();
  EXPECT_TRUE(board.local().contains("John Smith")) << board.dump();

  board.type_local("Q");  // the sysop's key ends the caller's visit
  EXPECT_TRUE(hung_up(*john)) << john->dump();
  ASSERT_TRUE(board.wait_until(
      [&] {
        return occurrences(read_file(dir + "/nodes/1/Callers.Tmp"), "Morvanto Door Closed") == 1;
      },
      20s))
      << board.dump();
  board.type_local("\x03");
  EXPECT_EQ(board.wait_exit(20s), 0) << board.dump();
  EXPECT_TRUE(port_free(port));
}

// Debian's telnet in a UTF-8 terminal (the harness's console answers as one
// does), a caller of the telnet demo with no option given: the menu's frame
// is drawn as the lines it is, the sysop watching node 1 sees the charset in
// the status line, and the node's log says how the door knew.
TEST(DemoScript, DebiansTelnetInAUtf8TerminalShowsTheFrame) {
  TempDir tmp;
  int port;
  {
    Listener probe;
    port = probe.port();
  }
  Process board(demo_script(tmp, {"--telnet", "--port", std::to_string(port), "--watch"}));
  ASSERT_TRUE(board.wait_for_local("listening on 127.0.0.1 port " + std::to_string(port)))
      << board.dump();
  std::string dir = board_dir(board);

  auto mary = telnet_caller(port);
  ASSERT_TRUE(mary->wait_for_local("Your name (")) << mary->dump();
  mary->type_local("Mary Jones\r");
  ASSERT_TRUE(mary->wait_for_local(prompt_text, 20s)) << mary->dump();
  const Screen& screen = mary->local();
  EXPECT_TRUE(screen.contains("╔══════════") && screen.contains("╚══════════")) << screen.text();
  EXPECT_TRUE(screen.contains("║                    M O R V A N T O")) << screen.text();
  ASSERT_TRUE(board.wait_until([&] {
    return board.local().row(25).find("UTF-8") != std::string::npos;
  })) << board.dump();

  mary->type_local("Q");
  EXPECT_TRUE(hung_up(*mary)) << mary->dump();
  EXPECT_NE(read_file(dir + "/nodes/1/door.log")
                .find("node 1: the caller's terminal is UTF-8 (cursor probe), 80x25 (NAWS)"),
            std::string::npos)
      << read_file(dir + "/nodes/1/door.log");
  board.type_local("\x03");
  EXPECT_EQ(board.wait_exit(20s), 0) << board.dump();
}

}  // namespace
}  // namespace mvtest
