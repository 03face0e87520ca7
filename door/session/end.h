// The end of every run past start-up, and the caller log "Callers.Tmp".
#pragma once

#include <cstdint>
#include <string_view>

#include "door/session/session.h"

namespace mv {

// Reasons: 0 normal, 1 carrier lost, 2 time used up, 3 no input for five
// minutes, 4 the sysop's Alt+F2. Never returns.
[[noreturn]] void end_session(Session& session, int16_t reason);
void append_caller_log(Session& session, std::string_view text, bool with_time);

}  // namespace mv
