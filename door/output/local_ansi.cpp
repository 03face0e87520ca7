// The local ANSI interpreter: the bytes the caller is sent, drawn on the
// sysop's console inside the scroll window (rows 1-24; row 25 is never
// touched). Text between control characters goes to the console as one write
// per run (or per piece of a wrapped run); the visible cursor is placed once
// at the end of each call. Every movement ends with a clamp to the window, so
// no input can move the cursor out of it; debug builds check that after every
// step and name the byte that broke it.
#include "door/output/local_ansi.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace mv {

namespace {

// What may stand inside an escape sequence, and what ends one.
constexpr std::string_view allowed_characters = "[0123456789;=ABCDHJKfmnsuhl";
constexpr std::string_view final_letters = "ABCDHJKfmnsuhl";

// An unfinished sequence longer than this is abandoned rather than carried
// over, so endless parameter bytes cannot pile up between calls.
constexpr size_t max_carry = 256;

// Parsed numbers saturate here: big enough to reach any edge, small enough
// that no arithmetic on them overflows.
constexpr int max_number = 32767;

// ANSI colour 0-7 (black red green yellow blue magenta cyan white) to PC colour.
constexpr int pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

enum Class : uint8_t { other, allowed, final_letter };

constexpr std::array<uint8_t, 256> make_classes() {
  std::array<uint8_t, 256> t{};
  for (char c : allowed_characters) t[static_cast<uint8_t>(c)] = allowed;
  for (char c : final_letters) t[static_cast<uint8_t>(c)] = final_letter;
  return t;
}
constexpr std::array<uint8_t, 256> classes = make_classes();

uint8_t text_attr(const LocalAnsi& a) {
  return static_cast<uint8_t>((a.fg & 15) + 16 * (a.bg & 7) + ((a.fg & 16) ? 128 : 0));
}

// Lines brought in by scrolling never blink.
uint8_t scroll_attr(const LocalAnsi& a) {
  return static_cast<uint8_t>((a.fg & 15) + 16 * (a.bg & 7));
}

void clamp(LocalAnsi& a) {
  a.row = std::clamp(a.row, a.top, a.bottom);
  a.col = std::clamp(a.col, a.left, a.right);
}

void check_inside([[maybe_unused]] const LocalAnsi& a, [[maybe_unused]] const char* after,
                  [[maybe_unused]] int byte) {
#ifndef NDEBUG
  if (a.row < a.top || a.row > a.bottom || a.col < a.left || a.col > a.right) {
    std::fprintf(stderr, "local_ansi: cursor %d,%d left the window after %s (byte %d)\n", a.row,
                 a.col, after, byte);
    std::abort();
  }
#endif
}

// Row down by one; past the bottom the window scrolls and the row stays there.
void line_down(LocalAnsi& a, Console& console) {
  if (a.row >= a.bottom) {
    console_scroll_up(console, a.top, a.left, a.bottom, a.right, 1, scroll_attr(a));
    a.row = a.bottom;
  } else {
    ++a.row;
  }
}

void wrap(LocalAnsi& a, Console& console) {
  line_down(a, console);
  a.col = a.left;
  a.pending_wrap = false;
}

void clear_window(LocalAnsi& a, Console& console) {
  std::string blanks(static_cast<size_t>(a.right - a.left + 1), ' ');
  for (int r = a.top; r <= a.bottom; ++r)
    console_write_at(console, r, a.left, blanks, text_attr(a));
  a.pending_wrap = false;
  a.row = a.top;
  a.col = a.left;
}

void write_run(LocalAnsi& a, Console& console, std::string_view run) {
  if (run.empty()) return;
  if (a.pending_wrap) wrap(a, console);
  uint8_t attr = text_attr(a);
  while (a.col + static_cast<int>(run.size()) > a.right + 1) {
    size_t fits = static_cast<size_t>(a.right + 1 - a.col);
    console_write_at(console, a.row, a.col, run.substr(0, fits), attr);
    run.remove_prefix(fits);
    line_down(a, console);
    a.col = a.left;
  }
  console_write_at(console, a.row, a.col, run, attr);
  a.col += static_cast<int>(run.size());
  if (a.col > a.right) {
    a.pending_wrap = true;
    a.col = a.right;
  }
}

// The leading decimal digits of text, saturated; 0 when there are none.
int leading_number(std::string_view text) {
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min(value * 10 + (c - '0'), max_number);
  }
  return value;
}

