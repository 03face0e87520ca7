// The help viewer end to end: sections, tokens and their colours, the pause
// after 22 lines with its three answers, a missing file and a missing section.
#include <gtest/gtest.h>

#include "door/door_helpers.h"

namespace mvtest {
namespace {

const std::string help_prompt = "HELP MENU - [U D A V ? W X E Y Q]? ";
const std::string more = "MORE: <S>top, <N>on-Stop, < ENTER > To Continue: ";

struct HelpTest : DoorTest {
  // At the help menu, its prompt taken.
  std::unique_ptr<Process> at_help() {
    auto door = at_menu();
    door->type("?");
    EXPECT_TRUE(door->wait_for_raw(help_prompt)) << door->dump();
    door->take();
    return door;
  }
  void quit(Process& door) {
    door.take();
    door.type("\r");
    EXPECT_TRUE(door.wait_for_raw(prompt_text)) << door.dump();
    door.type("Q");
    EXPECT_EQ(door.wait_exit(), 0);
  }
};

TEST_F(HelpTest, ShowsTheChosenSectionWithItsTokensFilledIn) {
  board->write_lines("Morvanto.Hlp", {
                                         "u is not a header: lower case",
                                         "D Download",
                                         "Download help starts here",
                                         "-END-",
                                         "U Upload",
                                         "Send a file to @MAX_USERS@ callers.",
                                         "At most @MAX_BYTES@ bytes, kept @MAX_DAYS@ days.",
                                         "@BBS_NAME@ by @SYSOP_NAME@ sysop",
                                         "x@NOPE@y",
                                         "one @ only",
                                         "empty @@ token",
                                         "-END-",
                                         "Q Quit",
                                     });
  auto door = at_help();
  door->type("u");
  ASSERT_TRUE(door->wait_for("< ENTER > ")) << door->dump();
  // The first line is in the colour in force (the prompt's white); each token
  // in bright red, the rest in bright cyan; only the first token is replaced.
  EXPECT_EQ(door->take(), "U\r\nSend a file to " + red + "3" + cyan + " callers.\r\n" + "At most " +
                              red + "1,048,576" + cyan + " bytes, kept @MAX_DAYS@ days.\r\n" + red +
                              "Test BBS" + cyan + " by @SYSOP_NAME@ sysop\r\n" + "x" + red + cyan +
                              "y\r\n" + cyan + "one @ only\r\n" + cyan + "empty @@ token\r\n" +
                              white + "< ENTER > ");
  quit(*door);
}

TEST_F(HelpTest, ASectionLineStartingWithACommandLetterIsTakenForAHeader) {
  // The search takes the first line starting with the key, wherever it is; the
  // line after a header is shown even when it is "-END-".
  board->write_lines("Morvanto.Hlp",
                     {"D Download", "Upload is the other way", "-END-", "U", "up", "-END-"});
  auto door = at_help();
  door->type("U");
  ASSERT_TRUE(door->wait_for_raw("< ENTER > ")) << door->dump();
  EXPECT_EQ(door->take(),
            "U\r\n" + cyan + "-END-\r\n" + cyan + "U\r\n" + cyan + "up\r\n" + white + "< ENTER > ");
  quit(*door);
}

TEST_F(HelpTest, ASysopIsAllowedTenRecipients) {
  board->write_lines("Morvanto.Hlp", {"U", "@MAX_USERS@ recipients", "-END-"});
  info.security = "100";
  auto door = at_help();
  door->type("U");
  ASSERT_TRUE(door->wait_for("10 recipients")) << door->dump();
  quit(*door);
}

TEST_F(HelpTest, LongSectionsPauseAfterEveryTwentyTwoLines) {
  std::vector<std::string> lines = {"A about"};
  for (int i = 1; i <= 50; ++i) lines.push_back("line " + std::to_string(i));
  lines.push_back("-END-");
  board->write_lines("Morvanto.Hlp", lines);
  auto shown = [](int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) out += cyan + "line " + std::to_string(i) + "\r\n";
    return out;
  };
  // ENTER: 22 more lines, then again the question; N: the rest without pause.
  {
    auto door = at_help();
    door->type("A");
    ASSERT_TRUE(door->wait_for_raw(more)) << door->dump();
    EXPECT_EQ(door->take(), "A\r\n" + shown(1, 22) + white + more);
    door->type("x-");  // ignored; the minus sign counts as ENTER
    ASSERT_TRUE(door->wait_for_raw(more)) << door->dump();
    EXPECT_EQ(door->take(), rub_out(49) + shown(23, 44) + white + more);
    door->type("n");
    ASSERT_TRUE(door->wait_for_raw("< ENTER > ")) << door->dump();
    EXPECT_EQ(door->take(), rub_out(49) + shown(45, 50) + white + "< ENTER > ");
    quit(*door);
  }
  // S: stops at once.
  auto door = at_help();
  door->type("A");
  ASSERT_TRUE(door->wait_for_raw(more)) << door->dump();
  door->take();
  door->type("s");
  ASSERT_TRUE(door->wait_for_raw("< ENTER > ")) << door->dump();
  EXPECT_EQ(door->take(), rub_out(49) + white + "< ENTER > ");
  quit(*door);
}

TEST_F(HelpTest, ExactlyTwentyTwoLinesNeedNoPauseAndTheLastSectionNeedsNoEnd) {
  std::vector<std::string> lines = {"W"};
  for (int i = 1; i <= 22; ++i) lines.push_back("w" + std::to_string(i));
  lines.push_back("-END-");
  lines.push_back("E");
  lines.push_back("e1");
  lines.push_back("e2");  // the file ends without "-END-"
  board->write_lines("Morvanto.Hlp", lines);
  auto door = at_help();
  door->type("W");
  ASSERT_TRUE(door->wait_for_raw("< ENTER > ")) << door->dump();
  EXPECT_EQ(door->take().find("MORE"), std::string::npos);
  door->type("\r");
  door->type("?");
  ASSERT_TRUE(door->wait_for_raw(help_prompt)) << door->dump();
  door->take();
  door->type("E");
  ASSERT_TRUE(door->wait_for_raw("< ENTER > ")) << door->dump();
  EXPECT_EQ(door->take(), "E\r\n" + cyan + "e1\r\n" + cyan + "e2\r\n" + white + "< ENTER > ");
  quit(*door);
}

TEST_F(HelpTest, MissingFileAndMissingSectionAreTold) {
  {
    auto door = at_menu();
    door->take();
    door->type("?");
    ASSERT_TRUE(door->wait_for_raw("< ENTER > ")) << door->dump();
    EXPECT_EQ(door->take(),
              "?\r\n\x1b[0;1;5;35;40mMorvanto.Hlp File Not Found!  On-Line Help Is Not "
              "Available!\r\n" +
                  white + "< ENTER > ");
    EXPECT_EQ(door->screen().fg(door->screen().cursor().first - 1, 1), 13 + 16);
    quit(*door);
  }
  board->write_lines("Morvanto.Hlp", {"U", "upload", "-END-"});
  auto door = at_help();
  door->type("Y");
  ASSERT_TRUE(door->wait_for_raw("< ENTER > ")) << door->dump();
  EXPECT_EQ(door->take(), "Y\r\n\x1b[0;1;5;31;40mOn-Line Help Is Not Available For That Item!\r\n" +
                              white + "< ENTER > ");
  quit(*door);
}

}  // namespace
}  // namespace mvtest
