// The sysop's status line on row 25 of the local console; never sent to the
// caller. It keeps no state of its own: every drawing writes the whole line
// from Output::status, which start-up fills once the caller is known, so it
// can be drawn again after a protocol transfer without asking anyone.
#pragma once

#include "door/output/output.h"

namespace mv {

// On: draws it from out.status. Off: blanks it, sends one line end and
// flushes the output (it precedes the protocol driver and the end).
void draw_status_line(Output& out, bool on);

}  // namespace mv
