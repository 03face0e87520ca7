// The door's main program: start-up, then logon mode or the menu loop, and
// end_session once with the reason the visit ended, whatever ended it: the
// caller's Q, the end of logon mode, or what start-up or a command unwound
// with (door/session/visit_end.h). The menu files are the board directory's.
#pragma once

#include <string>
#include <vector>

#include "door/session/session.h"

namespace mv {

// The menu shown to callers with ANSI colour and without, in the board
// directory; without one the door shows its own.
inline constexpr const char* colour_menu_file_name = "Morvanto.Clr";
inline constexpr const char* plain_menu_file_name = "Morvanto.Bbs";

// Takes the program's arguments (door/session/command_line.h). Returns when
// the visit has ended (or start-up failed); the program then ends with exit
// code 0.
void main_menu(Session& session, const std::vector<std::string>& arguments);
int show_menu(Session& session);
bool has_waiting_files(Session& session);

}  // namespace mv
