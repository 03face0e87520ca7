// The door's main program: start-up, then logon mode or the menu loop.
#pragma once

#include <string_view>

#include "door/session/session.h"

namespace mv {

// Returns when the visit has ended (or start-up failed); the program then
// ends with exit code 0.
void main_menu(Session& session, std::string_view command_tail);
int show_menu(Session& session);
bool has_waiting_files(Session& session);

}  // namespace mv
