// The sysop's log: what a program writes on standard error, which the board
// keeps for the node (or cron mails, or systemd's journal holds). Every
// failure a program reports to the caller or on its console is also told
// here, in one form for all programs:
//
//   Morvanto: can't write /srv/bbs/MVUsers.Dat: Permission denied
//
// the program, what could not be done to which host path (made absolute, so
// that a log of many boards says which one), and the system's reason. The
// texts the caller and the console see stay the programs' own.
//
// While a program draws its console on the terminal that standard error
// also writes to, a line would land in the middle of the drawn screen: the
// lines are held then, and written once the terminal is given back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace mv {

struct BoardLog {
  const char* program = "";
  int fd = 2;            // -1: nowhere (standard error is the caller's line)
  bool holding = false;  // the console is drawn on fd's terminal
  std::vector<std::string> held;
};

// "can't STEP PATH: REASON", the step as a verb (open, lock, read, write);
// without ": REASON" when the error carries no errno (a damaged file).
std::string failure_text(const DataError& error);
// The same for what a DataError has no step for ("delete", "make a
// directory in"): "can't DOING PATH: REASON".
std::string failure_text(std::string_view doing, std::string_view path, int error);
// The step as a verb: "open", "lock", "read", "write".
const char* step_verb(DataError::Step step);
// The path as the sysop finds it from anywhere: a relative one joined to
// the current directory.
std::string absolute_path(std::string_view path);

// "PROGRAM: TEXT" and a line end, written or held.
void log_line(BoardLog& log, std::string_view text);
void log_failure(BoardLog& log, const DataError& error);
// Holds the lines from now on, or (false) writes what was held and stops
// holding.
void log_hold(BoardLog& log, bool hold);

}  // namespace mv
