#pragma once

#include <string_view>

#include "door/session/session.h"

namespace mv {

// The door's main program: start-up, then logon mode or the menu loop.
[[noreturn]] void main_menu(Session& session, std::string_view command_tail);
int show_menu(Session& session);
bool has_waiting_files(Session& session);

}  // namespace mv
