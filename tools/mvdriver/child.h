// lrzsz as the driver's one child: started with pipes as its stdin and
// stdout, and owned by a Child from then on. Whatever way the driver leaves
// a step by, the Child's end stops and reaps the program and closes the
// pipes, so no lrzsz and no descriptor outlives a failed step; and a driver
// killed outright takes lrzsz with it (its parent-death signal, SIGKILL).
//
// Signals for the child (the time limit's) go through child_signal, which
// never reaches a process that has been reaped: the number is forgotten
// before the wait that could free it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace mv::driver {

struct Child {
  pid_t pid = 0;   // until reaped
  UniqueFd pidfd;  // for the waits; none on a kernel without pidfds
  UniqueFd in;     // lrzsz's stdin (non-blocking), written by the pump
  UniqueFd out;    // lrzsz's stdout (non-blocking), read by the pump; none on the line
  UniqueFd io;     // its /proc io counts, for child_written

  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();
};

// Starts args (program first) in workdir (empty: the current directory);
// false when the pipes or the fork failed, and nothing is left running.
// With to_line, lrzsz's stdout is the driver's own, the line, and there is
// no `out` pipe.
[[nodiscard]] bool child_start(Child& child, const std::vector<std::string>& args,
                               const std::string& workdir, bool to_line = false);
// True once the child has ended (it stays to be reaped by child_wait).
[[nodiscard]] bool child_has_ended(const Child& child);
// The bytes the child has written so far (its write calls' count, which
// stays readable until it is reaped); -1 when the system does not tell.
[[nodiscard]] long long child_written(const Child& child);
// Whether child_written can tell at all on this system.
[[nodiscard]] bool child_written_known();
// Sends sig to the running child, if any; async-signal-safe.
void child_signal(int sig);
// Asks the child to end (SIGTERM), makes it two seconds later (SIGKILL), and
// reaps it; the pipes are closed.
void child_stop(Child& child);
// Waits for the child to end by itself: its exit code, 128 + the signal that
// ended it, or exit_setup when there is no status to be had.
[[nodiscard]] int child_wait(Child& child);

}  // namespace mv::driver
