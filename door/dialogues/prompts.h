// The shared dialogues: command prompt with the time banner, fixed-width line
// input, the ENTER pause and the MORE question.
#pragma once

#include <string>
#include <string_view>

#include "door/session/session.h"

namespace mv {

int command_prompt(Session& session, std::string_view title, std::string_view keys);
std::string input_line(Session& session, int width);
void press_enter(Session& session);
// 83 ("S"), 78 ("N") or 13 (ENTER).
int more_prompt(Session& session);

}  // namespace mv
