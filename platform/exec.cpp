// Program execution for the protocol driver; see exec.h.
//
// fork/exec without a shell, so nothing in the arguments is ever interpreted.
// The child gets the line as stdin and stdout and no other descriptor of ours
// (the door's fds are O_CLOEXEC, but a descriptor opened by a library without
// it must not leak into the driver either). The child's environment is the
// door's, plus MORVANTO_LINE when it runs on the caller's line. An exec failure travels back
// through a close-on-exec pipe, so "could not start" is told apart from
// "ran and failed".
#include "platform/exec.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace mv {

namespace {

constexpr uint16_t status_not_started = 0x00FF;

// Everything between fork and exec must be async-signal-safe: no allocation.
[[noreturn]] void child_start(const char* program, char* const argv[], char* const envp[],
                              int in_fd, int out_fd, int error_fd, bool quiet_stderr) {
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
  // Close everything else but the error pipe (close-on-exec, it closes itself).
  if (error_fd > 3) close_range(3, static_cast<unsigned>(error_fd) - 1, 0);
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

uint16_t run(const std::string& program, const std::vector<std::string>& args, int in_fd,
             int out_fd, const char* line_kind) {
  std::vector<std::string> strings;
  strings.reserve(args.size() + 1);
  strings.push_back(program);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  // The door's environment, with the line's kind when there is one.
  std::vector<std::string> env_strings;
  if (line_kind) env_strings.push_back(std::string("MORVANTO_LINE=") + line_kind);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  for (char** e = environ; *e; ++e)
    if (!line_kind || std::strncmp(*e, "MORVANTO_LINE=", 14) != 0) envp.push_back(*e);
  envp.push_back(nullptr);

  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return status_not_started;
  // A driver writing progress on the sysop's terminal would scribble over the
  // rendered console; a redirected stderr (a log) is kept.
  bool quiet_stderr = isatty(2) != 0;

  pid_t pid = fork();
  if (pid < 0) {
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return status_not_started;
  }
  if (pid == 0)
    child_start(program.c_str(), argv.data(), envp.data(), in_fd, out_fd, pipe_fds[1],
                quiet_stderr);

  close(pipe_fds[1]);
  int child_errno = 0;
  ssize_t got;
  do {
    got = read(pipe_fds[0], &child_errno, sizeof child_errno);
  } while (got < 0 && errno == EINTR);
  close(pipe_fds[0]);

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

uint16_t run_program(const std::string& program, const std::vector<std::string>& args,
                     int line_fd) {
  return run(program, args, line_fd, line_fd, nullptr);
}

uint16_t run_program_on_line(const std::string& program, const std::vector<std::string>& args,
                             Port& port) {
  port_flush(port);
  return run(program, args, port_fd(port), port_out_fd(port),
             port_fd(port) >= 0 ? port_line_kind(port) : nullptr);
}

}  // namespace mv
