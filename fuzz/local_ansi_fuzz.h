// What both fuzz targets of the local ANSI interpreter share: a console with
// a status line on row 25 and the interpreter at its start row, fed bytes in
// chunks as print_text calls would cut them, its invariants checked after
// every chunk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "door/output/local_ansi.h"
#include "fuzz/door_fuzz.h"
#include "platform/console.h"

namespace mvfuzz {

struct AnsiScreen {
  mv::Console console;
  mv::LocalAnsi ansi;
  const mv::Cell status{0xb3, 0x70};

  AnsiScreen(bool monochrome, int start_row) {
    mv::console_init(console);
    console.monochrome = monochrome;
    for (int c = 1; c <= mv::console_cols; ++c) console.screen.cells[24][c - 1] = status;
    mv::local_ansi_init(ansi, console);
    ansi.row = start_row;
  }

  // The cursor inside the window and shown where the interpreter has it, a
  // wrap waiting only at the right edge, the carry-over bounded, colours in
  // range, row 25 as it was.
  void check_invariants() const {
    check(ansi.row >= ansi.top && ansi.row <= ansi.bottom && ansi.col >= ansi.left &&
              ansi.col <= ansi.right,
          "the cursor is inside the window");
    check(ansi.top == 1 && ansi.bottom == 24 && ansi.left == 1 && ansi.right == 80,
          "the window never changes");
    check(console.screen.cursor_row == ansi.row && console.screen.cursor_col == ansi.col,
          "the visible cursor is the interpreter's");
    check(!ansi.pending_wrap || ansi.col == ansi.right, "a wrap waits only at the right edge");
    check(ansi.carry.size() <= 256, "the carry-over stays bounded");
    check(ansi.fg >= 0 && ansi.fg <= 31 && ansi.bg >= 0 && ansi.bg <= 7, "colours in range");
    for (int c = 1; c <= mv::console_cols; ++c)
      check(console.screen.cells[24][c - 1] == status, "row 25 is never drawn on");
  }

  // Writes bytes in chunks of 1 to 97 drawn from seed; after_chunk runs after
  // each, once the invariants have been checked.
  template <typename AfterChunk>
  void write(std::string_view bytes, uint32_t seed, AfterChunk after_chunk) {
    uint32_t cut = seed | 1u;
    while (!bytes.empty()) {
      cut = cut * 1103515245u + 12345u;
      size_t n = std::min<size_t>(1 + (cut >> 16) % 97, bytes.size());
      mv::local_ansi_write(ansi, console, bytes.substr(0, n));
      bytes.remove_prefix(n);
      check_invariants();
      after_chunk();
    }
  }
};

}  // namespace mvfuzz
