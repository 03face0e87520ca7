// The local console: an 80 x 25 model of a PC text screen (a CP437 character
// and an attribute byte per cell) with the BIOS-like operations the programs
// use, and a renderer that draws the model onto the host terminal.
//
// Rows and columns are 1-based (row 25 is the door's status line). The
// operations only change the model; console_refresh draws what changed since
// the last refresh when a terminal is attached. Without a terminal the model
// is kept and nothing is drawn.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/charset.h"  // cp437_to_unicode, unicode_to_cp437

namespace mv {

inline constexpr int console_rows = 25;
inline constexpr int console_cols = 80;

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct Screen {
  Cell cells[console_rows][console_cols];
  int cursor_row = 1;  // 1-based
  int cursor_col = 1;
  int cursor_top = 6;  // cursor shape: first and last scan line
  int cursor_bottom = 7;
  bool cursor_visible = true;
};

// How the host terminal is told the cursor shape (underline, or the tall
// cursor of insert mode): DECSCUSR (xterm and most emulators), the Linux
// console's own sequence, or not at all.
enum class CursorStyle { none, decscusr, linux_console };

struct RenderOptions {
  bool monochrome = false;  // draw as an MDA: intensity, underline, reverse, blink only
  CursorStyle cursor_style = CursorStyle::decscusr;
  // The host terminal's size. With fewer than 25 rows the model is shown
  // from its row 26 - rows on, so that the status line (row 25) stays on the
  // terminal's last row; columns past the terminal's width are not drawn.
  int rows = console_rows;
  int cols = console_cols;
};

// The model and, while attached, the owner of the host terminal's mode: a
// console that goes out of scope gives the terminal back (console_detach).
struct Console {
  Screen screen;
  bool monochrome = false;  // a monochrome adapter: SGR colours are not shown
  int bells = 0;            // bells rung so far (also sent to the terminal)
  // Host terminal, when attached.
  int term_fd = -1;
  bool attached = false;
  struct termios saved_mode = {};
  Screen shown;  // what the terminal shows now
  bool shown_valid = false;
  int pending_bells = 0;
  bool shown_monochrome = false;                     // the mode `shown` was drawn in
  CursorStyle cursor_style = CursorStyle::decscusr;  // chosen at attach from TERM
  bool term_lost = false;  // a write failed for good: nothing more is drawn
  // The terminal's size as last asked, and when it was asked.
  int term_rows = console_rows;
  int term_cols = console_cols;
  int64_t size_checked_ms = 0;

  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();
};

void console_init(Console& console);

// Writes text at (row, col) in one attribute without moving the cursor;
// clipped at the end of the row.
void console_write_at(Console& console, int row, int col, std::string_view text, uint8_t attr);
// Scrolls the window (top..bottom, left..right) up by lines, filling the new
// lines with blanks in attr; lines >= the window's height blanks it all, and
// lines <= 0 changes nothing.
void console_scroll_up(Console& console, int top, int left, int bottom, int right, int lines,
                       uint8_t attr);
void console_set_cursor(Console& console, int row, int col);
void console_set_cursor_shape(Console& console, int top, int bottom);
void console_show_cursor(Console& console, bool visible);
// Teletype output over the whole screen: printable characters at the cursor in
// attr, CR, LF, BS and BEL acted on, scrolling all 25 rows at the bottom.
void console_teletype(Console& console, std::string_view text, uint8_t attr = 0x07);
void console_bell(Console& console);

// The bytes that turn a terminal showing `last` into one showing `now`
// (everything when `full`): only changed cells, CP437 as UTF-8, attributes as
// SGR, then the cursor. A pure function. The terminal's SGR state is taken as
// unknown at the start of every frame. Characters 0 and 255 are drawn as
// blanks, 1-31 and 127 as their PC glyphs.
std::string render_frame(const Screen& last, const Screen& now, bool full);
std::string render_frame(const Screen& last, const Screen& now, bool full,
                         const RenderOptions& options);

// Attaches the host terminal on fd: raw mode, and the terminal restored on
// every way out (console_detach, normal exit, fatal signal). False when fd is
// not a terminal. Nothing is written until the first refresh, which clears
// the terminal and draws everything. Signals that end the program in an
// orderly way (SIGHUP, SIGTERM, SIGINT) are left to the program, which calls
// console_detach; with raw mode on, Ctrl+C arrives as the key 3. The
// terminal's size is followed: a SIGWINCH (which also cuts short the wait
// the program is in, so that it refreshes) or a new size seen at a refresh
// (a terminal that is not the controlling one sends no signal) redraws the
// whole console at the next refresh.
bool console_attach(Console& console, int fd);
void console_detach(Console& console);
// Draws what changed since the last refresh, and any bells; a no-op when not
// attached or when nothing changed. Detach draws a last refresh first when
// the terminal shows the model already.
void console_refresh(Console& console);

}  // namespace mv
