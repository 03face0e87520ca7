// Program execution without a shell, for the protocol driver.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial.h"

namespace mv {

// Runs program with args (argv[1..]) and line_fd as its stdin and stdout; waits
// for it. The child gets the door's environment with each "NAME=value" of
// settings added (replacing a variable of that name). The status word: high
// byte 0 for an exit, 1 for a signal; low byte the exit code or the signal
// number. A program that cannot be started gives a nonzero status.
//
// The child runs in a process group of its own (made the foreground group
// of the line while it runs, when the line is this process's controlling
// terminal) and gets SIGTERM should this process die first, so that no
// child outlives its parent holding the line. When it ends, whatever it
// left running in its group is killed.
uint16_t run_program(const std::string& program, const std::vector<std::string>& args, int line_fd,
                     const std::vector<std::string>& settings = {});

// What the parent does while the child runs, instead of blocking in waitpid:
// the child gets a report pipe as descriptor report_fd_in_child, named in its
// environment as variable=3, and every whole line it writes there (without
// its line end; at most report_line_limit bytes, a longer one is dropped) is
// handed to `report`. `tick` is called every tick_ms while the child runs,
// and once more at its end. The wait is poll(2) on the pipe and a pidfd: no
// spinning, and a signal only interrupts the poll (the handlers' notes are
// the caller's to act on afterwards).
//
// The program is stopped (SIGTERM to its group, SIGKILL once stop_grace_ms
// have passed) when should_stop, asked at every tick and whenever a signal
// cuts the wait short, says so, or when time_limit_ms have passed.
struct ProgramWatch {
  const char* variable = nullptr;
  std::function<void(std::string_view line)> report;
  std::function<void()> tick;
  int tick_ms = 250;
  std::function<bool()> should_stop;
  int64_t time_limit_ms = -1;  // -1: none
  // The child's standard error goes to /dev/null (the program's own may be
  // the caller's line), as it always does when standard error is a terminal.
  bool quiet_stderr = false;
};
inline constexpr int64_t stop_grace_ms = 2000;
inline constexpr int report_fd_in_child = 3;
inline constexpr size_t report_line_limit = 256;

// A descriptor of ours the child may be given besides (passed_fd below):
// it gets it as this number, inheritable, so that it and what it starts
// reach it as /proc/self/fd/4 (a directory the child must work in whatever
// its name now leads to). Without one, nothing is open there.
inline constexpr int passed_fd_in_child = 4;

uint16_t run_program_watched(const std::string& program, const std::vector<std::string>& args,
                             int line_fd, const std::vector<std::string>& settings,
                             const ProgramWatch& watch, int passed_fd = -1);
// The same on the caller's line: what is pending on it is written first, its
// read and write sides become the child's stdin and stdout, blocking while
// it runs, and the child's environment names the line's kind in
// MORVANTO_LINE (telnet, raw or tty).
// With a watch, the parent waits as run_program_watched does.
uint16_t run_program_on_line(const std::string& program, const std::vector<std::string>& args,
                             Port& port, const std::vector<std::string>& settings = {},
                             const ProgramWatch* watch = nullptr, int passed_fd = -1);

}  // namespace mv
