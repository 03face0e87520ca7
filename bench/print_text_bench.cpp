// print_text pushing 4 MiB of door-style output (short texts with colour
// changes, as lists and menus make it) to a pty whose other side reads as fast
// as it can, against writing the very same bytes to a pty in 4 KiB writes.
// Compare the two bytes_per_second figures. print_text gathers what it is
// given and writes it in 4 KiB pieces; the door flushes the rest when it next
// waits, as each iteration does at its end. The local-mode figures are the
// sysop's screen alone: the model, and the model drawn on a terminal.
//
// The caller's charset: the same output on a CP437 line through print_text
// as it was before lines had a charset (print_text_before below, the old
// body kept as the yardstick) and as it is, side by side, and on a UTF-8
// line; then a menu of box-drawing frames, where every other byte is one a
// UTF-8 line gets as three. Compare the CP437 pairs as a ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "door/output/local_ansi.h"
#include "door/output/output.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/serial.h"

namespace {

constexpr size_t total = 4 << 20;

struct Text {
  int colour;  // -1: no colour change before the text
  std::string text;
  bool newline;
};

// A waiting-files list over and over: colour, name, colour, value, colour, date.
const std::vector<Text>& door_output() {
  static const std::vector<Text> texts = [] {
    std::vector<Text> out;
    size_t bytes = 0;
    for (int n = 0; bytes < total; ++n) {
      std::string name = "FILE" + std::to_string(n % 1000) + ".ZIP";
      name.resize(13, ' ');
      Text line[] = {{14, " " + name, false},
                     {12, std::to_string(1000 + n % 90000) + " bytes", false},
                     {11, "  from John Q Caller", false},
                     {15, "  12-23-2026", true}};
      for (auto& t : line) {
        bytes += t.text.size() + (t.newline ? 2 : 0) +
                 mv::colour_sequence(t.colour & 7, 0, t.colour & 8, t.colour & 16).size();
        out.push_back(t);
      }
    }
    return out;
  }();
  return texts;
}

// Reads the master side as fast as it can until `want` bytes came.
struct Reader {
  int fd;
  std::atomic<size_t> want{0};
  std::atomic<size_t> got{0};
  std::atomic<bool> stop{false};
  std::thread thread;
  explicit Reader(int master) : fd(master) {
    thread = std::thread([this] {
      std::vector<char> buf(1 << 16);
      while (!stop.load()) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        ssize_t n = read(fd, buf.data(), buf.size());
        if (n > 0) got += static_cast<size_t>(n);
      }
    });
  }
  void wait_for(size_t n) {
    while (got.load() < n) std::this_thread::yield();
  }
  ~Reader() {
    stop = true;
    thread.join();
  }
};

struct Pty {
  int master = -1, slave = -1;
  Pty() {
    struct termios raw;
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) std::abort();
  }
  ~Pty() {
    close(slave);
    close(master);
  }
};

// A menu as the colour menus are: frames of double lines around text.
const std::vector<Text>& menu_output() {
  static const std::vector<Text> texts = [] {
    std::vector<Text> out;
    const std::string top = "\xc9" + std::string(78, '\xcd') + "\xbb";
    const std::string bottom = "\xc8" + std::string(78, '\xcd') + "\xbc";
    const std::string middle = "\xba   <U> Upload A File     <D> Download A File    <Q> Quit" +
                               std::string(21, ' ') + "\xba";
    for (size_t bytes = 0; bytes < total; bytes += 3 * 80 + 6 + 3 * 14) {
      out.push_back({11, top, true});
      out.push_back({15, middle, true});
      out.push_back({11, bottom, true});
    }
    return out;
  }();
  return texts;
}

// print_text and set_colour as they were before the caller's charset: the
// text went to the line unchanged. The yardstick of what the encoding costs.
void print_text_before(mv::Output& out, std::string_view text, bool newline) {
  out.local_pending.append(text);
  if (newline) out.local_pending.append(out.line_end);
  if (!out.local_mode) {
    mv::port_send(out.port, text);
    if (newline) mv::port_send(out.port, out.line_end);
  }
  if (out.local_pending.size() >= 4096) {
    mv::local_ansi_write(out.ansi, out.console, out.local_pending);
    out.local_pending.clear();
    mv::port_flush(out.port);
  }
}

void set_colour_before(mv::Output& out, int foreground, int background) {
  int f = foreground & 7;
  print_text_before(out, mv::colour_sequence(f, background, foreground & 8, foreground & 16),
                    false);
}

// The same bytes, as print_text would have sent them.
std::string door_bytes() {
  std::string out;
  for (const Text& t : door_output()) {
    if (t.colour >= 0) out += mv::colour_sequence(t.colour & 7, 0, t.colour & 8, t.colour & 16);
    out += t.text;
    if (t.newline) out += "\r\n";
  }
  return out;
}

