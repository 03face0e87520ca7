// Program execution without a shell, for the protocol driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/serial.h"

namespace mv {

// Runs program with args (argv[1..]) and line_fd as its stdin and stdout; waits
// for it. The status word: high byte 0 for an exit, 1 for a signal; low byte
// the exit code or the signal number. A program that cannot be started gives a
// nonzero status.
uint16_t run_program(const std::string& program, const std::vector<std::string>& args, int line_fd);
// The same on the caller's line: what is pending on it is written first, its
// read and write sides become the child's stdin and stdout, and the child's
// environment names the line's kind in MORVANTO_LINE (telnet, raw or tty).
uint16_t run_program_on_line(const std::string& program, const std::vector<std::string>& args,
                             Port& port);

}  // namespace mv
