// Start-up: command tail, door information file, Morvanto.Cfg, the caller's
// user record, the guards once, the caller log and the serial port.
//
// start_session reports how it went as its result and never ends the visit
// by throwing: a first step that fails refuses the visit (told on the local
// console, nothing touched); anything later, a guard or a failed data file,
// ends it, and the result carries the reason for end_session.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/session/session.h"
#include "door/session/visit_end.h"

namespace mv {

enum class StartOutcome {
  ready,    // the visit runs: logon mode or the menu
  refused,  // the message is on the local console; no end_session, nothing written
  ended,    // the visit ended during start-up: end_session runs with `end`
};

struct StartResult {
  StartOutcome outcome = StartOutcome::ready;
  VisitEnd end;  // ended: why
};

// Takes the command line's words (door/session/command_line.h); the board's
// files are those of session.board_dir.
[[nodiscard]] StartResult start_session(Session& session, const std::vector<std::string>& words);
// The same for a command tail in one text, split into words at blanks.
[[nodiscard]] StartResult start_session(Session& session, std::string_view command_tail);
// The door file's lines (session.door_lines, read from door_info_path) taken
// as start-up takes them: the caller, his line (a handle this process does
// not hold already replaced by what the door uses instead; /STDIO), the
// node and the caller log's path. Opens nothing; also for a check of the
// board's set-up.
void take_door_lines(Session& session, const DropSwitches& switches);
std::string build_port_descriptor(Session& session);
int16_t detect_desqview();

}  // namespace mv
