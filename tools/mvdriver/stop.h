// Being told to stop. SIGTERM (the door ends the visit, or dies itself and
// its parent-death signal comes), SIGHUP (the line or its terminal is gone)
// and SIGINT end the transfer at once, never killing the driver outright:
// the handler only notes the signal, the pump ends at its next pass, lrzsz
// is stopped, a receive's private directory goes, and the driver then ends
// by the same signal, so that whoever started it sees what stopped it.
#pragma once

namespace mv::driver {

// Installs the handlers (without SA_RESTART: a signal cuts a wait short).
void stop_signals_install();
// The signal noted so far, or 0.
[[nodiscard]] int stop_signal();
// Ends the driver by sig, as if it had not been caught.
[[noreturn]] void stop_by_signal(int sig);

}  // namespace mv::driver
