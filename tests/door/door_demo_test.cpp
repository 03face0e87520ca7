// The bundled demo board works as the README's demo shows it: the colour
// menu, and a help section for every command with every token filled in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "door/door_helpers.h"

namespace mvtest {
namespace {

TEST(DemoDoor, EveryCommandHasHelpWithItsTokensFilledIn) {
  Board board;
  std::filesystem::copy(source_path("demo/board"), board.path(),
                        std::filesystem::copy_options::recursive);
  auto config = board.default_config();
  std::string cfg = board.read_file("Morvanto.Cfg");
  std::vector<std::string> lines;
  for (size_t at = 0; at < cfg.size();) {
    size_t end = cfg.find("\r\n", at);
    lines.push_back(cfg.substr(at, end - at));
    at = end == std::string::npos ? cfg.size() : end + 2;
  }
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

std::string whole_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The README's first command, on the programs of this build: the board it
// makes names the built protocol driver on line 9 (not the door itself), and
// the door runs on it in local mode until Q.
TEST(DemoScript, RunsTheDoorOnABoardThatNamesTheBuiltDriver) {
  TempDir tmp;
  ProcessOptions o;
  o.program = "/bin/bash";
  o.args = {source_path("scripts/demo.sh")};
  o.line = false;
  o.console = true;
  o.env = {{"MORVANTO_DEMO_NO_BUILD", "1"},
           {"MORVANTO_BUILD_DIR", MORVANTO_BUILD_DIR},
           {"TMPDIR", tmp.path()}};
  Process run(o);
  ASSERT_TRUE(run.wait_for_local(prompt_text)) << run.dump();
  run.type_local("Q");
  EXPECT_EQ(run.wait_exit(), 0) << run.dump();

  std::string said = run.local_raw();
  size_t at = said.find("demo board: ");
  ASSERT_NE(at, std::string::npos) << said;
  size_t end = said.find_first_of("\r\n", at);
  std::string dir = said.substr(at + 12, end - at - 12);
  ASSERT_EQ(dir.rfind(tmp.path(), 0), 0u) << dir;
  std::string cfg = whole_file(dir + "/Morvanto.Cfg");
  std::vector<std::string> lines;
  for (size_t from = 0; from < cfg.size();) {
    size_t stop = cfg.find("\r\n", from);
    if (stop == std::string::npos) stop = cfg.size();
    lines.push_back(cfg.substr(from, stop - from));
    from = stop + 2;
  }
  ASSERT_GE(lines.size(), 9u);
  EXPECT_EQ(lines[8], program_path("tools/mvdriver"));
  EXPECT_NE(whole_file(dir + "/Callers.Tmp").find("Morvanto Door Closed"),
            std::string::npos);
}

}  // namespace
}  // namespace mvtest
