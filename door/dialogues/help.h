#pragma once

#include "door/session/session.h"

namespace mv {

// The "?" command: one section of "Morvanto.Hlp", tokens filled in.
void show_help(Session& session);

}  // namespace mv
