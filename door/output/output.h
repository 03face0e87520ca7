// The output path: everything the caller sees goes out through print_text,
// drawn first on the local console, then sent on the line.
//
// The line's bytes are encoded for the caller's terminal (UTF-8 or ASCII
// where his terminal needs it, door/output/caller_terminal.h), gathered and
// go out as one write at flush_output,
// which the door reaches whenever it is about to wait (get_key, the status
// line's off-switch before the driver, the end of the visit), or as soon as
// 4 KiB are pending. The local console is drawn from the same gathered bytes
// just before they are sent, so it still never lags the line; the sysop's
// screen is redrawn at the flush points, and at most every 20 ms while
// output streams.
//
// Output is all the output path knows of a visit: the sysop's console with
// its interpreter, the caller's line and the few facts that decide what is
// sent and what row 25 shows. The session context is an Output with the rest
// of the visit on top (door/session/session.h), so the layers above pass
// their session and this layer never needs to know one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/output/caller_terminal.h"
#include "door/output/local_ansi.h"
#include "platform/console.h"
#include "platform/serial.h"

namespace mv {

// What the status line shows; fixed at start-up.
struct StatusFacts {
  std::string user_name;
  int16_t security_level = 0;
  int32_t connect_speed = 0;
  bool is_sysop = false;
  int16_t desqview_version = 0;
  std::string terminal;  // the caller's charset ("UTF-8", ...); "" when there is no line
};

struct Output {
  Console console;
  LocalAnsi ansi;
  Port port;
  CallerTerminal terminal;  // what the line's edges translate, and how
  bool local_mode = false;  // no line: nothing is sent
  bool ansi_enabled = false;
  std::string backspace_erase = "\b \b";
  std::string line_end = "\r\n";
  StatusFacts status;
  std::string local_pending;    // printed, not yet drawn on the console model
  int64_t last_refresh_ms = 0;  // when the sysop's screen was last redrawn
};

void print_text(Output& out, std::string_view text, bool newline);
// Draws and sends what print_text gathered, and redraws the sysop's screen.
void flush_output(Output& out);
// Foreground 0-31 (base + 8 bright + 16 blink), background 0-7; only when the
// caller has ANSI colour.
void set_colour(Output& out, int foreground, int background);
std::string colour_sequence(int foreground, int background, bool bold, bool blink);

}  // namespace mv
