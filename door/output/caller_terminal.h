// The caller's terminal at the two edges of the line. Everything inside the
// door is CP437; what goes out on the line is encoded once, here, as the
// caller's terminal needs it (CP437 as it is, UTF-8, or ASCII), and what he
// types is decoded here into CP437 before it becomes a key. The sysop's
// console always sees the CP437 bytes. A protocol transfer bypasses both
// edges: the driver gets the line as it is.
//
// How the terminal is found is door/session/terminal.h's; this is only what
// was found and the state of the input side.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/charset.h"
#include "platform/serial.h"

namespace mv {

struct CallerTerminal {
  Charset charset = Charset::cp437;
  std::string charset_found_by = "default";  // for the sysop: "switch", "terminal.ini", ...
  int cols = 0, rows = 0;                    // the caller's screen; 0 when not known
  std::string size_found_by;

  // Input: line bytes taken off the port and not yet handed out (what the
  // terminal probe read that was no answer of its), the bytes of what may be
  // a late cursor-position report, the UTF-8 reader, and the decoded keys.
  std::string held;
  std::string maybe_report;
  int64_t maybe_report_since = 0;
  // Cursor-position reports a probe asked for and has not had: one that
  // comes late is swallowed, never typed into a field.
  int owed_reports = 0;
  Utf8Reader utf8;
  std::string keys;
  size_t keys_at = 0;  // the next key in `keys`

  std::string encoded;  // the output side's buffer, kept for its capacity
};

// Queues CP437 text for the line, encoded for the caller's terminal.
void terminal_send(CallerTerminal& terminal, Port& port, std::string_view text);

// The next byte the caller typed, in CP437 (0-255), or -1 when no whole
// character waits. A byte that may begin a late cursor-position report is
// held until the report is whole or now_ms shows it is not coming.
int terminal_take_key(CallerTerminal& terminal, Port& port, int64_t now_ms);
// Milliseconds until a held byte is given up as no report (-1: none held).
int terminal_pending_ms(const CallerTerminal& terminal, int64_t now_ms);
// After the line was the protocol driver's: half a character or half a
// report from before it is dropped, so that nothing of it joins what comes
// next.
void terminal_reset_input(CallerTerminal& terminal);

// The input side alone, fed the line's bytes: for the probe's left-overs
// and for tests. The decoded keys are appended to terminal.keys.
void terminal_feed(CallerTerminal& terminal, std::string_view bytes, int64_t now_ms);

// A cursor-position report, ESC [ row ; col R (at most four digits each),
// or the start of one: how far a run that begins with ESC has come.
enum class ReportShape { partial, whole, other };
ReportShape cursor_report_shape(std::string_view run);

}  // namespace mv
