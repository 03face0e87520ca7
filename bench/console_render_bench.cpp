// render_frame on a busy screen: nothing changed, one line of door output
// changed (what each console_refresh after a print costs), and a full frame.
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
  for (auto _ : state) benchmark::DoNotOptimize(mv::render_frame(a, b, false));
}
BENCHMARK(BM_RenderOneLineChanged);

void BM_RenderFullFrame(benchmark::State& state) {
  mv::Screen s = busy_screen();
  for (auto _ : state) benchmark::DoNotOptimize(mv::render_frame(mv::Screen{}, s, true));
}
BENCHMARK(BM_RenderFullFrame);

}  // namespace

BENCHMARK_MAIN();
