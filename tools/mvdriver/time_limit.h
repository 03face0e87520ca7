// The caller's time. Line noise can keep a transfer alive for as long as it
// lasts, so when the seconds the door gave (MORVANTO_SECONDS_LEFT) run out,
// the running lrzsz is asked to stop, and made to two seconds later; the
// pump then ends as it does for any end of lrzsz.
#pragma once

namespace mv::driver {

// Starts counting seconds (above 0) down with SIGALRM.
void time_limit_start(long long seconds);
// Stops the count; what has happened stays told by time_limit_is_up.
void time_limit_stop();
[[nodiscard]] bool time_limit_is_up();

}  // namespace mv::driver
