// The sysop's side end to end: the local screen and status line, Alt+C
// (chat, or its refusal in local mode), Alt+F2, and the terminal given back
// in its ordinary mode with the end reason printed on it.
#include <gtest/gtest.h>

#include <filesystem>

#include "door/door_helpers.h"

namespace mvtest {
namespace {

const char* alt_c =
    "\x1b"
    "c";
const char* alt_f2 = "\x1b[1;3Q";

using ConsoleTest = DoorTest;

TEST_F(ConsoleTest, LocalModeDrawsTheMenuAndStatusLineAndQuitRestoresTheTerminal) {
  info.speed = "0";
  info.security = "100";
  auto door = at_menu(true);
  EXPECT_FALSE(door->console_cooked());
  std::string status = door->local().row(25);
  EXPECT_EQ(status.substr(0, 7), " Sysop ");
  EXPECT_NE(status.find("│ 100 │ Local │ ALT+C │ ALT+F2 │ SysOp"), std::string::npos) << status;
  EXPECT_EQ(door->local().bg(25, 1), 7);
  EXPECT_TRUE(door->local().contains(">>>>>>>>> Morvanto <<<<<<<<<"));
  EXPECT_EQ(door->local().fg(door->local().cursor().first - 2, 1), 11);  // the menu's last line
  door->type_local("q");
  EXPECT_EQ(door->wait_exit(), 0) << door->dump();
  EXPECT_TRUE(door->console_cooked());
  EXPECT_EQ(door->raw(), "");  // no line in local mode
  EXPECT_EQ(log_with_times(*board),
            log_line("Entered Morvanto Door") + log_line("Morvanto Door Closed"));
}

TEST_F(ConsoleTest, ChatIsRefusedInLocalMode) {
  info.speed = "0";
  auto door = at_menu(true);
  door->type_local(alt_c);
  // Waits for the whole answer: the message, the banner and the prompt again.
  ASSERT_TRUE(door->wait_until([&] {
    int r = door->local().cursor().first;
    return r > 3 && door->local().row(r - 3) == "Chat mode disabled while in Local Mode!" &&
           door->local().row(r) + " " == prompt_text;
  })) << door->dump();
  auto [row, col] = door->local().cursor();
  EXPECT_EQ(door->local().row(row) + " ", prompt_text);
  EXPECT_EQ(door->local().row(row - 1), "You have been on 0 minutes with 60 remaining.");
  EXPECT_EQ(door->local().row(row - 3), "Chat mode disabled while in Local Mode!");
  EXPECT_EQ(door->local().fg(row - 3, 1), 12);
  EXPECT_EQ(col, static_cast<int>(std::string(prompt_text).size()) + 1);
  door->type_local("Q");
  EXPECT_EQ(door->wait_exit(), 0);
}

TEST_F(ConsoleTest, ChatCarriesBothSidesUntilTheCallersEscape) {
  auto door = at_menu(true);
  door->take();
  door->type_local(alt_c);
  ASSERT_TRUE(door->wait_for_raw("Sorry to break in. . .\r\n")) << door->dump();
  EXPECT_EQ(door->take(), "\r\n\x1b[0;1;36;40m\r\nSorry to break in. . .\r\n");
  // Nothing while nobody types, and a function key does nothing: the texts
  // taken are exactly what the keys gave, the dot coming after the key.
  door->type("hi\r");
  ASSERT_TRUE(door->wait_for_raw("hi\r\n\r\n")) << door->dump();
  door->type_local("yo\b!\x1bOP.");
  ASSERT_TRUE(door->wait_for_raw("!.")) << door->dump();
  EXPECT_EQ(door->take(), "hi\r\n\r\nyo\b \b!.");
  EXPECT_TRUE(door->wait_for_local("y!.")) << door->local().text();
  door->type("\x1b");
  ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
  EXPECT_EQ(door->take(),
            "\r\nChat Mode Terminated\r\n\r\n\x1b[0;1;37;40mYou have been on 0 minutes with "
            "60 remaining.\r\n" +
                std::string(prompt_text));
  // The sysop ends a chat with Alt+C too.
  door->type_local(alt_c);
  ASSERT_TRUE(door->wait_for_raw("Sorry to break in")) << door->dump();
  door->type_local(alt_c);
  ASSERT_TRUE(door->wait_for_raw("Chat Mode Terminated")) << door->dump();
  ASSERT_TRUE(door->wait_for_raw(prompt_text)) << door->dump();
  door->type("Q");
  EXPECT_EQ(door->wait_exit(), 0);
}

TEST_F(ConsoleTest, AltF2EndsTheVisitAndTheReasonIsPrintedOnTheRestoredTerminal) {
  for (bool local : {true, false}) {
    SCOPED_TRACE(local ? "local" : "remote");
    std::filesystem::remove(*board / "Callers.Tmp");
    info.speed = local ? "0" : "2400";
    auto door = at_menu(true);
    door->type_local(alt_f2);
    EXPECT_EQ(door->wait_exit(), 0) << door->dump();
    EXPECT_TRUE(door->console_cooked());
    EXPECT_NE(door->local_raw().find("   SysOp Terminated Morvanto!\r\n"), std::string::npos);
    EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") +
                                          log_line("   SysOp Terminated Morvanto!") +
                                          log_line("Morvanto Door Closed"));
  }
}

TEST_F(ConsoleTest, TheSysopsTerminalHangingUpEndsTheVisitAsLostCarrier) {
  info.speed = "0";
  auto door = at_menu(true);
  door->close_console();
  EXPECT_EQ(door->wait_exit(), 0) << door->dump();
  EXPECT_EQ(log_with_times(*board), log_line("Entered Morvanto Door") +
                                        log_line("   Carrier Lost!") +
                                        log_line("Morvanto Door Closed"));
}

}  // namespace
}  // namespace mvtest
