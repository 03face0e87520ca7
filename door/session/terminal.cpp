// Finding the caller's terminal; see terminal.h.
//
// What the board says (switch, terminal.ini, drop file) is read first; what
// is still open after it is asked on the line in one write (the telnet
// questions and the probe), and the answers are read for at most a second.
// A telnet program answers its options as it reads them, before its
// terminal even sees the probe, so once both cursor reports are in, an
// option still unanswered will not be. Bytes that are no answer (keys typed
// meanwhile) are kept for get_key; reports that did not come in time are
// owed, and swallowed should they come later.
#include "door/session/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "door/output/caller_terminal.h"
#include "door/output/status_line.h"
#include "door/session/drop_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/serial.h"
#include "platform/telnet.h"
#include "records/values.h"

namespace mv {

namespace {

// How long the line's answers are waited for, at most; a terminal that
// answered the first question gets at least this long for the second.
constexpr int64_t answer_wait_ms = 1000;
constexpr int64_t second_answer_ms = 500;
constexpr size_t ini_lines = 64;

// A charset or a size and where it came from.
struct Finding {
  std::optional<Charset> charset;
  std::string charset_by;
  int cols = 0, rows = 0;
  std::string size_by;
};

std::optional<Charset> switch_charset(const DropSwitches& sw) {
  if (sw.ascii) return Charset::ascii;
  if (sw.utf8) return Charset::utf8;
  if (sw.cp437) return Charset::cp437;
  return std::nullopt;
}

// terminal.ini in the drop file's directory. One that cannot be read is
// told at the end as any unreadable text file is, its reason in the log.
void read_terminal_ini(Session& session, Finding& f) {
  const std::string& door = session.door_info_path;
  size_t slash = door.find_last_of("\\/");
  std::string path = (slash == std::string::npos ? "" : door.substr(0, slash + 1)) + "TERMINAL.INI";
  auto lines = text_read_lines(path, ini_lines);
  if (!lines) {
    const DataError& e = lines.error();
    if (e.step == DataError::Step::open && e.error == ENOENT) return;  // most boards write none
    // Told at the end with the other unreadable files, its reason in the log.
    if (!session.unreadable_file) session.unreadable_file = renamed(e, "terminal.ini");
    return;
  }
  TerminalIni ini = parse_terminal_ini(*lines);
  if (!f.charset && ini.chars) {
    f.charset = ini.chars;
    f.charset_by = "terminal.ini";
  }
  if (ini.cols > 0 || ini.rows > 0) {
    f.cols = ini.cols;
    f.rows = ini.rows;
    f.size_by = "terminal.ini";
  }
}

// What the board says: the switch, terminal.ini, the drop file.
Finding board_finding(Session& session) {
  Finding f;
  if (auto c = switch_charset(session.switches)) {
    f.charset = c;
    f.charset_by = "switch";
  }
  read_terminal_ini(session, f);
  if (!f.charset && session.ascii_terminal) {
    f.charset = Charset::ascii;
    f.charset_by = "drop file";
  }
  if (f.size_by.empty() && session.screen_rows > 0) {
    f.rows = session.screen_rows;
    f.size_by = "DOOR.SYS";
  }
  return f;
}

// Reads what the line brought, without waiting.
void read_answers(Port& port, ProbeReader& reader) {
  std::string bytes;
  for (int n = port_waiting(port); n > 0; --n) {
    int b = port_take_byte(port);
    if (b < 0) break;
    bytes.push_back(static_cast<char>(b));
  }
  probe_read(reader, bytes);
}

// Whether the line has nothing more to say that is worth waiting for:
// `reports` cursor reports, and the telnet answers.
bool answered(const Port& port, size_t reports, const ProbeReader& reader) {
  const bool reports_in = reader.reports.size() >= reports;
  if (!port.telnet || telnet_terminal_answered(*port.telnet)) return reports_in;
  // The program has had its say on the options by the time its terminal
  // answered: only the REQUEST it agreed to is still on its way.
  return reports > 0 && reports_in &&
         port.telnet->terminal.charset != TelnetTerminal::Answer::agreed;
}

// Waits for the answers until they are all in, the line is gone or the
// deadline passed; telnet's own answers (the REQUEST) go out meanwhile.
void wait_for_answers(Port& port, size_t reports, ProbeReader& reader, int64_t deadline) {
  for (;;) {
    read_answers(port, reader);
    port_flush(port);
    if (answered(port, reports, reader) || !port_carrier(port)) return;
    const int64_t left = deadline - monotonic_ms();
    if (left <= 0) return;
    pollfd p = {port_fd(port), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

// A terminal that answered the first question: the character and the second
// question, then (queued with the door's first text) the cursor back where
// it was and blanks over as many columns as the character took.
void probe_character(Port& port, ProbeReader& reader, int64_t deadline) {
  port_send(port, terminal_probe_character);
  port_flush(port);
  // A terminal that answered late the first time gets a while for the second.
  wait_for_answers(port, 2, reader, std::max(deadline, monotonic_ms() + second_answer_ms));
  const CursorReport at = reader.reports[0];
  int drawn = 2;
  if (reader.reports.size() >= 2 && reader.reports[1].row == at.row &&
      reader.reports[1].col > at.col)
    drawn = std::min(reader.reports[1].col - at.col, 2);
  const std::string back = "\x1b[" + std::to_string(at.row) + ";" + std::to_string(at.col) + "H";
  port_send(port, back + std::string(static_cast<size_t>(drawn), ' ') + back);
}

// The telnet program's answers, where the board left the charset open.
void take_telnet_answers(const Port& port, Finding& f) {
  if (!port.telnet) return;
  const TelnetTerminal& t = port.telnet->terminal;
  std::optional<Charset> named = charset_named(t.charset_name);
  if (!f.charset && t.charset == TelnetTerminal::Answer::given && named) {
    f.charset = named;
    f.charset_by = "telnet CHARSET";
  }
  if (t.cols > 0 && t.rows > 0) {
    f.cols = t.cols;
    f.rows = t.rows;
    f.size_by = "NAWS";
  }
}

// Asks the line what the board left open, and takes its answers. Reports
// that are not in by the end are owed.
void ask_the_line(Session& session, Finding& f) {
  Port& port = session.port;
  // The door information file's board speaks CP437 to its callers itself.
  const bool probe = !f.charset && session.ansi_enabled &&
                     drop_kind_of(session.door_info_path) != DropKind::door_info;
  if (!port.telnet && !probe) return;
  // Written as they are: none of it is text for the caller's charset.
  if (port.telnet) telnet_ask_terminal(*port.telnet, !f.charset, port.pending);
  if (probe) port_send(port, terminal_probe_position);
  port_flush(port);
  const int64_t deadline = monotonic_ms() + answer_wait_ms;
  ProbeReader reader;
  wait_for_answers(port, probe ? 1 : 0, reader, deadline);
  size_t asked = probe ? 1 : 0;
  if (probe && !reader.reports.empty()) {
    asked = 2;
    probe_character(port, reader, deadline);
  }
  session.terminal.held += reader.other + reader.run;
  if (reader.reports.size() < asked)
    session.terminal.owed_reports = static_cast<int>(asked - reader.reports.size());

  take_telnet_answers(port, f);
  if (!f.charset && reader.reports.size() >= 2) {
    f.charset = probe_verdict(reader.reports[0], reader.reports[1], f.cols);
    f.charset_by = "cursor probe";
  }
}

// A number of a key=value line (0 when it holds none).
int ini_number(std::string_view value) {
  int64_t n = text_value(value);
  return n > 0 && n < 10000 ? static_cast<int>(n) : 0;
}

}  // namespace

TerminalIni parse_terminal_ini(const std::vector<std::string>& lines) {
  TerminalIni ini;
  for (const std::string& line : lines) {
    std::string text = trim(line);
    if (text.empty() || text[0] == ';' || text[0] == '#' || text[0] == '[') continue;
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string key = to_upper(trim(std::string_view(text).substr(0, eq)));
    std::string value = trim(std::string_view(text).substr(eq + 1));
    if (key == "CHARS")
      ini.chars = charset_named(value);
    else if (key == "COLS")
      ini.cols = ini_number(value);
    else if (key == "ROWS")
      ini.rows = ini_number(value);
  }
  return ini;
}

Charset probe_verdict(const CursorReport& before, const CursorReport& after, int cols) {
  if (after.row != before.row) return Charset::cp437;  // a column per byte took it past the edge
  const int moved = after.col - before.col;
  // At the right edge a UTF-8 terminal keeps the cursor on the character.
  const bool at_edge = before.col >= (cols > 0 ? cols : 80);
  return moved == 1 || (moved == 0 && at_edge) ? Charset::utf8 : Charset::cp437;
}

void probe_read(ProbeReader& reader, std::string_view bytes) {
  for (char c : bytes) {
    if (reader.run.empty()) {
      if (c == '\x1b')
        reader.run.assign(1, c);
      else
        reader.other.push_back(c);
      continue;
    }
    reader.run.push_back(c);
    switch (cursor_report_shape(reader.run)) {
      case ReportShape::whole: {
        CursorReport r;
        size_t semi = reader.run.find(';');
        r.row = static_cast<int>(text_value(std::string_view(reader.run).substr(2)));
        r.col = static_cast<int>(text_value(std::string_view(reader.run).substr(semi + 1)));
        reader.reports.push_back(r);
        reader.run.clear();
        break;
      }
      case ReportShape::other:
        // No report: all but this byte are keys; the byte may begin one.
        reader.run.pop_back();
        reader.other += reader.run;
        reader.run.clear();
        probe_read(reader, std::string_view(&c, 1));
        break;
      case ReportShape::partial:
        break;
    }
  }
}

void detect_caller_terminal(Session& session) {
  if (session.local_mode || port_fd(session.port) < 0) return;
  Finding f = board_finding(session);
  ask_the_line(session, f);
  CallerTerminal& t = session.terminal;
  t.charset = f.charset.value_or(Charset::cp437);
  t.charset_found_by = f.charset ? f.charset_by : "default";
  t.cols = f.cols;
  t.rows = f.rows;
  t.size_found_by = f.size_by;

  session.status.terminal = charset_name(t.charset);
  if (!session.logon_mode) draw_status_line(session, true);
  std::string size = "size not known";
  if (t.cols > 0 && t.rows > 0)
    size = std::to_string(t.cols) + "x" + std::to_string(t.rows);
  else if (t.cols > 0 || t.rows > 0)
    size = t.cols > 0 ? std::to_string(t.cols) + " columns" : std::to_string(t.rows) + " rows";
  if (!t.size_found_by.empty()) size += " (" + t.size_found_by + ")";
  log_line(session.log, "node " + session.node + ": the caller's terminal is " +
                            charset_name(t.charset) + " (" + t.charset_found_by + "), " + size);
}

}  // namespace mv
