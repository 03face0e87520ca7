// The caller's terminal, found once at the start of a visit, before the
// door says anything to him. The charset, first answer wins:
//   1. a switch in the command tail: /UTF8, /CP437 or /ASCII;
//   2. terminal.ini beside the drop file (chars=UTF-8, CP437 or US-ASCII);
//   3. the drop file: DOOR32.SYS emulation 0 is plain ASCII;
//   4. on a telnet line, the caller's program answering CHARSET (RFC 2066);
//   5. for an ANSI caller, the cursor probe: the cursor's position asked
//      before and after one two-byte UTF-8 character; a UTF-8 terminal moves
//      one column (none at the right edge), a CP437 one a column per byte;
//   6. otherwise CP437, as the door always spoke.
// The caller's screen size: NAWS on a telnet line, terminal.ini (cols=,
// rows=), DOOR.SYS's page length; it is reported, the door's pages keep
// their length. The questions of 4 and 5 (and NAWS) go out together, and a
// terminal that never answers costs at most a second and is never shown the
// probe's character; a terminal that answers has it blanked and its cursor
// put back, so the probe leaves no mark. The sysop sees
// the charset in the status line, and the door's stderr log (when it is not
// a terminal) gets a line.
//
// The door's own door information file (DOOR.INF) comes from a board that
// speaks CP437 to its callers itself: the probe is for the drop files of
// today's boards, whose callers may use any terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/session/session.h"
#include "platform/charset.h"

namespace mv {

// Sets session.terminal (and the status line's field); a visit in local
// mode has no caller's terminal and is left as it is.
void detect_caller_terminal(Session& session);

// terminal.ini as boards write it: key=value lines, keys in any case,
// [sections] and ; or # comments skipped.
struct TerminalIni {
  std::optional<Charset> chars;
  int cols = 0, rows = 0;  // 0: not given
};
TerminalIni parse_terminal_ini(const std::vector<std::string>& lines);

// What the probe sends: first the question where the cursor is; only when
// the terminal answered it, the character U+00A2 in UTF-8 (bytes that no
// 8-bit charset takes for controls, and one column even where ambiguous
// characters are wide) and the question again; then the cursor goes back
// where it was and blanks cover what the character drew.
inline constexpr std::string_view terminal_probe_position = "\x1b[6n";
inline constexpr std::string_view terminal_probe_character = "\xc2\xa2\x1b[6n";

struct CursorReport {
  int row = 0, col = 0;
};
// The charset the two reports around the probe's character show; cols is
// the terminal's width when known (0: 80).
Charset probe_verdict(const CursorReport& before, const CursorReport& after, int cols);

// The line's bytes during the probe, split into cursor reports and the rest
// (keys the caller typed meanwhile, in order; `run` is a report under way).
struct ProbeReader {
  std::vector<CursorReport> reports;
  std::string other;
  std::string run;
};
void probe_read(ProbeReader& reader, std::string_view bytes);

}  // namespace mv