void set_rendition(LocalAnsi& a, std::string_view params) {
  for (;;) {
    size_t semi = params.find(';');
    int v = leading_number(params.substr(0, semi));
    if (v == 0) {
      a.fg = a.reset_fg;
      a.bg = a.reset_bg;
    } else if (v == 1) {
      a.fg |= 8;
    } else if (v == 4) {
      if (a.monochrome) a.fg = 1;  // underline on a monochrome screen
    } else if (v == 5) {
      if (!a.monochrome) a.fg |= 16;
    } else if (v == 7) {
      a.fg = 0;
      a.bg = 7;
    } else if (v == 8) {
      a.fg = 0;
      a.bg = 0;
    } else if (v >= 30 && v <= 37) {
      if (!a.monochrome) a.fg = (a.fg & 24) + pc_colour[v - 30];
    } else if (v >= 40 && v <= 47) {
      if (!a.monochrome) a.bg = pc_colour[v - 40];
    }
    if (semi == std::string_view::npos) return;
    params.remove_prefix(semi + 1);
  }
}

// Carries out a finished sequence; params are the characters after the one
// that follows the ESC.
void run_sequence(LocalAnsi& a, Console& console, char final, std::string_view params) {
  int n = leading_number(params);
  int steps = std::max(n, 1);
  switch (final) {
    case 'A':
      a.row -= steps;
      a.pending_wrap = false;
      break;
    case 'B':
      a.row += steps;
      a.pending_wrap = false;
      break;
    case 'C':
      a.col += steps;
      a.pending_wrap = false;
      break;
    case 'D':
      a.col -= steps;
      a.pending_wrap = false;
      break;
    case 'H':
    case 'f': {
      size_t semi = params.find(';');
      a.row = n + a.top - 1;
      a.col = semi == std::string_view::npos ? a.left
                                             : leading_number(params.substr(semi + 1)) + a.left - 1;
      a.pending_wrap = false;
      break;
    }
    case 'J':
      clear_window(a, console);
      break;
    case 'K':
      console_write_at(console, a.row, a.col,
                       std::string(static_cast<size_t>(a.right - a.col + 1), ' '), text_attr(a));
      break;
    case 'm':
      set_rendition(a, params);
      break;
    case 's':
      a.saved_row = a.row;
      a.saved_col = a.col;
      break;
    case 'u':
      if (a.saved_row != 0) {
        a.row = a.saved_row;
        a.col = a.saved_col;
        a.pending_wrap = false;
      }
      break;
    default:  // n, h, l: consumed; nothing is ever answered
      break;
  }
  clamp(a);
  check_inside(a, "an escape sequence ending in", final);
}

// Acts on control character c (not ESC).
void run_control(LocalAnsi& a, Console& console, uint8_t c) {
  switch (c) {
    case 7:
      console_bell(console);
      break;
    case 8:  // destructive backspace
      a.col = std::max(a.col - 1, a.left);
      console_write_at(console, a.row, a.col, " ", text_attr(a));
      a.pending_wrap = false;
      break;
    case 9:  // a fixed step of 8 columns, not the next tab stop
      a.col = std::min(a.col + 8, a.right);
      a.pending_wrap = false;
      break;
    case 10:
      line_down(a, console);
      a.pending_wrap = false;
      break;
    case 12:
      clear_window(a, console);
      break;
    case 13:
      a.col = a.left;
      a.pending_wrap = false;
      break;
    default:  // any other control character is dropped
      break;
  }
  check_inside(a, "control character", c);
}

}  // namespace

void local_ansi_init(LocalAnsi& ansi, Console& console) {
  ansi = LocalAnsi{};
  ansi.monochrome = console.monochrome;
}

void local_ansi_write(LocalAnsi& a, Console& console, std::string_view text) {
  clamp(a);
  std::string joined;
  std::string_view work = text;
  if (!a.carry.empty()) {
    joined = a.carry + std::string(text);
    work = joined;
  }
  std::string carry;
  size_t pos = 0;
  const size_t size = work.size();
  while (pos < size) {
    size_t ctl = pos;
    while (ctl < size && static_cast<uint8_t>(work[ctl]) >= 32) ++ctl;
    write_run(a, console, work.substr(pos, ctl - pos));
    check_inside(a, "text before", ctl < size ? static_cast<uint8_t>(work[ctl]) : -1);
    if (ctl == size) break;
    auto c = static_cast<uint8_t>(work[ctl]);
    if (c != 27) {
      run_control(a, console, c);
      pos = ctl + 1;
      continue;
    }
    // An escape sequence: the scan goes on after its final letter, or after
    // the character that broke it off; an unfinished one waits for the next call.
    size_t end = ctl + 1;
    while (end < size && classes[static_cast<uint8_t>(work[end])] == allowed) ++end;
    if (end == size) {
      if (size - ctl <= max_carry) carry.assign(work.substr(ctl));
      break;
    }
    if (classes[static_cast<uint8_t>(work[end])] == final_letter) {
      std::string_view params = end > ctl + 2 ? work.substr(ctl + 2, end - ctl - 2) : "";
      run_sequence(a, console, work[end], params);
    }
    pos = end + 1;
  }
  a.carry = std::move(carry);
  console_set_cursor(console, a.row, a.col);
}

}  // namespace mv
