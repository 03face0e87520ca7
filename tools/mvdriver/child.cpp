// Starting, signalling, stopping and reaping lrzsz; see child.h.
#include "tools/mvdriver/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/clock.h"
#include "tools/mvdriver/exit_status.h"

namespace mv::driver {

namespace {

constexpr int stop_patience_ms = 2000;
// Without a pidfd the wait looks again this often.
constexpr int reap_poll_ms = 50;

// The child that child_signal reaches: set once it runs, 0 again before the
// wait that reaps it, so its number is never signalled once it may be reused.
volatile sig_atomic_t signal_target = 0;

// Reaps the child if it ends within ms; true when it is gone.
bool reap_within(Child& child, int ms) {
  const int64_t deadline = monotonic_ms() + ms;
  for (;;) {
    pid_t got = waitpid(child.pid, nullptr, WNOHANG);
    // Anything but EINTR is no child left to wait for (ECHILD).
    if (got == child.pid || (got < 0 && errno != EINTR)) break;
    const int64_t left = deadline - monotonic_ms();
    if (left <= 0) return false;
    const int64_t step = child.pidfd ? left : std::min<int64_t>(left, reap_poll_ms);
    struct pollfd p = {child.pidfd ? child.pidfd.get() : -1, POLLIN, 0};
    poll(&p, 1, static_cast<int>(step));
  }
  child.pid = 0;
  child.pidfd.reset();
  child.io.reset();
  return true;
}

// In lrzsz's child: even with -q, lrzsz writes a CR (sx and rx their
// prompts) on stderr for a user at a terminal. Here stderr is the board's
// log, and the driver's exit status tells how the transfer went. Without
// /dev/null that CR reaches the log, which does the transfer no harm. The
// descriptor opened for it is not lrzsz's to keep.
void quiet_lrzsz_stderr() {
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  if (null_fd == 2) {  // stderr was closed: the new one is it
    fcntl(null_fd, F_SETFD, 0);
    return;
  }
  dup2(null_fd, 2);
  close(null_fd);
}

}  // namespace

Child::~Child() {
  if (pid > 0) child_stop(*this);
}

bool child_start(Child& child, const std::vector<std::string>& args, const std::string& workdir,
                 bool to_line) {
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return false;
  UniqueFd child_in(to_child[0]);
  child.in.reset(to_child[1]);
  UniqueFd child_out;
  if (!to_line) {
    if (pipe2(from_child, O_CLOEXEC) != 0) return false;
    child.out.reset(from_child[0]);
    child_out.reset(from_child[1]);
  }
  if (fcntl(child.in.get(), F_SETFL, O_NONBLOCK) != 0 ||
      (child.out && fcntl(child.out.get(), F_SETFL, O_NONBLOCK) != 0))
    return false;

  // Built before the fork: nothing between fork and exec allocates.
  std::vector<std::string> strings = args;
  std::vector<char*> argv;
  argv.reserve(strings.size() + 1);
  for (std::string& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Killed with the driver, however it ends: no lrzsz outlives it holding
    // the line (and not a moment's gap before it is set).
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(exit_setup);
    dup2(child_in.get(), 0);
    if (child_out) dup2(child_out.get(), 1);
    quiet_lrzsz_stderr();
    if (!workdir.empty() && chdir(workdir.c_str()) != 0) _exit(exit_setup);
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(exit_setup);
  }
  child.pid = pid;
  signal_target = pid;
  // Only used to wait: without one (an old kernel) the waits look every 50 ms.
  child.pidfd.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  const std::string io = "/proc/" + std::to_string(pid) + "/io";
  child.io.reset(open(io.c_str(), O_RDONLY | O_CLOEXEC));
  return true;
}

bool child_has_ended(const Child& child) {
  if (child.pid <= 0) return true;
  siginfo_t info = {};
  for (;;) {
    if (waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
      return info.si_pid == child.pid;
    if (errno != EINTR) return true;  // nothing to wait for: nothing running
  }
}

namespace {

// "wchar: N" in a /proc io file read from its start.
long long written_in(int fd) {
  char text[512];
  ssize_t n = fd < 0 ? -1 : pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* at = std::strstr(text, "wchar:");
  if (!at) return -1;
  at += 6;
  while (*at == ' ') ++at;
  long long value = -1;
  auto [end, error] = std::from_chars(at, text + n, value);
  return error == std::errc() && end != at ? value : -1;
}

}  // namespace

long long child_written(const Child& child) {
  return written_in(child.io.get());
}

bool child_written_known() {
  UniqueFd own(open("/proc/self/io", O_RDONLY | O_CLOEXEC));
  return written_in(own.get()) >= 0;
}

void child_signal(int sig) {
  pid_t pid = signal_target;
  if (pid > 0) kill(pid, sig);
}

void child_stop(Child& child) {
  child.in.reset();
  child.out.reset();
  if (child.pid <= 0) return;
  signal_target = 0;
  kill(child.pid, SIGTERM);
  if (reap_within(child, stop_patience_ms)) return;
  kill(child.pid, SIGKILL);
  while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  child.pid = 0;
  child.pidfd.reset();
  child.io.reset();
}

int child_wait(Child& child) {
  child.in.reset();
  child.out.reset();
  if (child.pid <= 0) return exit_setup;
  signal_target = 0;
  int status = 0;
  pid_t got;
  do {
    got = waitpid(child.pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  child.pid = 0;
  child.pidfd.reset();
  child.io.reset();
  // No status (it was reaped behind our back) is no proof of success.
  if (got < 0) return exit_setup;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return exit_setup;
}

}  // namespace mv::driver
