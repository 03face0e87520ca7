#pragma once

#include "door/session/session.h"

namespace mv {

// The sysop breaks in and types with the caller (Alt+C at a command prompt).
void sysop_chat(Session& session);

}  // namespace mv
