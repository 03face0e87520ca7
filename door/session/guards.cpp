// Key input and the session guards. get_key is one poll: it never blocks for
// long and never spins; when nothing is waiting it sleeps in poll(2) on the
// local keyboard and the line for a few tens of milliseconds, so an idle door
// costs next to no CPU while every guard still runs on every poll.
#include "door/session/guards.h"

#include <poll.h>

#include <csignal>

#include "door/output/output.h"
#include "door/session/visit_end.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "records/values.h"

namespace mv {

namespace {

constexpr int idle_wait_ms = 50;

// The one thing a signal handler may touch; get_key acts on it.
volatile std::sig_atomic_t pending_signal = 0;

void note_signal(int sig) {
  pending_signal = sig;
}

}  // namespace

void install_signal_guards() {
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
  if (int64_t{now_seconds()} - session.last_key_time > 300) end_visit(EndReason::no_input);
}

// No multitasker to hand the slice to: wait instead for the keyboard or the
// line, at most a short while (less when a lone ESC is about to be decided).
void release_time_slice(Session& session) {
  flush_output(session);
  pollfd fds[2];
  nfds_t n = 0;
  if (session.keyboard.fd >= 0) fds[n++] = {session.keyboard.fd, POLLIN, 0};
  if (port_fd(session.port) >= 0) fds[n++] = {port_fd(session.port), POLLIN, 0};
  int wait = idle_wait_ms;
  int pending = session.keyboard.fd >= 0 ? keyboard_pending_ms(session.keyboard) : -1;
  if (pending >= 0 && pending < wait) wait = pending;
  if (poll(fds, n, wait) > 0 && session.keyboard.fd >= 0 &&
      (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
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
  if (int sig = take_pending_signal())
    end_visit(sig == SIGHUP ? EndReason::carrier_lost : EndReason::sysop_terminated);
  check_session_time(session);

  int key = session.keyboard.fd >= 0 ? keyboard_poll(session.keyboard) : 0;
  bool local_key = key != 0;
  if (!local_key) {
    if (port_waiting(session.port) > 0)
      key = port_take_byte(session.port);
    else
      release_time_slice(session);
    if (!session.local_mode && !port_carrier(session.port)) end_visit(EndReason::carrier_lost);
  } else if (key == key_alt_f2) {
    end_visit(EndReason::sysop_terminated);
  }

  if (int64_t{now_seconds()} - session.last_key_time > 240 && !session.idle_bell_sent) {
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
