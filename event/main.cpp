// MVEvent: the maintenance event the BBS runs while no caller is on line.
// It takes no arguments and ends with exit code 0 in every case: what
// failed has been shown on standard output.
#include <csignal>

#include "event/event.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);  // a closed standard output must not end the run midway
  try {
    // Doors and MVEdit hold the usage lock only for a visit; give them a moment.
    mv::run_event(10000);
  } catch (...) {
  }
  return 0;
}
