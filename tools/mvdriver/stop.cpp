// The stop signals; see stop.h.
#include "tools/mvdriver/stop.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace mv::driver {

namespace {

volatile sig_atomic_t noted = 0;

void note(int sig) {
  if (noted == 0) noted = sig;
}

}  // namespace

void stop_signals_install() {
  struct sigaction sa = {};
  sa.sa_handler = note;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}

int stop_signal() {
  return noted;
}

void stop_by_signal(int sig) {
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: the default action of all three ends the process
}

}  // namespace mv::driver
