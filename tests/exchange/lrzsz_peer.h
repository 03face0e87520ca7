// The caller's side of a transfer in tests: real lrzsz on the master end of
// the door's pty, fed through pipes as a caller's program on another machine
// would be. Run directly on the master, lrzsz's termios calls would reach the
// door's end of the pty (a pty has one set of modes) and change the line under
// the driver, which no remote caller can do.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace mv::test {

inline long peer_now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Runs argv (argv[0] a full path) in dir with its stdin and stdout pumped to
// and from master. `already_read` is what the test took off the line before
// (the door's receiver may have sent its first request with the prompt), and
// goes to the program first. Returns its exit code, 128 + signal, or -1 when
// it had to be stopped after limit_ms. Everything read off the line is added
// to from_line when given: the door's next text can come in the same read as
// the protocol's last bytes. Bytes the master delivers after the program
// ended are left for the caller to read. A bytes_per_second above 0 makes
// the caller's line that slow, both ways together, so that a transfer lasts
// long enough to be watched.
inline int run_lrzsz_peer(int master, const std::vector<std::string>& argv, const std::string& dir,
                          long limit_ms = 120000, const std::string& already_read = "",
                          std::string* from_line = nullptr, long bytes_per_second = 0) {
  // A program that ends while we still write to it must not end the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return -2;
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    dup2(in[0], 0);
    dup2(out[1], 1);
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  int to_child = in[1];
  int from_child = out[0];
  int master_flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, master_flags | O_NONBLOCK);
  fcntl(to_child, F_SETFL, O_NONBLOCK);
  std::string to_line, to_peer = already_read;
  long deadline = peer_now_ms() + limit_ms;
  bool open_out = true;
  char buf[65536];
  const long start = peer_now_ms();
  long moved = 0;  // on the line, both ways
  while (open_out || !to_line.empty()) {
    // What the line may carry now; with none, the wait is until it may again.
    size_t room = sizeof buf;
    int wait = 200;
    if (bytes_per_second > 0) {
      long allowed = bytes_per_second * (peer_now_ms() - start) / 1000 + 1024 - moved;
      room = static_cast<size_t>(std::clamp(allowed, 0L, static_cast<long>(sizeof buf)));
      if (room == 0) wait = static_cast<int>(std::max(1L, -allowed * 1000 / bytes_per_second));
    }
    short line_events =
        room == 0 ? 0 : static_cast<short>(POLLIN | (to_line.empty() ? 0 : POLLOUT));
    struct pollfd fds[3] = {
        {master, line_events, 0},
        {from_child, static_cast<short>(open_out ? POLLIN : 0), 0},
        {to_child, static_cast<short>(to_peer.empty() || to_child < 0 ? 0 : POLLOUT), 0},
    };
    poll(fds, 3, wait);
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(master, buf, room);
      if (n > 0) moved += n;
      if (n > 0 && from_line) from_line->append(buf, static_cast<size_t>(n));
      if (n > 0 && to_child >= 0) to_peer.append(buf, static_cast<size_t>(n));
      if (n <= 0 && errno != EAGAIN) break;  // the door's end is gone
    }
    if ((fds[0].revents & POLLOUT) && !to_line.empty()) {
      ssize_t n = write(master, to_line.data(), std::min(to_line.size(), room));
      if (n > 0) {
        to_line.erase(0, static_cast<size_t>(n));
        moved += n;
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(from_child, buf, sizeof buf);
      if (n > 0)
        to_line.append(buf, static_cast<size_t>(n));
      else
        open_out = false;
    }
    if (to_child >= 0 && !to_peer.empty() && (fds[2].revents & (POLLOUT | POLLERR))) {
      ssize_t n = write(to_child, to_peer.data(), to_peer.size());
      if (n > 0)
        to_peer.erase(0, static_cast<size_t>(n));
      else if (n < 0 && errno != EAGAIN) {
        close(to_child);
        to_child = -1;
      }
    }
    if (peer_now_ms() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  if (to_child >= 0) close(to_child);
  close(from_child);
  fcntl(master, F_SETFL, master_flags);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (peer_now_ms() > deadline) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// The door's own text at the end of what a protocol program took off the
// line: from the colour change or erase just before the first of the door's
// transfer messages, or nothing when none came.
inline std::string door_text_after_transfer(const std::string& from_line) {
  size_t at = std::string::npos;
  for (const char* text : {"File Successfully Transferred!", "File Not Received!",
                           "Error Transfering File!", "That File Exceeded"}) {
    at = std::min(at, from_line.find(text));
  }
  if (at == std::string::npos) return "";
  size_t start = at;
  size_t esc = from_line.rfind('\x1b', at);
  if (esc != std::string::npos && at - esc <= 16) start = esc;
  if (start >= 3 && from_line.compare(start - 3, 3, "\b \b") == 0) start -= 3;
  return from_line.substr(start);
}

}  // namespace mv::test
