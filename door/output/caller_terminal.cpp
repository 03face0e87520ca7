// The caller's terminal at the line's edges; see caller_terminal.h.
//
// Input runs through two stages: while a probe still owes cursor-position
// reports, a run that looks like one (ESC [ row ; col R) is held byte by
// byte and dropped when whole; then, for a UTF-8 terminal, the UTF-8 reader.
// Everything else reaches `keys` in the order it came.
#include "door/output/caller_terminal.h"

#include "platform/charset.h"
#include "platform/serial.h"

namespace mv {

namespace {

constexpr char esc = '\x1b';
// A terminal sends a report in one piece; bytes that stop short of one for
// this long are keys after all (the Esc key, say).
constexpr int64_t report_patience_ms = 50;
constexpr size_t report_digits = 4;

using Shape = ReportShape;

}  // namespace

ReportShape cursor_report_shape(std::string_view s) {
  size_t i = 1;
  auto digits = [&] {
    size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i == s.size()) return Shape::partial;
  if (s[i++] != '[') return Shape::other;
  size_t row = digits();
  if (row > report_digits) return Shape::other;
  if (i == s.size()) return Shape::partial;
  if (row == 0 || s[i++] != ';') return Shape::other;
  size_t col = digits();
  if (col > report_digits) return Shape::other;
  if (i == s.size()) return Shape::partial;
  if (col == 0 || s[i++] != 'R') return Shape::other;
  return i == s.size() ? Shape::whole : Shape::other;
}

namespace {

void decode(CallerTerminal& t, std::string_view bytes) {
  if (t.charset == Charset::utf8)
    utf8_to_cp437(t.utf8, bytes, t.keys);
  else
    t.keys.append(bytes);
}

void release_held_report(CallerTerminal& t) {
  std::string run = std::move(t.maybe_report);
  t.maybe_report.clear();
  decode(t, run);
}

void feed_byte(CallerTerminal& t, char c, int64_t now_ms) {
  if (t.maybe_report.empty()) {
    if (c == esc && t.owed_reports > 0) {
      t.maybe_report.assign(1, c);
      t.maybe_report_since = now_ms;
    } else {
      decode(t, std::string_view(&c, 1));
    }
    return;
  }
  t.maybe_report.push_back(c);
  switch (cursor_report_shape(t.maybe_report)) {
    case Shape::whole:
      t.maybe_report.clear();
      --t.owed_reports;
      break;
    case Shape::other:
      // Not a report: what came before this byte are keys, and the byte
      // itself may begin a report.
      t.maybe_report.pop_back();
      release_held_report(t);
      feed_byte(t, c, now_ms);
      break;
    case Shape::partial:
      break;
  }
}

}  // namespace

void terminal_send(CallerTerminal& terminal, Port& port, std::string_view text) {
  if (terminal.charset == Charset::cp437 || !has_upper_half(text)) {
    port_send(port, text);
    return;
  }
  terminal.encoded.clear();
  encode_for_terminal(terminal.charset, text, terminal.encoded);
  port_send(port, terminal.encoded);
}

void terminal_feed(CallerTerminal& terminal, std::string_view bytes, int64_t now_ms) {
  if (terminal.owed_reports == 0 && terminal.maybe_report.empty()) {
    decode(terminal, bytes);
    return;
  }
  for (char c : bytes) feed_byte(terminal, c, now_ms);
}

int terminal_take_key(CallerTerminal& terminal, Port& port, int64_t now_ms) {
  CallerTerminal& t = terminal;
  if (t.keys_at >= t.keys.size()) {
    t.keys.clear();
    t.keys_at = 0;
    if (!t.held.empty()) {
      std::string held = std::move(t.held);
      t.held.clear();
      terminal_feed(t, held, now_ms);
    }
    if (t.keys.empty()) {
      std::string bytes;
      for (int n = port_waiting(port); n > 0; --n) {
        int b = port_take_byte(port);
        if (b < 0) break;
        bytes.push_back(static_cast<char>(b));
      }
      terminal_feed(t, bytes, now_ms);
    }
    if (!t.maybe_report.empty() && now_ms - t.maybe_report_since >= report_patience_ms)
      release_held_report(t);
  }
  if (t.keys_at >= t.keys.size()) return -1;
  return static_cast<uint8_t>(t.keys[t.keys_at++]);
}

int terminal_pending_ms(const CallerTerminal& terminal, int64_t now_ms) {
  if (terminal.maybe_report.empty()) return -1;
  int64_t left = terminal.maybe_report_since + report_patience_ms - now_ms;
  return left < 0 ? 0 : static_cast<int>(left);
}

void terminal_reset_input(CallerTerminal& terminal) {
  terminal.utf8 = {};
  terminal.maybe_report.clear();
}

}  // namespace mv
