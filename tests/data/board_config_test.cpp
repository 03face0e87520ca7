// Morvanto.Cfg read from a board directory: the values each line gives, the
// errors of a file that is not there or not a file, and the checks as a
// list that names every one a configuration fails.
#include "data/board_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "harness/harness.h"

namespace mvtest {
namespace {

void write_config(const TempDir& dir, const std::string& bytes) {
  std::ofstream(dir / "Morvanto.Cfg", std::ios::binary) << bytes;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

TEST(BoardConfig, EachLineGivesItsValue) {
  TempDir dir;
  write_config(dir, crlf({"Test BBS", "Jim Sysop", " 5", "100", "3", "50", "STORE\\", "30",
                          "/bin/sh", "RTS", "USERS.LST", "not used", "/usr/bin/mv-notice"}));
  mv::Result<mv::BoardConfig> c = mv::read_board_config(dir.path);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->bbs_name, "Test BBS");
  EXPECT_EQ(c->sysop_name, "Jim Sysop");
  EXPECT_EQ(c->max_active_files, 5);
  EXPECT_EQ(c->max_bytes, 100 * 1024);
  EXPECT_EQ(c->max_users, 3);
  EXPECT_EQ(c->sysop_level, 50);
  EXPECT_EQ(c->storage_dir, "STORE\\");
  EXPECT_EQ(c->max_days, 30);
  EXPECT_EQ(c->driver_path, "/bin/sh");
  EXPECT_TRUE(c->rts_flow);
  EXPECT_EQ(c->user_list_path, "USERS.LST");
  EXPECT_EQ(c->notice_command, "/usr/bin/mv-notice");  // the optional thirteenth line
  EXPECT_TRUE(mv::config_problems(*c).empty());
}

// The conversions the door and MVEvent have always made: the number a line
// begins with, wrapping like its field; exact words; missing lines empty.
TEST(BoardConfig, ValuesConvertAsTheFieldsTakeThem) {
  TempDir dir;
  write_config(dir, "A\nB\n70000\n3000000\n-2 or so\nx\nS\n40000\nD\nrts\n");
  mv::Result<mv::BoardConfig> c = mv::read_board_config(dir.path);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->sysop_name, "B");                  // LF line ends are taken too
  EXPECT_EQ(c->max_active_files, 70000 - 65536);  // 16 bits
  EXPECT_EQ(c->max_bytes, static_cast<int32_t>(3000000u * 1024u));
  EXPECT_EQ(c->max_users, -2);
  EXPECT_EQ(c->sysop_level, 0);  // no digits
  EXPECT_EQ(c->max_days, 40000 - 65536);
  EXPECT_FALSE(c->rts_flow);         // only "RTS" exactly
  EXPECT_EQ(c->user_list_path, "");  // line 11 is missing
  EXPECT_EQ(c->notice_command, "");  // and so is 13, as in every file of twelve lines

  write_config(dir, "");
  c = mv::read_board_config(dir.path);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->bbs_name, "");
  EXPECT_EQ(c->max_days, 0);
}

TEST(BoardConfig, AFileThatCannotBeReadIsAnErrorNamingIt) {
  TempDir dir;
  mv::Result<mv::BoardConfig> missing = mv::read_board_config(dir.path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().step, mv::DataError::Step::open);
  EXPECT_EQ(missing.error().file, "Morvanto.Cfg");
  EXPECT_EQ(missing.error().path, dir / "Morvanto.Cfg");
  EXPECT_EQ(missing.error().error, ENOENT);

  ASSERT_EQ(mkdir((dir / "Morvanto.Cfg").c_str(), 0755), 0);  // a directory is no file
  mv::Result<mv::BoardConfig> directory = mv::read_board_config(dir.path);
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().step, mv::DataError::Step::open);
}

TEST(BoardConfig, TheNameIsFoundInTheBoardDirectoryWithoutRegardToCase) {
  TempDir dir;
  std::ofstream(dir / "MORVANTO.CFG", std::ios::binary) << "Upper\r\n";
  mv::Result<mv::BoardConfig> c = mv::read_board_config(dir.path);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->bbs_name, "Upper");
}

TEST(BoardConfig, ProblemsListEveryFailedCheckInLineOrder) {
  using mv::ConfigCheck;
  TempDir dir;
  std::ofstream(dir / "driver", std::ios::binary) << "#!/bin/sh\n";
  ASSERT_EQ(mkdir((dir / "a directory").c_str(), 0755), 0);
  struct Case {
    const char* what;
    int16_t max_days;
    std::string driver;
    std::vector<ConfigCheck> failed;
  } cases[] = {
      {"both fine", 1, dir / "driver", {}},
      {"no days", 0, dir / "driver", {ConfigCheck::max_days_below_one}},
      {"negative days", -5, dir / "driver", {ConfigCheck::max_days_below_one}},
      {"no driver", 30, dir / "missing", {ConfigCheck::driver_missing}},
      {"a directory is no driver", 30, dir / "a directory", {ConfigCheck::driver_missing}},
      {"both", 0, "", {ConfigCheck::max_days_below_one, ConfigCheck::driver_missing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mv::BoardConfig config;
    config.max_days = c.max_days;
    config.driver_path = c.driver;
    std::vector<mv::ConfigProblem> problems = mv::config_problems(config);
    ASSERT_EQ(problems.size(), c.failed.size());
    for (size_t i = 0; i < problems.size(); ++i) {
      EXPECT_EQ(problems[i].check, c.failed[i]);
      EXPECT_EQ(problems[i].line, c.failed[i] == ConfigCheck::max_days_below_one ? 8 : 9);
    }
    for (ConfigCheck check : {ConfigCheck::max_days_below_one, ConfigCheck::driver_missing})
      EXPECT_EQ(mv::fails(problems, check),
                std::find(c.failed.begin(), c.failed.end(), check) != c.failed.end());
  }
}

}  // namespace
}  // namespace mvtest
