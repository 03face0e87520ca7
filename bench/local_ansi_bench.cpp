// The local ANSI interpreter against libvterm's parser and screen on the same
// 16 MiB stream of mixed ANSI screens (text, SGR, cursor moves, clears, erase
// line), both fed in 4 KiB pieces. Compare the two bytes_per_second figures.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <random>
#include <string>

#include "door/output/local_ansi.h"

namespace {

constexpr size_t stream_size = 16 << 20;
constexpr size_t piece = 4096;

// Screens like menus, ANSI art and door output. Characters above 127 stay in
// A0-FF (box drawing and blocks), which an 8-bit terminal also prints.
const std::string& screens() {
  static const std::string s = [] {
    std::mt19937 rng(42);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string out;
    while (out.size() < stream_size) {
      out += "\x1b[0m\x1b[2J\x1b[1;1H";
      for (int line = 0; line < 40; ++line) {
        switch (pick(6)) {
          case 0:  // a framed menu line
            out += "\x1b[0;1;37;40m\xba\x1b[0;1;36;40m  (" + std::string(1, 'A' + pick(26)) +
                   ") Something to choose from the menu    \x1b[0;1;37;40m\xba\r\n";
            break;
          case 1:  // ANSI art: positioned blocks in colour
            for (int k = 0; k < 6; ++k) {
              out += "\x1b[" + std::to_string(1 + pick(24)) + ";" + std::to_string(1 + pick(70)) +
                     "H\x1b[1;3" + std::to_string(pick(8)) + ";4" + std::to_string(pick(8)) +
                     "m\xdb\xdb\xb2\xb1\xb0\xb0";
            }
            out += "\x1b[0m\r\n";
            break;
          case 2:  // a full line that wraps
            out += "\x1b[0;37;40m" + std::string(80, static_cast<char>('a' + pick(26))) + "\r\n";
            break;
          case 3:  // list output with values in colour
            out += "\x1b[0;1;33;40mFILE" + std::to_string(pick(1000)) +
                   ".ZIP\x1b[0;1;31;40m  123,456\x1b[0;1;36;40m  waiting since 12-23-2026\r\n";
            break;
          case 4:  // cursor work
            out += "\x1b[s\x1b[2A\x1b[10C*\x1b[u\x1b[K\x1b[3D\b \b\t>\r\n";
            break;
          default:  // plain text
            out += "Welcome to the board. Please choose a command from the menu below.\r\n";
        }
      }
    }
    out.resize(stream_size);
    return out;
  }();
  return s;
}

void BM_local_ansi_write(benchmark::State& state) {
  const std::string& s = screens();
  mv::Console console;
  mv::console_init(console);
  mv::LocalAnsi ansi;
  mv::local_ansi_init(ansi, console);
  for (auto _ : state) {
    for (size_t pos = 0; pos < s.size(); pos += piece) {
      mv::local_ansi_write(ansi, console, std::string_view(s).substr(pos, piece));
    }
    benchmark::DoNotOptimize(console.screen.cells[0][0]);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

void BM_vterm_input_write(benchmark::State& state) {
  const std::string& s = screens();
  VTerm* vt = vterm_new(24, 80);
  vterm_set_utf8(vt, 0);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  for (auto _ : state) {
    for (size_t pos = 0; pos < s.size(); pos += piece) {
      vterm_input_write(vt, s.data() + pos, std::min(piece, s.size() - pos));
    }
    VTermScreenCell cell;
    vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
    benchmark::DoNotOptimize(cell);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  vterm_free(vt);
}

}  // namespace

BENCHMARK(BM_local_ansi_write)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_vterm_input_write)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
