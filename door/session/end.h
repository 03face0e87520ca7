// The end of every run past start-up, and the caller log "Callers.Tmp".
// The end sequence runs once whatever the reason (door/session/visit_end.h)
// and never ends the visit again: what fails on the way is told and logged.
#pragma once

#include <string_view>

#include "door/session/session.h"
#include "door/session/visit_end.h"

namespace mv {

// Runs once, at the top, with how the visit ended (visit_end.h); a
// failure's text is told and logged like a reason's, and its cause goes to
// the board's log. It gives the line, the console and the usage lock back;
// the program then returns from main with exit code 0.
void end_session(Session& session, const VisitEnd& end);
inline void end_session(Session& session, EndReason reason) {
  end_session(session, VisitEnd{reason, {}, std::nullopt});
}
// A log that cannot be written loses the line and the visit goes on (the
// BBS owns the file); end_session tells the sysop at the end.
void append_caller_log(Session& session, std::string_view text, bool with_time);
// One plain line on the local console (session.message_fd), never on the
// caller's line.
void tell_local_console(const Session& session, std::string_view text);
// A fault the caller need not see (a damaged record, a file the door cannot
// make or read): a line on the sysop's screen and in the caller log, and in
// the board's log; the visit goes on. With a cause the board's log gets the
// host path and the system's reason; without one, the text.
void tell_sysop(Session& session, std::string_view text);
void tell_sysop(Session& session, std::string_view text, const DataError& cause);
// The same with the board log's own text (platform/board_log.h failure_text).
void tell_sysop(Session& session, std::string_view text, std::string_view logged);

// The board's log (standard error, unless that is the caller's line): the
// one place the door writes there. A failure as "Morvanto: can't STEP PATH:
// REASON"; a text that has no cause as itself, without the blanks and the
// "Error! - " that lead it on the console.
void log_failure(Session& session, const DataError& cause);
void log_text(Session& session, std::string_view text);
// The console's text as the log has it: without its leading blanks and "Error! - ".
std::string_view log_text_of(std::string_view text);

}  // namespace mv
