// One transfer; see driver.h. Every step that can fail without a child
// comes before lrzsz starts; once it runs, the Child owns it, and the pump's
// end (lrzsz's end or the pump's own) is when it is waited for or stopped.
#include "tools/mvdriver/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/clock.h"
#include "platform/path.h"
#include "tools/mvdriver/child.h"
#include "tools/mvdriver/exit_status.h"
#include "tools/mvdriver/pump.h"
#include "tools/mvdriver/receive_dir.h"
#include "tools/mvdriver/stop.h"
#include "tools/mvdriver/telnet_line.h"
#include "tools/mvdriver/time_limit.h"

namespace mv::driver {

namespace {

// Runs lrzsz in workdir and pumps until it ends: lrzsz's status, or the
// pump's own when it ended first (lrzsz is stopped then).
int driver_pump(Driver& d, const std::string& workdir, TelnetLine* telnet, std::string answers,
                bool lrzsz_on_line) {
  Child child;
  if (!child_start(child, d.protocol.args, workdir, lrzsz_on_line)) return exit_setup;
  Pump pump{.protocol = d.protocol,
            .mode = d.mode,
            .child = child,
            .progress = d.progress,
            .limit = d.limit,
            .telnet = telnet,
            .lrzsz_on_line = lrzsz_on_line,
            .answers = std::move(answers)};
  const int end = pump_run(pump);
  progress_report(d.progress, monotonic_ms(), true);
  child.in.reset();
  child.out.reset();
  if (telnet) telnet_line_close(*telnet);
  if (end != keep_pumping) {
    child_stop(child);
    return end;
  }
  return child_wait(child);
}

// lrzsz on the line, made transparent for it and put back after.
int driver_transfer(Driver& d, const std::string& workdir) {
  std::unique_ptr<TelnetLine> telnet;
  std::string answers;  // a telnet line: BINARY both ways before anything else
  if (d.telnet) {
    telnet = std::make_unique<TelnetLine>();
    if (!telnet_line_open(*telnet, answers)) return exit_setup;
  }
  d.progress.scan_length =
      d.protocol.receive && d.protocol.announces_length && (d.progress.fd || d.limit.max >= 0);
  // A send on a line that needs no coding goes straight from lrzsz to the
  // line (main.cpp), when what lrzsz writes can be counted for the idle
  // limit and the progress.
  const bool lrzsz_on_line = !d.protocol.receive && !d.telnet && child_written_known();
  int status = exit_setup;
  if (line_setup(d.mode, d.protocol.zmodem, lrzsz_on_line))
    status = driver_pump(d, workdir, telnet.get(), std::move(answers), lrzsz_on_line);
  line_restore(d.mode);
  return status;
}

// A complete file past the caller's limit is not kept either.
int driver_check_length(Driver& d) {
  if (d.limit.max < 0) return exit_ok;
  const long long length = size_limit_measure(d.limit);
  if (length < 0) {
    std::fprintf(stderr, "mvdriver: the received file cannot be measured: %s\n",
                 std::strerror(errno));
    return exit_setup;
  }
  if (length <= d.limit.max) return exit_ok;
  progress_too_big(d.progress, length);
  return exit_too_big;
}

// A receive into dir, the private directory beside the path, and the
// rename; dir goes with whatever is left in it.
int driver_receive(Driver& d, const std::string& dir) {
  int status = exit_ok;
  if (d.limit.max >= 0 && !size_limit_watch(d.limit, dir)) {
    std::fprintf(stderr, "mvdriver: cannot open %s: %s\n", dir.c_str(), std::strerror(errno));
    status = exit_setup;
  }
  if (status == exit_ok) status = driver_transfer(d, dir);
  if (status == exit_ok) status = driver_check_length(d);
  if (status == exit_ok && !receive_dir_take(dir, d.path)) status = exit_no_file;
  d.limit.dir.reset();
  receive_dir_remove(dir);
  return status;
}

}  // namespace

int driver_run(Driver& d) {
  int status;
  if (d.protocol.receive) {
    int error = 0;
    const std::string dir = receive_dir_create(d.path, error);
    if (dir.empty()) {
      std::fprintf(stderr, "mvdriver: no private directory beside %s: %s\n", d.path.c_str(),
                   std::strerror(error));
      return exit_setup;
    }
    status = driver_receive(d, dir);
  } else {
    if (!file_exists(d.path)) return exit_no_file;
    // A path beginning with "-" must not read as an option.
    d.protocol.args.push_back(d.path[0] == '-' ? "./" + d.path : d.path);
    status = driver_transfer(d, "");
  }
  time_limit_stop();
  if (time_limit_is_up() && status != exit_ok) status = exit_time;
  // The caller's program is still sending, or waiting: it is told to stop.
  if (status == exit_time || status == exit_too_big) line_cancel();
  // A finished transfer leaves nothing behind; a failed one may (unless the
  // driver is to stop now).
  if (status != exit_ok && stop_signal() == 0) line_discard_input();
  return status;
}

}  // namespace mv::driver
