// render_frame on a busy screen: nothing changed, one line of door output
// changed (what each console_refresh after a print costs), the window
// scrolled by one line with a new line of output at its bottom (what a line
// end on the bottom row costs), and a full frame. frame_bytes is what each
// frame sends to the terminal.
#include <benchmark/benchmark.h>

#include "platform/console.h"

namespace {

mv::Screen busy_screen() {
  mv::Screen s;
  for (int r = 0; r < mv::console_rows; ++r) {
    for (int c = 0; c < mv::console_cols; ++c) {
      s.cells[r][c] = mv::Cell{static_cast<uint8_t>(0x20 + (r * 80 + c) % 224),
                               static_cast<uint8_t>(c / 10 + 16 * (r % 8))};
    }
  }
  return s;
}

void BM_RenderNothingChanged(benchmark::State& state) {
  mv::Screen s = busy_screen();
  for (auto _ : state) benchmark::DoNotOptimize(mv::render_frame(s, s, false));
}
BENCHMARK(BM_RenderNothingChanged);

void BM_RenderOneLineChanged(benchmark::State& state) {
  mv::Screen a = busy_screen();
  mv::Screen b = a;
  for (int c = 0; c < 40; ++c) b.cells[23][c] = mv::Cell{static_cast<uint8_t>('a' + c % 26), 0x0B};
  b.cursor_col = 41;
  size_t bytes = 0;
  for (auto _ : state) bytes = mv::render_frame(a, b, false).size();
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderOneLineChanged);

void BM_RenderWindowScrolled(benchmark::State& state) {
  mv::Console console;
  mv::console_init(console);
  console.screen = busy_screen();
  mv::Screen a = console.screen;
  mv::console_scroll_up(console, 1, 1, 24, 80, 1, 0x07);
  mv::console_write_at(console, 24, 1, " FILE12.ZIP     1012 bytes  from John Q Caller", 0x0B);
  const mv::Screen& b = console.screen;
  size_t bytes = 0;
  for (auto _ : state) bytes = mv::render_frame(a, b, false).size();
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderWindowScrolled);

void BM_RenderFullFrame(benchmark::State& state) {
  mv::Screen s = busy_screen();
  size_t bytes = 0;
  for (auto _ : state) bytes = mv::render_frame(mv::Screen{}, s, true).size();
  state.counters["frame_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RenderFullFrame);

}  // namespace

BENCHMARK_MAIN();
