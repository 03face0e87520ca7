// The driver's exit statuses besides lrzsz's own codes, which pass through
// when lrzsz ran and failed. 0 means the file was sent from PATH or received
// at exactly PATH; every other value is a failure.
#pragma once

namespace mv::driver {

enum Exit : int {
  exit_ok = 0,
  exit_usage = 2,
  exit_setup = 3,
  exit_hangup = 4,
  exit_idle = 5,
  exit_no_file = 6,
  exit_time = 7,
  exit_too_big = 8,  // the file is larger than the caller may send
  exit_stopped = 9,  // a stop signal came (the driver then ends by it: stop.h)
};

}  // namespace mv::driver
