// The wait for a ZModem sender's "OO"; see over_and_out.h.
#include "tools/mvdriver/over_and_out.h"

#include <algorithm>

namespace mv::driver {

int64_t over_and_out_wait(const OverAndOut& o) {
  if (o.round_trip < 0) return OverAndOut::default_ms;
  // A measured round trip of 300 ms asks for 1200 ms, before the clamp.
  return std::clamp(4 * o.round_trip, OverAndOut::min_ms, OverAndOut::max_ms);
}

void over_and_out_line_byte(OverAndOut& o, int64_t now) {
  o.last_line_byte = now;
  // Only the first byte after a drain is timed; the reset below keeps later ones from stretching
  // the round trip.
  if (o.answer_awaited_since >= 0) o.round_trip = now - o.answer_awaited_since;
  o.answer_awaited_since = -1;
}

void over_and_out_line_drained(OverAndOut& o, int64_t now) {
  o.answer_awaited_since = now;
}

void over_and_out_scan(OverAndOut& o, const char* bytes, size_t n, int64_t now) {
  if (!o.watch_zfin || o.zfin_at >= 0) return;
  o.tail_seen.append(bytes, n);
  // The literal is split because \x would otherwise take B08 as more hex digits.
  if (o.tail_seen.find("\x18"
                       "B08") != std::string::npos)
    o.zfin_at = now;
  // The kept tail lets a header cut between two pieces still match.
  if (o.tail_seen.size() > 8) o.tail_seen.erase(0, o.tail_seen.size() - 8);
}

bool over_and_out_pending(const OverAndOut& o, bool lrzsz_open) {
  return o.zfin_at >= 0 && !o.sent && lrzsz_open;
}

int64_t over_and_out_left(const OverAndOut& o, int64_t wait, int64_t now) {
  // Each line byte after the ZFIN restarts the wait; zero or less means it has run out.
  return std::max(o.zfin_at, o.last_line_byte) + wait - now;
}

}  // namespace mv::driver
