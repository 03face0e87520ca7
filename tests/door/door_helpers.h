// Shared set-up of the door's end-to-end tests: a board with one door
// information file, the door started on it, and the caller log's lines.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "harness/caller_texts.h"
#include "harness/harness.h"

namespace mvtest {

inline constexpr const char* prompt_text = "MORVANTO MENU - [U D A V ? W X E Y Q]? ";
inline constexpr const char* tail = "DOOR.INF C:\\WORK";

// The caller log's lines with their times blanked to "hh:mm:ss", so that a
// whole log can be compared at once.
inline std::string log_with_times(const Board& board) {
  std::string log = board.read_file("Callers.Tmp");
  auto digits = [&](size_t at) {
    return at + 1 < log.size() && isdigit(log[at]) && isdigit(log[at + 1]);
  };
  for (size_t at = log.find(" At "); at != std::string::npos; at = log.find(" At ", at + 1)) {
    size_t t = at + 4;
    if (t + 10 <= log.size() && digits(t) && log[t + 2] == ':' && digits(t + 3) &&
        log[t + 5] == ':' && digits(t + 6) && log.compare(t + 8, 2, "\r\n") == 0)
      log.replace(t, 8, "hh:mm:ss");
  }
  return log;
}

inline std::string log_line(const std::string& text) {
  return "        " + text + " At hh:mm:ss\r\n";
}

struct DoorTest : ::testing::Test {
  std::unique_ptr<Board> board = Board::standard();
  DoorInfo info;

  // Logged on 20 seconds ago with 60 minutes: the banner reads "0 minutes
  // with 60 remaining" for the next 40 seconds.
  std::unique_ptr<Process> start(std::string_view command_tail = tail, bool console = false) {
    DoorInfo d = info;
    if (d.logon_time.empty()) d.logon_time = std::to_string(seconds_now() - 20);
    write_door_info(*board, d);
    ProcessOptions o = door_options(*board, command_tail);
    o.console = console;
    return std::make_unique<Process>(o);
  }
  // Started and waiting at the menu prompt.
  std::unique_ptr<Process> at_menu(bool console = false) {
    auto door = start(tail, console);
    bool shown = console && info.speed == "0" ? door->wait_for_local(prompt_text)
                                              : door->wait_for(prompt_text);
    EXPECT_TRUE(shown) << door->dump();
    return door;
  }
};

}  // namespace mvtest
