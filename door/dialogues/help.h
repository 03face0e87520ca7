// The help viewer: one section of the board's "Morvanto.Hlp", chosen by a
// command key, paged with the MORE question, with @TOKEN@ names replaced by
// the configured values. A help file that cannot be opened is told to the
// caller; one whose reading fails part way is told to the sysop at the end
// of the visit.
#pragma once

#include "door/session/session.h"

namespace mv {

inline constexpr const char* help_file_name = "Morvanto.Hlp";

// The "?" command: one section of "Morvanto.Hlp", tokens filled in.
void show_help(Session& session);

}  // namespace mv
