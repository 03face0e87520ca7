// Program execution for the protocol driver; see exec.h.
//
// fork/exec without a shell, so nothing in the arguments is ever interpreted.
// The child gets the line as stdin and stdout and no other descriptor of ours
// (the door's fds are O_CLOEXEC, but a descriptor opened by a library without
// it must not leak into the driver either; a watched child gets its report
// pipe besides, and a passed descriptor, each at a fixed number). The
// child's environment is the door's, plus MORVANTO_LINE when it runs on the
// caller's line. An exec failure travels back through a close-on-exec pipe,
// so "could not start" is told apart from "ran and failed".
#include "platform/exec.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>

extern char** environ;

#include "platform/clock.h"
#include "platform/unique_fd.h"

namespace mv {

namespace {

constexpr uint16_t status_not_started = 0x00FF;

// Everything between fork and exec must be async-signal-safe: no allocation.

// Closes every descriptor from 3 up but the n in keep (the child's line,
// its pipes and what it is passed): what is left to move them into place
// then has room even when the parent had used nearly all its descriptors.
void close_all_but(const int* keep, int n) {
  int sorted[8];
  int count = 0;
  for (int i = 0; i < n && count < 8; ++i) {
    if (keep[i] < 3) continue;
    int at = count++;
    while (at > 0 && sorted[at - 1] > keep[i]) {
      sorted[at] = sorted[at - 1];
      --at;
    }
    sorted[at] = keep[i];
  }
  unsigned from = 3;
  for (int i = 0; i < count; ++i) {
    const auto fd = static_cast<unsigned>(sorted[i]);
    if (fd > from) close_range(from, fd - 1, 0);
    if (fd >= from) from = fd + 1;
  }
  close_range(from, UINT_MAX, 0);
}

// What a child gets besides its line, each at its agreed number.
struct ChildExtras {
  int report_fd = -1;  // -> report_fd_in_child
  int passed_fd = -1;  // -> passed_fd_in_child
};

// Puts the report pipe and the passed descriptor at their numbers, every
// source first moved above both numbers so that none is overwritten before
// it is copied, and the error pipe out of their way; closes the agreed
// numbers that get nothing. The lowest number left free above them, or -1.
int place_extras(const ChildExtras& extras, int& error_fd) {
  constexpr int above = passed_fd_in_child + 1;
  int moved = fcntl(error_fd, F_DUPFD_CLOEXEC, above);
  int report = extras.report_fd >= 0 ? fcntl(extras.report_fd, F_DUPFD, above) : -1;
  int passed = extras.passed_fd >= 0 ? fcntl(extras.passed_fd, F_DUPFD, above) : -1;
  if (moved < 0 || (extras.report_fd >= 0 && report < 0) || (extras.passed_fd >= 0 && passed < 0))
    return -1;
  // The copy at its number, or that number closed (whatever was open there).
  auto place = [](int source, int number) {
    return source >= 0 ? dup2(source, number) >= 0 : close(number) == 0 || errno == EBADF;
  };
  if (!place(report, report_fd_in_child) || !place(passed, passed_fd_in_child)) return -1;
  error_fd = moved;
  return above;
}

[[noreturn]] void child_start(const char* program, char* const argv[], char* const envp[],
                              int in_fd, int out_fd, int error_fd, const ChildExtras& extras,
                              bool quiet_stderr, pid_t parent, bool foreground) {
  // A group of its own, which the parent stops as a whole; the line's
  // foreground group when it is the parent's terminal, or reading it would
  // stop the child (SIGTTIN). Taken here, before exec, so no read comes first.
  setpgid(0, 0);
  if (foreground && in_fd >= 0) {
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(in_fd, getpid());
    signal(SIGTTOU, SIG_DFL);
  }
  // SIGTERM when the parent dies, and not a moment's gap before it is set.
  // Either failure is a failed start, told through the error pipe as the
  // others are (ESRCH when the parent has gone), not a program that ran and
  // exited 127.
  const bool armed = prctl(PR_SET_PDEATHSIG, SIGTERM) == 0;
  if (!armed || getppid() != parent) {
    int err = armed ? ESRCH : errno;
    ssize_t ignored = write(error_fd, &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  const int keep[] = {in_fd, out_fd, error_fd, extras.report_fd, extras.passed_fd};
  close_all_but(keep, 5);
  // Copy the line above the standard descriptors first, so dup2 onto 0 and 1
  // works even when a side is 0 or 1 itself (dup2 of an fd onto itself would
  // keep its close-on-exec flag).
  int in = in_fd >= 0 ? fcntl(in_fd, F_DUPFD, 3) : open("/dev/null", O_RDWR);
  int out = in < 0 ? -1 : out_fd >= 0 ? fcntl(out_fd, F_DUPFD, 3) : fcntl(in, F_DUPFD, 3);
  int err = errno;
  if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) {
    if (in >= 0 && out >= 0) err = errno;
    ssize_t ignored = write(error_fd, &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  if (quiet_stderr) {
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
  }
  // The report pipe and the passed descriptor go to their agreed numbers.
  int keep_below = 3;
  if (extras.report_fd >= 0 || extras.passed_fd >= 0) {
    keep_below = place_extras(extras, error_fd);
    if (keep_below < 0) {
      err = errno;
      ssize_t ignored = write(error_fd, &err, sizeof err);
      (void)ignored;
      _exit(127);
    }
  }
  // Close everything else but the error pipe (close-on-exec, it closes itself).
  if (error_fd > keep_below)
    close_range(static_cast<unsigned>(keep_below), static_cast<unsigned>(error_fd) - 1, 0);
  close_range(static_cast<unsigned>(error_fd) + 1, UINT_MAX, 0);
  // Ignored signals and the mask survive exec; the driver starts clean.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(program, argv, envp);
  err = errno;
  ssize_t ignored = write(error_fd, &err, sizeof err);
  (void)ignored;
  _exit(127);
}

bool make_pipe(UniqueFd& read_end, UniqueFd& write_end, int flags) {
  int fds[2];
  if (pipe2(fds, flags) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

// The door's environment without the variables that settings names, then
// settings themselves.
std::vector<std::string> child_environment(const std::vector<std::string>& settings) {
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const std::string& s : settings) {
      size_t eq = s.find('=');
      if (entry.size() > eq && entry.compare(0, eq + 1, s, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) out.emplace_back(entry);
  }
  out.insert(out.end(), settings.begin(), settings.end());
  return out;
}

// Splits what the report pipe gives into whole lines for the watch.
struct ReportReader {
  std::string partial;
  bool overlong = false;  // the rest of a line past the limit is dropped
};

void take_reports(ReportReader& r, std::string_view bytes, const ProgramWatch& watch) {
  while (!bytes.empty()) {
    size_t end = bytes.find('\n');
    std::string_view piece = bytes.substr(0, end);
    if (!r.overlong && r.partial.size() + piece.size() > report_line_limit) {
      r.overlong = true;
      r.partial.clear();
    }
    if (!r.overlong) r.partial.append(piece);
    if (end == std::string_view::npos) return;
    if (!r.partial.empty() && r.partial.back() == '\r') r.partial.pop_back();
    if (!r.overlong && watch.report) watch.report(r.partial);
    r.partial.clear();
    r.overlong = false;
    bytes.remove_prefix(end + 1);
  }
}

// Reads what the (non-blocking) report pipe holds now; false at its end.
bool read_reports(int fd, ReportReader& reader, const ProgramWatch& watch) {
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      take_reports(reader, std::string_view(buf, static_cast<size_t>(n)), watch);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// True once pid has ended; it stays a zombie (not reaped), so that its
// process group cannot be taken by another process meanwhile.
bool has_ended(pid_t pid, bool wait) {
  siginfo_t info = {};
  for (;;) {
    int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (wait ? 0 : WNOHANG));
    if (r == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;  // nothing to wait for: nothing left running
  }
}

// Stopping a program: SIGTERM to its group first, SIGKILL to what is left
// once the grace has passed.
struct Stopper {
  pid_t group;
  int64_t kill_at = -1;  // set once SIGTERM went

  void step(int64_t now, bool wanted) {
    if (kill_at < 0 && wanted) {
      kill(-group, SIGTERM);
      kill_at = now + stop_grace_ms;
    } else if (kill_at >= 0 && now >= kill_at) {
      kill(-group, SIGKILL);
      kill_at = INT64_MAX;
    }
  }
};

// Waits for pid in poll(2) on its report pipe and its pidfd, ticking the
// watch and stopping the program when asked meanwhile; returns once it has
// ended (not reaped). Without a pidfd (a kernel before 5.3) the tick is when
// its end is looked for.
void wait_watched(pid_t pid, UniqueFd report, const ProgramWatch& watch) {
  const UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  ReportReader reader;
  const int tick_ms = watch.tick_ms > 0 ? watch.tick_ms : 250;
  const int64_t started = monotonic_ms();
  const int64_t limit_at = watch.time_limit_ms >= 0 ? started + watch.time_limit_ms : INT64_MAX;
  int64_t next_tick = started + tick_ms;
  Stopper stopper{pid};
  for (;;) {
    pollfd fds[2];
    nfds_t n = 0;
    if (report) fds[n++] = {report.get(), POLLIN, 0};
    if (pidfd) fds[n++] = {pidfd.get(), POLLIN, 0};
    const int64_t wake = std::min({next_tick, stopper.kill_at < 0 ? limit_at : stopper.kill_at});
    const int64_t wait = std::clamp<int64_t>(wake - monotonic_ms(), 0, tick_ms);
    // A signal only cuts the wait short: the guards' handlers have noted it,
    // and should_stop is asked below.
    int ready = poll(fds, n, static_cast<int>(wait));
    if (ready < 0 && errno != EINTR) {
      has_ended(pid, true);  // no way to wait in poll: wait for the end alone
      break;
    }
    if (ready > 0 && report && fds[0].revents != 0 && !read_reports(report.get(), reader, watch))
      report.reset();
    if (has_ended(pid, false)) break;
    const int64_t now = monotonic_ms();
    stopper.step(now, now >= limit_at || (watch.should_stop && watch.should_stop()));
    if (now >= next_tick) {
      if (watch.tick) watch.tick();
      next_tick = now + tick_ms;
    }
  }
  // What it wrote last is still in the pipe.
  if (report) read_reports(report.get(), reader, watch);
  if (watch.tick) watch.tick();
}

// The line is this process's controlling terminal and its group is in the
// foreground there: the child's group must take its place while it runs.
bool holds_foreground(int fd) {
  return fd >= 0 && isatty(fd) && tcgetpgrp(fd) == getpgrp();
}

void take_foreground_back(int fd) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);  // asked from a background group, tcsetpgrp would stop us
  sigprocmask(SIG_BLOCK, &block, &old);
  tcsetpgrp(fd, getpgrp());
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

uint16_t run(const std::string& program, const std::vector<std::string>& args, int in_fd,
             int out_fd, const std::vector<std::string>& settings, const ProgramWatch* watch,
             int passed_fd) {
  std::vector<std::string> strings;
  strings.reserve(args.size() + 1);
  strings.push_back(program);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> all_settings = settings;
  if (watch && watch->variable)
    all_settings.push_back(std::string(watch->variable) + "=" + std::to_string(report_fd_in_child));
  std::vector<std::string> environment = child_environment(all_settings);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& s : environment) envp.push_back(s.data());
  envp.push_back(nullptr);

  // The child tells a failed exec through the error pipe; the report pipe
  // carries the watch's lines.
  UniqueFd error_read, error_write, report_read, report_write;
  if (!make_pipe(error_read, error_write, O_CLOEXEC)) return status_not_started;
  if (watch && !make_pipe(report_read, report_write, O_CLOEXEC | O_NONBLOCK))
    return status_not_started;
  // A driver writing progress on the sysop's terminal would scribble over the
  // rendered console; a redirected stderr (a log) is kept.
  bool quiet_stderr = isatty(2) != 0 || (watch && watch->quiet_stderr);

  const pid_t parent = getpid();
  const bool foreground = holds_foreground(in_fd);
  pid_t pid = fork();
  if (pid < 0) return status_not_started;
  if (pid == 0)
    child_start(program.c_str(), argv.data(), envp.data(), in_fd, out_fd, error_write.get(),
                {report_write.get(), passed_fd}, quiet_stderr, parent, foreground);
  setpgid(pid, pid);  // as the child does itself: whichever comes first

  error_write.reset();
  report_write.reset();
  int child_errno = 0;
  ssize_t got;
  do {
    got = read(error_read.get(), &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  error_read.reset();

  if (watch && got <= 0) {
    wait_watched(pid, std::move(report_read), *watch);
  } else {
    report_read.reset();
    has_ended(pid, true);
  }
  // Ended, not yet reaped: what it started and left behind (a protocol
  // program still holding the line) goes with it.
  kill(-pid, SIGKILL);
  if (foreground) take_foreground_back(in_fd);
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (got > 0 || waited != pid) return status_not_started;
  if (WIFEXITED(status)) return static_cast<uint16_t>(WEXITSTATUS(status) & 0xFF);
  if (WIFSIGNALED(status)) return static_cast<uint16_t>(0x0100 | (WTERMSIG(status) & 0xFF));
  return status_not_started;
}

}  // namespace

uint16_t run_program(const std::string& program, const std::vector<std::string>& args, int line_fd,
                     const std::vector<std::string>& settings) {
  return run(program, args, line_fd, line_fd, settings, nullptr, -1);
}

uint16_t run_program_watched(const std::string& program, const std::vector<std::string>& args,
                             int line_fd, const std::vector<std::string>& settings,
                             const ProgramWatch& watch, int passed_fd) {
  return run(program, args, line_fd, line_fd, settings, &watch, passed_fd);
}

uint16_t run_program_on_line(const std::string& program, const std::vector<std::string>& args,
                             Port& port, const std::vector<std::string>& settings,
                             const ProgramWatch* watch, int passed_fd) {
  port_flush(port);
  // The child gets an ordinary blocking line (a program of the sysop's own
  // reads it with plain reads); the door's polling mode comes back after.
  if (!port_set_blocking(port, true)) return status_not_started;
  std::vector<std::string> all = settings;
  if (port_fd(port) >= 0) all.push_back(std::string("MORVANTO_LINE=") + port_line_kind(port));
  uint16_t status = run(program, args, port_fd(port), port_out_fd(port), all, watch, passed_fd);
  if (!port_set_blocking(port, false)) {
    // The port now counts the line as hung up: the carrier guard ends the
    // visit once the command has written what the transfer changed.
  }
  return status;
}

}  // namespace mv
