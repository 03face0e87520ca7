// The door's command line as boards write it: the words of the arguments,
// the drop file and the work directory as written, switches from every word
// after it, and what is no switch.
#include "door/session/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mv {
namespace {

using Words = std::vector<std::string>;

TEST(CommandLine, WordsOfTheArguments) {
  struct Case {
    Words arguments, words;
  } cases[] = {
      {{}, {}},
      {{"DROP", "WORK", "/STDIO"}, {"DROP", "WORK", "/STDIO"}},
      // One argument holding the whole line, as a command tail.
      {{"DROP WORK  /STDIO"}, {"DROP", "WORK", "/STDIO"}},
      // An empty argument after the drop file is an empty word; before it,
      // blanks and tabs are dropped as before a tail.
      {{"DROP", "", "/STDIO"}, {"DROP", "", "/STDIO"}},
      {{"DROP", "  ", "/STDIO"}, {"DROP", "", "/STDIO"}},
      {{"", " \t", "\tDROP", "WORK"}, {"DROP", "WORK"}},
      {{"   "}, {}},
      // Tabs inside a word stay (a tail is split at blanks only).
      {{"DROP", "A\tB"}, {"DROP", "A\tB"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.arguments) shown += "[" + a + "]";
    EXPECT_EQ(command_words(c.arguments), c.words) << shown;
  }
}

TEST(CommandLine, SwitchesFromEveryWordAfterTheWorkDirectory) {
  struct Case {
    Words words;
    std::string work_dir;
    DropSwitches switches;
    Words unknown;
    bool work_dir_is_switches;
  } cases[] = {
      {{"DROP"}, "", {}, {}, false},
      {{"drop.sys", "/tmp/Node1"}, "/tmp/Node1", {}, {}, false},
      // Joined or apart, in any letter case, in any number of words.
      {{"DROP", "WORK", "/STDIO/ALIAS"}, "WORK", {.alias = true, .stdio = true}, {}, false},
      {{"DROP", "WORK", "/STDIO", "/ALIAS"}, "WORK", {.alias = true, .stdio = true}, {}, false},
      {{"DROP", "WORK", "/stdio", "/Raw/telnet", "/SfLogon"},
       "WORK",
       {.logon = true, .stdio = true, .telnet = true, .raw = true},
       {},
       false},
      // An empty work directory is none, and the switches after it count.
      {{"DROP", "", "/STDIO"}, "", {.stdio = true}, {}, false},
      // A switch's name anywhere in a part still counts; what is left over
      // is told as it was written.
      {{"DROP", "WORK", "x/SFLOGONx"}, "WORK", {.logon = true}, {"x"}, false},
      {{"DROP", "WORK", "/STDIO/Nosuch", "extra"},
       "WORK",
       {.stdio = true},
       {"/Nosuch", "extra"},
       false},
      {{"DROP", "WORK", "/", "//RAW"}, "WORK", {.raw = true}, {"/", "/"}, false},
      // The second word stays the work directory, even one made of switches.
      {{"DROP", "/SFLOGON"}, "/SFLOGON", {}, {}, true},
      {{"DROP", "/stdio/alias", "/RAW"}, "/stdio/alias", {.raw = true}, {}, true},
      {{"DROP", "/srv/bbs/work"}, "/srv/bbs/work", {}, {}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& w : c.words) shown += "[" + w + "]";
    SCOPED_TRACE(shown);
    std::optional<CommandLine> line = parse_command_line(c.words);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->door_file, c.words[0]);
    EXPECT_EQ(line->work_dir, c.work_dir);
    for (const SwitchName& s : switch_names)
      EXPECT_EQ(line->switches.*s.flag, c.switches.*s.flag) << s.name;
    EXPECT_EQ(line->unknown, c.unknown);
    EXPECT_EQ(line->work_dir_is_switches, c.work_dir_is_switches);
  }
  EXPECT_FALSE(parse_command_line({}));
  EXPECT_FALSE(parse_command_line({""}));
}

}  // namespace
}  // namespace mv
