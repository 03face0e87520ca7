// The console model's BIOS-like operations. All coordinates are 1-based and
// every operation clamps its own inputs, so no call can write outside the
// 80 x 25 cells.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/console.h"

namespace mv {

static_assert(std::is_trivially_copyable_v<Cell>, "rows are moved with memmove");

namespace {

int clamp(int v, int lo, int hi) {
  return std::max(lo, std::min(v, hi));
}

}  // namespace

void console_init(Console& console) {
  console.screen = Screen{};
  console.bells = 0;
  console.pending_bells = 0;
  console.shown_valid = false;
}

void console_write_at(Console& console, int row, int col, std::string_view text, uint8_t attr) {
  if (row < 1 || row > console_rows || col > console_cols) return;
  // Text that starts left of column 1 loses its first characters; counted in
  // 64 bits so that no column or length can overflow.
  int64_t skip = col < 1 ? int64_t{1} - col : 0;
  if (skip >= static_cast<int64_t>(text.size())) return;
  int first = col < 1 ? 1 : col;
  size_t count = std::min(text.size() - static_cast<size_t>(skip),
                          static_cast<size_t>(console_cols - first + 1));
  for (size_t i = 0; i < count; ++i) {
    console.screen.cells[static_cast<size_t>(row - 1)][static_cast<size_t>(first - 1) + i] =
        Cell{static_cast<uint8_t>(text[static_cast<size_t>(skip) + i]), attr};
  }
}

void console_scroll_up(Console& console, int top, int left, int bottom, int right, int lines,
                       uint8_t attr) {
  top = clamp(top, 1, console_rows);
  bottom = clamp(bottom, 1, console_rows);
  left = clamp(left, 1, console_cols);
  right = clamp(right, 1, console_cols);
  if (top > bottom || left > right || lines <= 0) return;
  int height = bottom - top + 1;
  lines = std::min(lines, height);
  auto& cells = console.screen.cells;
  // Whole rows move: the door scrolls at every line end on the bottom row.
  // A window of full rows is one block; a narrower one moves row by row.
  const auto width = static_cast<size_t>(right) - static_cast<size_t>(left) + 1;
  int kept = height - lines;
  if (kept > 0 && width == console_cols) {
    std::memmove(&cells[top - 1][0], &cells[top - 1 + lines][0],
                 sizeof(Cell) * console_cols * static_cast<size_t>(kept));
  } else {
    for (int r = top; r < top + kept; ++r) {
      std::memmove(&cells[r - 1][left - 1], &cells[r - 1 + lines][left - 1], sizeof(Cell) * width);
    }
  }
  for (int r = top + kept; r <= bottom; ++r)
    std::fill_n(&cells[r - 1][left - 1], width, Cell{' ', attr});
}

void console_set_cursor(Console& console, int row, int col) {
  console.screen.cursor_row = clamp(row, 1, console_rows);
  console.screen.cursor_col = clamp(col, 1, console_cols);
}

void console_set_cursor_shape(Console& console, int top, int bottom) {
  console.screen.cursor_top = clamp(top, 0, 31);
  console.screen.cursor_bottom = clamp(bottom, 0, 31);
}

void console_show_cursor(Console& console, bool visible) {
  console.screen.cursor_visible = visible;
}

void console_bell(Console& console) {
  ++console.bells;
  ++console.pending_bells;
}

void console_teletype(Console& console, std::string_view text, uint8_t attr) {
  Screen& s = console.screen;
  // The fields are public; whatever was stored there, write inside the cells.
  s.cursor_row = clamp(s.cursor_row, 1, console_rows);
  s.cursor_col = clamp(s.cursor_col, 1, console_cols);
  auto next_line = [&] {
    if (s.cursor_row == console_rows) {
      console_scroll_up(console, 1, 1, console_rows, console_cols, 1, 0x07);
    } else {
      ++s.cursor_row;
    }
  };
  for (char ch : text) {
    auto c = static_cast<uint8_t>(ch);
    switch (c) {
      case 7:
        console_bell(console);
        break;
      case 8:
        if (s.cursor_col > 1) --s.cursor_col;
        break;
      case 10:
        next_line();
        break;
      case 13:
        s.cursor_col = 1;
        break;
      default:
        s.cells[s.cursor_row - 1][s.cursor_col - 1] = Cell{c, attr};
        if (s.cursor_col == console_cols) {
          s.cursor_col = 1;
          next_line();
        } else {
          ++s.cursor_col;
        }
    }
  }
}

}  // namespace mv
