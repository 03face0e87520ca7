// The end of every run past start-up, and the caller log "Callers.Tmp".
// The end sequence runs once whatever the reason (door/session/visit_end.h)
// and never ends the visit again: what fails on the way is told and logged.
#pragma once

#include <string_view>

#include "door/session/session.h"
#include "door/session/visit_end.h"

namespace mv {

// Runs once, at the top, with the reason the visit ended (visit_end.h); a
// failure's text is told and logged like a reason's. It gives the line, the
// console and the usage lock back; the program then returns from main with
// exit code 0.
void end_session(Session& session, EndReason reason, std::string_view failure = {});
// A log that cannot be written loses the line and the visit goes on (the
// BBS owns the file); end_session tells the sysop at the end.
void append_caller_log(Session& session, std::string_view text, bool with_time);
// One plain line on the local console (session.message_fd), never on the
// caller's line.
void tell_local_console(const Session& session, std::string_view text);
// A fault the caller need not see (a damaged record, a file the door cannot
// make or read): a line on the sysop's screen and in the caller log; the
// visit goes on.
void tell_sysop(Session& session, std::string_view text);
// One line for the board's log on standard error, "Morvanto: " before it,
// unless standard error is a terminal: that is the sysop's, where the
// console shows the text already (or the caller's line).
void tell_stderr(std::string_view text);

}  // namespace mv
