// Fuzz target for the local ANSI interpreter alone: arbitrary bytes, cut into
// chunks as print_text calls would cut them; after every chunk the
// interpreter's invariants hold (fuzz/local_ansi_fuzz.h). screen_fuzz.cpp
// follows the same bytes on through the renderer.
//
// Input: a byte choosing the adapter and the start row, a byte seeding the
// chunk sizes, then the bytes.
#include "fuzz/local_ansi_fuzz.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  mvfuzz::AnsiScreen screen(data[0] & 1, 1 + (data[0] >> 1) % 24);
  screen.write(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2), data[1], [] {});
  return 0;
}
