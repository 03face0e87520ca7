// One transfer, from the parsed command text to the exit status: a receive
// into a private directory and the rename to PATH, or a send of PATH; the
// line made transparent around lrzsz and put back after; the caller's time
// and what the line leaves behind a failed transfer.
#pragma once

#include <string>

#include "tools/mvdriver/line.h"
#include "tools/mvdriver/progress.h"
#include "tools/mvdriver/protocol.h"
#include "tools/mvdriver/size_limit.h"

namespace mv::driver {

// The state of one run, passed down to every step.
struct Driver {
  Protocol protocol;
  std::string path;     // host path, never empty, never ending in '/'
  bool telnet = false;  // the line is telnet (MORVANTO_LINE)
  Progress progress;
  SizeLimit limit;  // a receive's (MORVANTO_MAX_BYTES)
  LineMode mode;
};

// The transfer's exit status (see exit_status.h).
[[nodiscard]] int driver_run(Driver& d);

}  // namespace mv::driver
