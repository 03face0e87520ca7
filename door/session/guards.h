// Key input and the session guards: carrier, time allowance, idleness and the
// sysop's Alt+F2. Every wait for a key goes through get_key.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/session/session.h"

namespace mv {

// One poll: 0 for no key, 1-255 a character, negative a local key's scan code.
// A guard that trips ends the visit: VisitEnd is thrown (visit_end.h).
int get_key(Session& session);
void check_session_time(Session& session);
// The wait of a poll that found nothing: sleeps in poll(2) until a key, a
// byte or a hang-up on the line, a signal, or the next second a guard acts.
void release_time_slice(Session& session);
// Seconds from now (a time of day) until a guard acts without a key: the
// idle bell, the idle end, the end of the allowance, or midnight (when the
// logon time and the idle base move); at least 1, at most 301.
int64_t seconds_to_next_guard(const Session& session, int32_t now);
int32_t seconds_of_day(std::string_view clock_text);
// seconds_of_day of the clock now.
int32_t now_seconds();

// SIGHUP (the line or the sysop's terminal hung up), SIGTERM and SIGINT only
// note the signal; the next get_key ends the visit.
// SIGPIPE is ignored: a closed line is seen as lost carrier instead.
void install_signal_guards();
// The signal noted since the last call, or 0.
int take_pending_signal();
// A signal has been noted and not yet taken: a wait outside get_key (the
// protocol driver's) stops for it.
[[nodiscard]] bool signal_pending();
// Ends the visit for a noted signal, as get_key does; nothing without one.
void end_visit_if_signalled();

}  // namespace mv
