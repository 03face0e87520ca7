// The harness itself, on small shell programs: the line, the console, the
// captured output, carrier loss and exit codes.
#include "harness/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace mvtest {
namespace {

// Only program and arguments are set; a test that needs another working directory or a console
// changes the returned options before it starts the Process.
ProcessOptions shell(const std::string& script) {
  ProcessOptions o;
  o.program = "/bin/sh";
  o.args = {"-c", script};
  return o;
}

TEST(Harness, LineShowsCp437GlyphsAndColoursAndTakesTypedText) {
  TempDir dir;
  // Raw mode without echo comes first, so the line neither alters the bytes nor sends typed text
  // back. The glyphs follow it, so seeing them also means the line is ready for typing.
  ProcessOptions o = shell(
      "stty raw -echo < \"$MORVANTO_COM1\"; printf '\\263 A\\033[1;36mB\\033[0m' > "
      "\"$MORVANTO_COM1\"; "
      "head -c 5 < \"$MORVANTO_COM1\" > got.txt");
  o.cwd = dir.path;
  Process run(o);
  ASSERT_TRUE(run.wait_for("│ AB")) << run.dump();
  EXPECT_EQ(run.raw(), "\xb3 A\x1b[1;36mB\x1b[0m");
  EXPECT_EQ(run.screen().fg(1, 3), 7);
  // Bold cyan (1;36) is 11 in PC colour order: cyan 3 plus 8 for bright.
  EXPECT_EQ(run.screen().fg(1, 4), 11);
  EXPECT_EQ(run.screen().bg(1, 4), 0);
  EXPECT_EQ(run.screen().cursor(), std::make_pair(1, 5));
  // Exactly the five bytes head -c 5 waits for, so no Enter is needed to end the script.
  run.type("hello");
  EXPECT_EQ(run.wait_exit(), 0) << run.dump();
  std::ifstream f(dir / "got.txt");
  std::string got;
  std::getline(f, got);
  EXPECT_EQ(got, "hello");
}

TEST(Harness, ConsoleIsTheControllingTerminal) {
  // The sleep keeps the shell alive after its answer, so that only the hangup can end it before
  // the 30 seconds are up.
  ProcessOptions o = shell("printf 'ready\\n'; read y; echo \"got $y\"; sleep 30");
  o.line = false;
  o.console = true;
  Process run(o);
  ASSERT_TRUE(run.wait_for_local("ready")) << run.dump();
  run.type_local("abc\r");
  ASSERT_TRUE(run.wait_for_local("got abc")) << run.dump();
  // The sysop's terminal going away hangs the program up.
  run.close_console();
  EXPECT_EQ(run.wait_exit(), 128 + SIGHUP);
}

TEST(Harness, CapturesStandardOutputAndExitCode) {
  Process run(shell("echo hello; echo oops >&2; exit 3"));
  EXPECT_EQ(run.wait_exit(), 3);
  EXPECT_EQ(run.out(), "hello\n");
  EXPECT_EQ(run.err(), "oops\n");
  EXPECT_FALSE(run.wait_for("never", 1s));
}

TEST(Harness, ClosingTheLineIsSeenByTheProgram) {
  // The ignored HUP is inherited by cat, so both outlive the hangup: cat's read ends and the shell
  // goes on to print "gone".
  Process run(
      shell("trap '' HUP; stty raw -echo < \"$MORVANTO_COM1\"; echo up; cat < \"$MORVANTO_COM1\" > "
            "/dev/null; echo gone"));
  ASSERT_TRUE(run.wait_for_local("up")) << run.dump();
  run.close_line();
  EXPECT_EQ(run.wait_exit(), 0) << run.dump();
  EXPECT_EQ(run.out(), "up\ngone\n");
}

TEST(Harness, BoardWritesAndReadsRecords) {
  Board board;
  mv::UserRecord u = mv::new_user_record("Sysop");
  // A negative count shows that the sign survives the trip through the file.
  u.active_files = -1;
  board.write_users({u, mv::new_user_record("Joe")});
  auto users = board.users();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].active_files, -1);
  EXPECT_EQ(users[1].user_name, mv::new_user_record("Joe").user_name);
  DoorInfo info;
  info.speed = "0";
  write_door_info(board, info);
  std::string door = board.read_file("DOOR.INF");
  EXPECT_NE(door.find("\r\n0\r\n1\r\n"), std::string::npos);
  EXPECT_EQ(std::count(door.begin(), door.end(), '\n'), 41);
}

// A test's files go with its scope, wherever it left the current directory,
// and a fixture that cannot be written stops the test instead of passing
// unnoticed.
TEST(Harness, TemporaryFilesGoWithTheirScopeAndAFailedWriteThrows) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::string kept;
  {
    TempDir dir;
    kept = dir.path;
    // Declared after dir and so destroyed before it: the old directory is current again when the
    // temporary one is removed.
    CurrentDir inside(dir.path);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path));
    // The length is given because the literal alone would stop at its NUL and leave just "a".
    const std::string bytes("a\0b\r\n", 5);
    write_file("NEW/SUB/A.TXT", bytes);  // relative, its directories made
    EXPECT_EQ(read_file(dir / "NEW/SUB/A.TXT"), bytes);
    // A missing file reads as empty, so this result alone does not prove that a file exists.
    EXPECT_EQ(read_file(dir / "MISSING"), "");
    EXPECT_THROW(write_file(dir / "NEW", "over a directory"), std::exception);
    EXPECT_THROW(write_file(dir / "NEW/SUB/A.TXT/B", "below a file"), std::exception);
  }
  EXPECT_EQ(std::filesystem::current_path(), before);
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
}  // namespace mvtest
