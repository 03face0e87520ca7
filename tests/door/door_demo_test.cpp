// The bundled demo board works as the README's demo shows it: the colour
// menu, and a help section for every command with every token filled in.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace mvtest
