// The caller's time. Line noise can keep a transfer alive for as long as it
// lasts, so when the seconds the door gave (MORVANTO_SECONDS_LEFT) run out,
// the running lrzsz is asked to stop, and made to two seconds later; the
// pump then ends as it does for any end of lrzsz.
#pragma once

namespace mv::driver {

// The seconds in MORVANTO_SECONDS_LEFT: -1 when it is not set, -2 when it is
// not a number of seconds.
[[nodiscard]] long long time_limit_read();
// Starts counting seconds (above 0) down with SIGALRM.
void time_limit_start(long long seconds);
// Stops the count; what has happened stays told by time_limit_is_up.
void time_limit_stop();
[[nodiscard]] bool time_limit_is_up();

}  // namespace mv::driver
