// The sysop's chat: he breaks in with Alt+C at a command prompt, and both
// sides type to each other until either presses ESC or he presses Alt+C
// again. Every wait goes through get_key, so the guards keep running.
#pragma once

#include "door/session/session.h"

namespace mv {

// The sysop breaks in and types with the caller (Alt+C at a command prompt).
void sysop_chat(Session& session);

}  // namespace mv
