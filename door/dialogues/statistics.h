// Small menu commands on the caller's own record: his statistics (read
// afresh, as other lines may have moved his counters), the expert-mode
// toggle (stored at once, under the lock of "MVUsers.Dat") and the about screen.
#pragma once

#include "door/session/session.h"

namespace mv {

void show_statistics(Session& session);
void toggle_expert_mode(Session& session);
void show_about(Session& session);

}  // namespace mv
