// The local ANSI interpreter: draws what the caller is sent on the sysop's
// console, rows 1 to 24 (row 25 is the status line's and is never touched).
// Bytes in, console operations out; it never answers a sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace mv {

struct LocalAnsi {
  std::string carry;  // unfinished escape sequence from the previous call
  int row = 1;
  int col = 1;
  int top = 1;  // scroll window
  int bottom = 24;
  int left = 1;
  int right = 80;
  int fg = 7;  // 0-31: base colour, +8 bright, +16 blink
  int bg = 0;
  int reset_fg = 7;
  int reset_bg = 0;
  int saved_row = 0;  // 0: nothing saved
  int saved_col = 0;
  bool pending_wrap = false;
  bool monochrome = false;
};

void local_ansi_init(LocalAnsi& ansi, Console& console);
void local_ansi_write(LocalAnsi& ansi, Console& console, std::string_view text);

}  // namespace mv
