// The end of a ZModem receive. After the receiver's closing ZFIN the
// sender's "OO" should follow within one round trip of the line; but the
// sender flushes its line when it ends, so on a pty its "OO" may never come,
// and an "OO" later than the wait reaches the door's menu prompt, which
// takes no O. The file is complete once rz has sent ZFIN, so the driver says
// "OO" to rz itself when the sender's has not come in time.
//
// The wait is four of the last round trips measured (from the moment all of
// lrzsz's output was on the line to the next byte from it; the last one is
// the ZRINIT that the sender answers with its ZFIN, the same exchange), kept
// between a floor for a pty or a local socket and a ceiling well below the
// receiver's own 10 s retry; without a measurement, the default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mv::driver {

struct OverAndOut {
  static constexpr int64_t default_ms = 1500;
  static constexpr int64_t min_ms = 20;
  static constexpr int64_t max_ms = 5000;
  bool watch_zfin = false;     // a ZModem receive
  std::string tail_seen;       // rz's last bytes, for a ZFIN split between reads
  int64_t zfin_at = -1;        // when rz's ZFIN was seen
  bool sent = false;           // our "OO" is queued for rz
  int64_t last_line_byte = 0;  // when the line last gave a byte
  int64_t answer_awaited_since = -1;
  int64_t round_trip = -1;
};

// The wait for the sender's "OO" as the round trips measured so far make it.
[[nodiscard]] int64_t over_and_out_wait(const OverAndOut& o);
// A byte came from the line.
void over_and_out_line_byte(OverAndOut& o, int64_t now);
// All of lrzsz's output is on the line: an answer is awaited from now.
void over_and_out_line_drained(OverAndOut& o, int64_t now);
// Bytes rz wrote for the line: its ZFIN hex header ("ZDLE B 0 8") is looked for.
void over_and_out_scan(OverAndOut& o, const char* bytes, size_t n, int64_t now);
// True while the driver's own "OO" may still be due (lrzsz_open: rz's input
// is still open).
[[nodiscard]] bool over_and_out_pending(const OverAndOut& o, bool lrzsz_open);
// Milliseconds left of wait before our "OO" is due; pending only.
[[nodiscard]] int64_t over_and_out_left(const OverAndOut& o, int64_t wait, int64_t now);

}  // namespace mv::driver
