// Fuzz target for the local ANSI interpreter: arbitrary bytes, cut into
// chunks as print_text calls would cut them. After every chunk the cursor
// must be inside the window, the carry-over bounded, and row 25 (the status
// line) exactly as it was.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "door/output/local_ansi.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the adapter, the start row and the chunk sizes.
  bool monochrome = data[0] & 1;
  int start_row = 1 + (data[0] >> 1) % 24;
  uint32_t cut = data[1] | 1u;
  data += 2;
  size -= 2;

  mv::Console console;
  mv::console_init(console);
  console.monochrome = monochrome;
  const mv::Cell status{0xb3, 0x70};
  for (int c = 1; c <= mv::console_cols; ++c) console.screen.cells[24][c - 1] = status;
  mv::LocalAnsi ansi;
  mv::local_ansi_init(ansi, console);
  ansi.row = start_row;

  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    cut = cut * 1103515245u + 12345u;
    size_t n = std::min<size_t>(1 + (cut >> 16) % 97, rest.size());
    mv::local_ansi_write(ansi, console, rest.substr(0, n));
    rest.remove_prefix(n);

    require(ansi.row >= 1 && ansi.row <= 24 && ansi.col >= 1 && ansi.col <= 80);
    require(console.screen.cursor_row == ansi.row && console.screen.cursor_col == ansi.col);
    require(ansi.top == 1 && ansi.bottom == 24 && ansi.left == 1 && ansi.right == 80);
    require(ansi.carry.size() <= 256);
    require(ansi.fg >= 0 && ansi.fg <= 31 && ansi.bg >= 0 && ansi.bg <= 7);
    for (int c = 1; c <= mv::console_cols; ++c) require(console.screen.cells[24][c - 1] == status);
  }
  return 0;
}