// Bytes of door output per iteration (what print_text is given), and what a
// line of the charset carries for them.
size_t given_bytes(const std::vector<Text>& texts, mv::Charset charset = mv::Charset::cp437) {
  std::string line;
  for (const Text& t : texts) {
    if (t.colour >= 0) line += mv::colour_sequence(t.colour & 7, 0, t.colour & 8, t.colour & 16);
    mv::encode_for_terminal(charset, t.text, line);
    if (t.newline) line += "\r\n";
  }
  return line.size();
}

enum class Path { before, now };

// The texts through print_text on a line of the charset, flushed at the end
// of each iteration as before the caller's next key; throughput counted in
// the bytes print_text was given.
void on_line(benchmark::State& state, const std::vector<Text>& texts, mv::Charset charset,
             Path path) {
  const size_t size = given_bytes(texts);
  Pty pty;
  setenv("MORVANTO_COM1", ttyname(pty.slave), 1);
  mv::Output session;
  mv::console_init(session.console);
  mv::local_ansi_init(session.ansi, session.console);
  session.ansi_enabled = true;
  session.terminal.charset = charset;
  if (!mv::port_open(session.port, "COM1:115200,N,8,1,RB512,RTS")) std::abort();
  Reader reader(pty.master);
  const size_t line_bytes = given_bytes(texts, charset);
  size_t sent = 0;
  for (auto _ : state) {
    for (const Text& t : texts) {
      if (path == Path::before) {
        if (t.colour >= 0) set_colour_before(session, t.colour, 0);
        print_text_before(session, t.text, t.newline);
      } else {
        if (t.colour >= 0) mv::set_colour(session, t.colour, 0);
        mv::print_text(session, t.text, t.newline);
      }
    }
    mv::flush_output(session);
    sent += line_bytes;
    reader.wait_for(sent);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["line_per_byte"] = static_cast<double>(line_bytes) / static_cast<double>(size);
  mv::port_close(session.port);
}

void BM_print_text_before(benchmark::State& state) {
  on_line(state, door_output(), mv::Charset::cp437, Path::before);
}
void BM_print_text(benchmark::State& state) {
  on_line(state, door_output(), mv::Charset::cp437, Path::now);
}
void BM_print_text_utf8(benchmark::State& state) {
  on_line(state, door_output(), mv::Charset::utf8, Path::now);
}
void BM_menu_before(benchmark::State& state) {
  on_line(state, menu_output(), mv::Charset::cp437, Path::before);
}
void BM_menu(benchmark::State& state) {
  on_line(state, menu_output(), mv::Charset::cp437, Path::now);
}
void BM_menu_utf8(benchmark::State& state) {
  on_line(state, menu_output(), mv::Charset::utf8, Path::now);
}

// The share of the local screen: the same calls in local mode, nothing sent.
void BM_print_text_local(benchmark::State& state) {
  static const size_t size = door_bytes().size();
  mv::Output session;
  mv::console_init(session.console);
  mv::local_ansi_init(session.ansi, session.console);
  session.ansi_enabled = true;
  session.local_mode = true;
  for (auto _ : state) {
    for (const Text& t : door_output()) {
      if (t.colour >= 0) mv::set_colour(session, t.colour, 0);
      mv::print_text(session, t.text, t.newline);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The same in local mode with the sysop's screen drawn on a terminal (a pty
// read as fast as it can be): redrawn at most every 20 ms while the text
// streams, and at the flush that ends each iteration.
void BM_print_text_local_drawn(benchmark::State& state) {
  static const size_t size = door_bytes().size();
  Pty pty;
  mv::Output session;
  mv::console_init(session.console);
  mv::local_ansi_init(session.ansi, session.console);
  session.ansi_enabled = true;
  session.local_mode = true;
  Reader reader(pty.master);
  if (!mv::console_attach(session.console, pty.slave)) std::abort();
  for (auto _ : state) {
    for (const Text& t : door_output()) {
      if (t.colour >= 0) mv::set_colour(session, t.colour, 0);
      mv::print_text(session, t.text, t.newline);
    }
    mv::flush_output(session);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  mv::console_detach(session.console);
  // What the sysop's terminal was sent per byte of door output.
  state.counters["drawn_per_byte"] =
      static_cast<double>(reader.got.load()) / static_cast<double>(state.iterations() * size);
}

void BM_write_4k(benchmark::State& state) {
  static const std::string bytes = door_bytes();
  Pty pty;
  Reader reader(pty.master);
  size_t sent = 0;
  for (auto _ : state) {
    for (size_t pos = 0; pos < bytes.size();) {
      ssize_t n = write(pty.slave, bytes.data() + pos, std::min<size_t>(4096, bytes.size() - pos));
      if (n > 0) pos += static_cast<size_t>(n);
    }
    sent += bytes.size();
    reader.wait_for(sent);
  }
  state.SetBytesProcessed(static_cast<int64_t>(sent));
}

}  // namespace

BENCHMARK(BM_print_text_before)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_print_text)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_print_text_utf8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_menu_before)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_menu)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_menu_utf8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_print_text_local)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_print_text_local_drawn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_write_4k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
