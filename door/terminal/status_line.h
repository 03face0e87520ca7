// The sysop's status line on row 25 of the local console; never sent to the caller.
#pragma once

#include "door/session/session.h"

namespace mv {

// On: draws it from the session context. Off: blanks it and sends one line end.
void draw_status_line(Session& session, bool on);

}  // namespace mv
