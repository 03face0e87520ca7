// Start-up: command tail, door information file, Morvanto.Cfg, the caller's
// user record, the guards once, the caller log and the serial port.
#pragma once

#include <string>
#include <string_view>

#include "door/session/session.h"

namespace mv {

// Takes the upper-cased command tail; returns only on success.
void start_session(Session& session, std::string_view command_tail);
std::string build_port_descriptor(Session& session);
int16_t detect_desqview();

}  // namespace mv
