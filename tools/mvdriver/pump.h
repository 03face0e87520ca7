// The pump: moves the bytes between the caller's line (0 in, 1 out) and
// lrzsz's pipes until lrzsz's output has ended and all of it is on the line.
// One poll(2) over the four descriptors, one handler for each (line in,
// line out, child in, child out), all working on the one Pump; between them
// the line's mode is kept, the caller's time-outs are watched and the
// progress is reported.
//
// When lrzsz writes to the line itself (a send on a line that needs no
// coding: driver.cpp), the pump only gives it what the line brings (the
// receiver's answers, a cancel) and watches: lrzsz's end, the bytes it has
// written (the progress, and traffic for the idle limit), a hang-up.
#pragma once

#include <cstdint>
#include <string>

#include "tools/mvdriver/child.h"
#include "tools/mvdriver/line.h"
#include "tools/mvdriver/over_and_out.h"
#include "tools/mvdriver/progress.h"
#include "tools/mvdriver/protocol.h"
#include "tools/mvdriver/queue.h"
#include "tools/mvdriver/size_limit.h"
#include "tools/mvdriver/telnet_line.h"

namespace mv::driver {

// A handler's answer when the pump goes on; any other is the exit status
// that ends it.
inline constexpr int keep_pumping = -1;

struct Pump {
  const Protocol& protocol;
  const LineMode& mode;
  Child& child;
  Progress& progress;
  SizeLimit& limit;
  TelnetLine* telnet = nullptr;  // none: not a telnet line
  bool lrzsz_on_line = false;    // lrzsz's stdout is the line: no child.out
  // The codec's answers to the caller's program, waiting for room in
  // to_line (at most TelnetLine::answer_limit of them).
  std::string answers;
  Queue to_line;
  Queue to_lrzsz;
  int64_t last_traffic = 0;  // a byte either way
  OverAndOut ending;
};

// Pumps until lrzsz's output has ended and is all on the line (or, with
// lrzsz on the line, until lrzsz has ended) (keep_pumping), or until the line hangs up, nothing
// moves for the idle limit, a stop signal comes (stop.h), a receive's file is past the caller's
// limit (size_limit.h) or poll fails (the exit status that ended it). lrzsz is left as it is, for
// the caller to wait for or stop.
[[nodiscard]] int pump_run(Pump& p);

}  // namespace mv::driver
