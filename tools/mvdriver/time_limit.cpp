// The caller's time as SIGALRM; see time_limit.h. The handler's one note is
// a signal flag; the child it stops is child.cpp's to name.
#include "tools/mvdriver/time_limit.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "tools/mvdriver/child.h"

namespace mv::driver {

namespace {

constexpr unsigned kill_after_s = 2;

volatile sig_atomic_t time_is_up = 0;

// The first alarm asks lrzsz to stop, the one kill_after_s later makes it.
void time_runs_out(int) {
  child_signal(time_is_up ? SIGKILL : SIGTERM);
  time_is_up = 1;
  alarm(kill_after_s);
}

}  // namespace

void time_limit_start(long long seconds) {
  struct sigaction sa = {};
  sa.sa_handler = time_runs_out;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  alarm(static_cast<unsigned>(std::min<long long>(seconds, UINT_MAX)));
}

void time_limit_stop() {
  alarm(0);
}

bool time_limit_is_up() {
  return time_is_up != 0;
}

}  // namespace mv::driver
