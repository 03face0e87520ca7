// The caller's line: descriptors 0 (from the caller) and 1 (to him). Its
// modes for the transfer (set up, kept, restored) and the few writes and
// reads the driver makes on it outside the pump.
#pragma once

#include <termios.h>

#include <string_view>

namespace mv::driver {

// The line made 8-bit transparent for the transfer, and what it was before.
struct LineMode {
  bool is_tty = false;
  struct termios saved = {};
  struct termios applied = {};  // the transfer's mode, as the tty took it
  int flags0 = -1;              // the file status flags of 0 and 1 before
  int flags1 = -1;
};

// Transparent, and non-blocking; blocking instead when lrzsz writes to the
// line itself (shared): lrzsz must not meet EAGAIN, and 0 and 1 may be one
// open file whose flags they share. keep_xon leaves software flow control
// as the door set it (ZModem escapes XON and XOFF, X- and Y-Modem do not).
// False, said on stderr, when the line would not take them (line_restore
// then undoes what it did take).
[[nodiscard]] bool line_setup(LineMode& mode, bool keep_xon, bool shared);
// Puts the transfer's mode back when something else changed it.
void line_keep(const LineMode& mode);
// Back to the modes and flags of before line_setup; said on stderr when the
// line would not take them.
void line_restore(const LineMode& mode);

// Writes bytes now, outside the pump; a line that takes nothing for a second
// is left alone.
void line_send_now(std::string_view bytes);
// Drops what the line sends until it is quiet (two seconds at most).
void line_discard_input();
// The cancel of X-, Y- and ZModem alike, so the caller's program stops too.
void line_cancel();

}  // namespace mv::driver
