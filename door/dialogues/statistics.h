#pragma once

#include "door/session/session.h"

namespace mv {

void show_statistics(Session& session);
void toggle_expert_mode(Session& session);
void show_about(Session& session);

}  // namespace mv
