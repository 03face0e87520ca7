// Key input and the session guards. get_key is one poll: when nothing is
// waiting it sleeps in poll(2) on the sysop's keyboard, the line and the
// signal pipe until the next moment a guard has something to do (the idle
// bell, the idle end, the end of the allowance, midnight, a lone ESC to
// decide), so an idle door makes no system call between those moments and
// every guard still runs whenever it wakes.
#include "door/session/guards.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "door/output/caller_terminal.h"
#include "door/output/output.h"
#include "door/session/visit_end.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "records/values.h"

namespace mv {

namespace {

// Seconds without a key after which the bell sounds and the visit ends: the
// guard acts on the first second past each.
constexpr int32_t idle_bell_after = 240;
constexpr int32_t idle_end_after = 300;
// minutes_left, (remaining / 60) + 1 truncated toward zero, is below zero
// once the seconds remaining reach minus this.
constexpr int32_t allowance_overrun = 120;
// On a line where a lost carrier wakes nothing (a tty with modem control
// off), how often DCD is read while the door waits.
constexpr int dcd_check_ms = 1000;

// The one thing a signal handler may touch; get_key acts on it.
volatile std::sig_atomic_t pending_signal = 0;
// The handler also writes a byte here, so that a wait in poll(2) that began
// just before the signal still ends at once (the self-pipe trick).
int signal_pipe[2] = {-1, -1};

void note_signal(int sig) {
  pending_signal = sig;
  if (signal_pipe[1] >= 0) {
    int saved = errno;
    (void)!write(signal_pipe[1], "", 1);  // a full pipe already wakes the wait
    errno = saved;
  }
}

void drain_signal_pipe() {
  char bytes[64];
  while (read(signal_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

// How long the wait may sleep: until the next guard's second, a lone ESC's
// decision, or the next reading of DCD where its loss would wake nothing.
int wait_ms(Session& session) {
  int64_t wait = clock_ms_until(seconds_to_next_guard(session, now_seconds()));
  int pending = session.keyboard.fd >= 0 ? keyboard_pending_ms(session.keyboard) : -1;
  if (pending >= 0) wait = std::min<int64_t>(wait, pending);
  // An unfinished character or report from the caller's terminal is decided
  // after a short delay, as a lone ESC is.
  pending = terminal_pending_ms(session.terminal, monotonic_ms());
  if (pending >= 0) wait = std::min<int64_t>(wait, pending);
  if (!session.local_mode && !port_carrier_wakes(session.port))
    wait = std::min<int64_t>(wait, dcd_check_ms);
  return static_cast<int>(std::max<int64_t>(wait, 0));
}

}  // namespace

int64_t seconds_to_next_guard(const Session& session, int32_t now) {
  // Midnight (or a clock set back) since the guards last ran: they move the
  // idle base at once.
  if (now < session.last_key_time) return 1;
  int64_t next = 86400 - int64_t{now};
  const int64_t last_key = session.last_key_time;
  if (!session.idle_bell_sent) next = std::min(next, last_key + idle_bell_after + 1 - now);
  next = std::min(next, last_key + idle_end_after + 1 - now);
  // As check_session_time counts them, in the fields' 32 bits.
  int32_t elapsed = to_int32(int64_t{now} - session.logon_time);
  int32_t remaining = to_int32(int64_t{session.time_allowed} + session.extra_time - elapsed);
  next = std::min(next, int64_t{remaining} + allowance_overrun);
  return std::max<int64_t>(next, 1);
}

void install_signal_guards() {
  if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    signal_pipe[0] = signal_pipe[1] = -1;  // signals then end the visit at the next wake
  struct sigaction sa = {};
  sa.sa_handler = note_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) sigaction(sig, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int take_pending_signal() {
  int sig = pending_signal;
  pending_signal = 0;
  return sig;
}

bool signal_pending() {
  return pending_signal != 0;
}

void end_visit_if_signalled() {
  if (int sig = take_pending_signal())
    end_visit(sig == SIGHUP ? EndReason::carrier_lost : EndReason::sysop_terminated);
}

int32_t seconds_of_day(std::string_view clock_text) {
  auto part = [&](size_t at) -> int64_t {
    return at < clock_text.size() ? text_value(clock_text.substr(at, 2)) : 0;
  };
  return to_int32(part(0) * 3600 + part(3) * 60 + part(6));
}

int32_t now_seconds() {
  return seconds_of_day(clock_time());
}

void check_session_time(Session& session) {
  int32_t now = now_seconds();
  if (now < session.logon_time) session.logon_time = to_int32(int64_t{session.logon_time} - 86400);
  int32_t elapsed = to_int32(int64_t{now_seconds()} - session.logon_time);
  session.minutes_on = elapsed / 60;
  int32_t remaining = to_int32(int64_t{session.time_allowed} + session.extra_time - elapsed);
  session.minutes_left = to_int32(int64_t{remaining / 60} + 1);
  if (session.minutes_left < 0) end_visit(EndReason::time_expired);
  now = now_seconds();
  if (now < session.last_key_time) session.last_key_time = now;
  if (int64_t{now_seconds()} - session.last_key_time > idle_end_after)
    end_visit(EndReason::no_input);
}

// No multitasker to hand the slice to: sleep instead until a key, a byte or
// a hang-up on the line, a signal, or the next moment a guard must run.
void release_time_slice(Session& session) {
  flush_output(session);
  pollfd fds[4];
  nfds_t n = 0;
  const int keyboard = session.keyboard.fd >= 0 ? static_cast<int>(n) : -1;
  if (keyboard >= 0) fds[n++] = {session.keyboard.fd, POLLIN, 0};
  const int line = port_poll_set(session.port, fds + n);
  // A line already seen gone (a read found its end) has nothing left to wake
  // a wait: the carrier test that follows ends the visit.
  if (line == 0 && !session.local_mode) return;
  n += static_cast<nfds_t>(line);
  const int signals = signal_pipe[0] >= 0 ? static_cast<int>(n) : -1;
  if (signals >= 0) fds[n++] = {signal_pipe[0], POLLIN, 0};
  if (poll(fds, n, wait_ms(session)) <= 0) return;
  if (signals >= 0 && (fds[signals].revents & POLLIN)) drain_signal_pipe();
  if (keyboard >= 0 && (fds[keyboard].revents & (POLLHUP | POLLERR | POLLNVAL))) {
    // The sysop's terminal is gone without a hang-up signal (it was not our
    // controlling terminal): stop listening to it rather than wake up at
    // once on every poll. The caller's visit goes on.
    keyboard_close(session.keyboard);
  }
}

int get_key(Session& session) {
  console_show_cursor(session.console, true);
  // About to wait for the caller: whatever the door has said goes out now.
  flush_output(session);
  end_visit_if_signalled();
  check_session_time(session);

  int key = session.keyboard.fd >= 0 ? keyboard_poll(session.keyboard) : 0;
  bool local_key = key != 0;
  if (!local_key) {
    // The caller's bytes as CP437, whatever his terminal sends.
    int typed = terminal_take_key(session.terminal, session.port, monotonic_ms());
    if (typed >= 0)
      key = typed;
    else
      release_time_slice(session);
    if (!session.local_mode && !port_carrier(session.port)) end_visit(EndReason::carrier_lost);
  } else if (key == key_alt_f2) {
    end_visit(EndReason::sysop_terminated);
  }

  if (int64_t{now_seconds()} - session.last_key_time > idle_bell_after && !session.idle_bell_sent) {
    print_text(session, "\a", false);
    flush_output(session);
    session.idle_bell_sent = true;
  }
  if (key != 0) {
    session.last_key_time = now_seconds();
    session.idle_bell_sent = false;
  }
  return key;
}

}  // namespace mv
