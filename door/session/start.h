// Start-up: command tail, door information file, Morvanto.Cfg, the caller's
// user record, the guards once, the caller log and the serial port.
#pragma once

#include <string>
#include <string_view>

#include "door/session/session.h"

namespace mv {

// Takes the upper-cased command tail. False when a first step failed (the
// message is on standard output, nothing else was touched); a later failure
// or a guard ends the visit (VisitEnd, visit_end.h).
[[nodiscard]] bool start_session(Session& session, std::string_view command_tail);
std::string build_port_descriptor(Session& session);
int16_t detect_desqview();

}  // namespace mv
