// Morvanto --check [DROPFILE [WORKDIR [SWITCHES...]]]: the board's set-up
// looked at as the door would meet it, run in the board's directory as the
// board runs the door, so that the sysop sees what is wrong before a caller
// does. It changes nothing: it creates, writes and waits for nothing, and
// takes a shared lock only for the instant of seeing that a file can be
// locked.
//
// What it looks at, with the code the programs themselves use: Morvanto.Cfg
// line by line (the store, the day count, the protocol driver and the lrzsz
// programs it runs, the user base, the notice command), the data files (open,
// lockable, whole records), a journal or MVEvent's temporary files left by
// a killed program, the usage lock, the board directory's owner and mode,
// the help and menu files, and from the command line the drop file (its
// kind, the caller, the line, the caller log), the switches and the work
// directory.
//
// Each finding is one line: "ok", "note" (nothing to mend: what the door
// does without the file, what a killed program left for the next one) or
// "FAIL" (the check fails), then the host path and what was found, with the
// system's reason where a call failed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mv {

enum class FindingLevel { ok, note, fault };

struct Finding {
  FindingLevel level = FindingLevel::ok;
  std::string subject;  // the host path, made absolute; or "the command line"
  std::string text;     // what it is, and what was found
};

// Every finding for the board in board_dir ("." where the door runs), given
// the words after --check (split as the door splits its command line).
std::vector<Finding> check_board(std::string_view board_dir,
                                 const std::vector<std::string>& arguments);

// "ok    SUBJECT: TEXT", "note  ..." or "FAIL  ...", without a line end;
// control bytes of paths and names shown as '?'.
std::string finding_line(const Finding& finding);

// Writes the findings for the current directory on standard output. The
// exit status: 0 when no finding is a fault, else 1 (also when standard
// output cannot be written).
int run_check(const std::vector<std::string>& arguments);

}  // namespace mv
