// The sysop's status line on row 25 of the local console; never sent to the caller.
#pragma once

#include "door/output/output.h"

namespace mv {

// On: draws it from out.status. Off: blanks it, sends one line end and
// flushes the output (it precedes the protocol driver and the end).
void draw_status_line(Output& out, bool on);

}  // namespace mv
