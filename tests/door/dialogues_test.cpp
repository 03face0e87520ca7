// The shared dialogues on a real line: line input with its echo, erase and
// overflow, the MORE question's keys, the ENTER pause and the command prompt.
#include <gtest/gtest.h>

#include "door/dialogues/prompts.h"
#include "door/session/guards.h"
#include "harness/caller_texts.h"
#include "harness/session_fixture.h"

namespace mvtest {
namespace {

using Dialogues = SessionFixture;

TEST_F(Dialogues, InputLineEchoesErasesAndRubsOutOverflow) {
  open_line();
  struct Case {
    const char* typed;
    int width;
    std::string result, echo;
  } cases[] = {
      {"abcdefg\r", 5, "abcde", "abcdef\b \bg\b \b\r\n"},
      {"\r", 5, "     ", "\r\n"},
      {"\b\bab\bc\r", 4, "ac  ", "ab\b \bc\r\n"},
      // Controls and DEL are no characters; CP437 from 0x80 up is.
      {"a\x01\x1b\x7f\xb3\r", 4, "a\xb3  ", "a\xb3\r\n"},
      {"xyz\r", 0, "", "x\b \by\b \bz\b \b\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    put(line_master, c.typed);
    EXPECT_EQ(mv::input_line(s, c.width), c.result);
    EXPECT_EQ(sent(), c.echo);
  }
}

TEST_F(Dialogues, MoreAnswersOnlyToStopNonStopEnterAndMinus) {
  open_line();
  const std::string question = "\x1b[0;1;37;40mMORE: <S>top, <N>on-Stop, < ENTER > To Continue: ";
  struct Case {
    const char* typed;
    int answer;
  } cases[] = {{"xq1\x1bs", 'S'}, {"S", 'S'}, {"n", 'N'}, {"\r", 13}, {"-", 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    put(line_master, c.typed);
    EXPECT_EQ(mv::more_prompt(s), c.answer);
    EXPECT_EQ(sent(), question + rub_out(49));
  }
}

TEST_F(Dialogues, EnterPauseTakesAnyKeyAndCountsAsActivity) {
  open_line();
  open_keyboard();
  now += 200;
  type_local("\x1bOP");  // F1: an extended local key
  mv::press_enter(s);
  EXPECT_EQ(s.last_key_time, now);
  EXPECT_EQ(sent(), "\x1b[0;1;37;40m< ENTER > " + rub_out(10));
}

TEST_F(Dialogues, CommandPromptShowsTheBannerAndTakesListedKeysOnly) {
  open_line();
  // The banner shows the times of the last poll.
  now = s.logon_time + 60;  // one minute on: the singular
  s.last_key_time = now;
  mv::check_session_time(s);
  put(line_master, " \x1bz5q");
  EXPECT_EQ(mv::command_prompt(s, "PROTOCOL CHOICE", "1 2 3 4 Q"), 'Q');
  EXPECT_EQ(sent(),
            "\r\n\x1b[0;1;37;40mYou have been on 1 minute with 60 remaining.\r\n"
            "PROTOCOL CHOICE - [1 2 3 4 Q]? Q\r\n");
  now = s.logon_time + 120;
  mv::check_session_time(s);
  put(line_master, "3");
  EXPECT_EQ(mv::command_prompt(s, "PROTOCOL CHOICE", "1 2 3 4 Q"), '3');
  EXPECT_NE(sent().find("You have been on 2 minutes with 59 remaining."), std::string::npos);
}

}  // namespace
}  // namespace mvtest
