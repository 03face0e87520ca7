// The output path: every byte for the caller is gathered for the sysop's
// console and for the line, unchanged (no line-end translation, no
// filtering) but for the caller's character set, and drawn on the console
// before it is sent. Colour changes are one SGR sequence that always starts
// with 0.
#include "door/output/output.h"

#include "door/output/caller_terminal.h"
#include "door/output/local_ansi.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial.h"

namespace mv {

namespace {

// SGR pieces by PC base colour (PC and ANSI number the colours differently).
constexpr const char* foreground_piece[8] = {";30", ";34", ";32", ";36",
                                             ";31", ";35", ";33", ";37"};
constexpr const char* background_piece[8] = {";40", ";44", ";42", ";46",
                                             ";41", ";45", ";43", ";47"};

// While text streams, the sysop's screen is redrawn at most this often.
constexpr int64_t refresh_interval_ms = 20;
// Gathered output is drawn and sent once this much is pending.
constexpr size_t pending_limit = 4096;

void draw_pending(Output& out) {
  if (out.local_pending.empty()) return;
  local_ansi_write(out.ansi, out.console, out.local_pending);
  out.local_pending.clear();
}

void refresh(Output& out, int64_t now) {
  draw_pending(out);
  console_refresh(out.console);
  out.last_refresh_ms = now;
}

}  // namespace

void print_text(Output& out, std::string_view text, bool newline) {
  out.local_pending.append(text);
  if (newline) out.local_pending.append(out.line_end);
  if (!out.local_mode) {
    terminal_send(out.terminal, out.port, text);
    if (newline) port_send(out.port, out.line_end);
  }
  if (out.local_pending.size() >= pending_limit) {
    draw_pending(out);
    port_flush(out.port);
  }
  if (!out.console.attached) return;
  int64_t now = monotonic_ms();
  if (now - out.last_refresh_ms >= refresh_interval_ms) refresh(out, now);
}

void flush_output(Output& out) {
  draw_pending(out);
  port_flush(out.port);
  refresh(out, monotonic_ms());
}

void set_colour(Output& out, int foreground, int background) {
  if (!out.ansi_enabled) return;
  bool blink = foreground >= 16;
  if (blink) foreground -= 16;
  bool bold = foreground >= 8;
  if (bold) foreground -= 8;
  print_text(out, colour_sequence(foreground, background, bold, blink), false);
}

// Base colours outside 0-7 are never passed; they are taken modulo 8.
std::string colour_sequence(int foreground, int background, bool bold, bool blink) {
  std::string s = "\x1b[0";
  if (bold) s += ";1";
  if (blink) s += ";5";
  s += foreground_piece[foreground & 7];
  s += background_piece[background & 7];
  s += 'm';
  return s;
}

}  // namespace mv
