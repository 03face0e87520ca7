// The pump; see pump.h. The handlers take the time of the poll's return as
// `now`. A queue decides what is polled for: the line is read only while
// lrzsz's input is open and has room, lrzsz only while the line's queue can
// take what one read gives (twice that on a telnet line, where a 255 becomes
// two) and none of the codec's answers waits for room.
#include "tools/mvdriver/pump.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/clock.h"
#include "tools/mvdriver/exit_status.h"
#include "tools/mvdriver/stop.h"

namespace mv::driver {

namespace {

// No byte either way for this long ends the transfer; lrzsz's own time-outs
// normally end a dead transfer well before.
constexpr int64_t idle_limit_ms = int64_t{90} * 1000;
// The pump's longest sleep when nothing happens: the idle limit and the wait
// for "OO" are checked at least this often.
constexpr int64_t poll_ms = 250;
// With lrzsz on the line, what it has written is looked at this often (the
// progress reports come five times a second at most).
constexpr int watch_ms = 200;

constexpr short ready_to_read = POLLIN | POLLHUP | POLLERR;
constexpr short ready_to_write = POLLOUT | POLLERR | POLLHUP;

// Bytes from the caller, queued for lrzsz.
int pump_line_in(Pump& p, int64_t now) {
  const size_t before = p.to_lrzsz.size();
  bool open =
      p.telnet ? telnet_line_read(0, p.to_lrzsz, *p.telnet, p.answers) : queue_fill(0, p.to_lrzsz);
  if (!open) return exit_hangup;
  const size_t added = p.to_lrzsz.size() - before;
  if (added == 0) return keep_pumping;
  if (p.protocol.receive) {
    progress_received(p.progress, p.to_lrzsz.bytes.data() + p.to_lrzsz.tail - added, added);
    // Before lrzsz has these bytes, which may be the announcement.
    const long long over =
        size_limit_passed(p.limit, p.progress.bytes, p.progress.announced.length);
    if (over >= 0) {
      progress_too_big(p.progress, over);
      return exit_too_big;
    }
  }
  p.last_traffic = now;
  over_and_out_line_byte(p.ending, now);
  return keep_pumping;
}

// lrzsz's bytes, put on the line.
int pump_line_out(Pump& p, int64_t now) {
  const size_t queued = p.to_line.size();
  if (!queue_drain(1, p.to_line)) return exit_hangup;
  if (!p.protocol.receive) progress_sent(p.progress, queued - p.to_line.size());
  p.last_traffic = now;
  if (p.to_line.size() == 0) over_and_out_line_drained(p.ending, now);
  return keep_pumping;
}

// lrzsz's output, queued for the line; at its end the pipe is closed.
void pump_child_out(Pump& p, int64_t now) {
  queue_compact(p.to_line);
  const size_t before = p.to_line.tail;
  const int fd = p.child.out.get();
  bool open =
      p.telnet ? telnet_line_read_lrzsz(fd, p.to_line, *p.telnet) : queue_fill(fd, p.to_line);
  if (!open) {
    p.child.out.reset();
    return;
  }
  if (p.to_line.tail == before) return;
  p.last_traffic = now;
  over_and_out_scan(p.ending, p.to_line.bytes.data() + before, p.to_line.tail - before, now);
}

// The caller's bytes, given to lrzsz; once lrzsz stops reading, its input
// is closed and the line is no longer read.
void pump_child_in(Pump& p) {
  if (!queue_drain(p.child.in.get(), p.to_lrzsz)) p.child.in.reset();
}

// The codec's answers join the line's queue in pieces, as much as it has
// room for. While a piece is queued and the rest waits, lrzsz's output is
// not read (see pump_run), so nothing comes between the pieces of one answer.
void pump_queue_answers(Pump& p) {
  if (p.answers.empty()) return;
  queue_compact(p.to_line);
  const size_t n = std::min(p.answers.size(), p.to_line.room());
  if (!queue_put(p.to_line, std::string_view(p.answers).substr(0, n))) return;
  p.answers.erase(0, n);
}

// Our own "OO" for rz once the sender's is overdue.
void pump_over_and_out(Pump& p, int64_t wait, int64_t now) {
  if (!over_and_out_pending(p.ending, static_cast<bool>(p.child.in)) ||
      over_and_out_left(p.ending, wait, now) > 0)
    return;
  if (!queue_put(p.to_lrzsz, "OO")) return;  // once rz has read some of what waits
  p.ending.sent = true;
}

// How long the poll may sleep: poll_ms, or until our "OO" is due.
int pump_timeout(const Pump& p, int64_t wait, int64_t now) {
  if (!over_and_out_pending(p.ending, static_cast<bool>(p.child.in)))
    return static_cast<int>(poll_ms);
  return static_cast<int>(std::clamp<int64_t>(over_and_out_left(p.ending, wait, now), 1, poll_ms));
}

short wanted(bool yes, short events) {
  return yes ? events : short{0};
}

// lrzsz writes to the line itself: the pump gives it what the line brings
// and watches until it has ended (not yet reaped).
int pump_watch(Pump& p) {
  p.last_traffic = monotonic_ms();
  while (!child_has_ended(p.child)) {
    line_keep(p.mode);
    struct pollfd fds[3] = {
        {0, wanted(p.child.in && p.to_lrzsz.room() > 0, POLLIN), 0},
        {p.child.in.get(), wanted(p.to_lrzsz.size() > 0, POLLOUT), 0},
        {p.child.pidfd.get(), POLLIN, 0},  // none (-1): the timeout looks again
    };
    if (poll(fds, 3, watch_ms) < 0 && errno != EINTR) return exit_setup;
    if (stop_signal() != 0) return exit_stopped;
    const int64_t now = monotonic_ms();
    // The line is blocking here (lrzsz shares it): read only when it has bytes.
    if (fds[0].revents & ready_to_read) {
      const int end = pump_line_in(p, now);
      if (end != keep_pumping) return end;
    }
    if (p.child.in && (fds[1].revents & ready_to_write)) pump_child_in(p);
    if (progress_sent_in_all(p.progress, child_written(p.child))) p.last_traffic = now;
    if (now - p.last_traffic > idle_limit_ms) return exit_idle;
    progress_report(p.progress, now, false);
  }
  // Its last bytes, counted before it is reaped.
  progress_sent_in_all(p.progress, child_written(p.child));
  return keep_pumping;
}

}  // namespace

int pump_run(Pump& p) {
  if (p.lrzsz_on_line) return pump_watch(p);
  const size_t lrzsz_room = p.telnet ? 2 : 1;  // the least room worth a read of lrzsz's output
  p.last_traffic = monotonic_ms();
  p.ending.last_line_byte = p.last_traffic;
  p.ending.watch_zfin = p.protocol.zmodem && p.protocol.receive;
  while (p.child.out || p.to_line.size() > 0) {
    line_keep(p.mode);
    pump_queue_answers(p);
    const int64_t wait = over_and_out_wait(p.ending);
    const bool lrzsz_reads = static_cast<bool>(p.child.in);
    struct pollfd fds[4] = {
        {0, wanted(lrzsz_reads && p.to_lrzsz.room() > 0, POLLIN), 0},
        {1, wanted(p.to_line.size() > 0, POLLOUT), 0},
        {p.child.out.get(), wanted(p.answers.empty() && p.to_line.room() >= lrzsz_room, POLLIN), 0},
        {p.child.in.get(), wanted(p.to_lrzsz.size() > 0, POLLOUT), 0},
    };
    if (poll(fds, 4, pump_timeout(p, wait, monotonic_ms())) < 0 && errno != EINTR)
      return exit_setup;
    if (stop_signal() != 0) return exit_stopped;
    const int64_t now = monotonic_ms();
    int end = keep_pumping;
    if (fds[0].revents & ready_to_read) end = pump_line_in(p, now);
    if (end != keep_pumping) return end;
    if (fds[1].revents & ready_to_write) end = pump_line_out(p, now);
    if (end != keep_pumping) return end;
    if (fds[2].revents & ready_to_read) pump_child_out(p, now);
    if (p.child.in && (fds[3].revents & ready_to_write)) pump_child_in(p);
    pump_over_and_out(p, wait, now);
    if (now - p.last_traffic > idle_limit_ms) return exit_idle;
    progress_report(p.progress, now, false);
  }
  return keep_pumping;
}

}  // namespace mv::driver
