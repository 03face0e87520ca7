// The standard drop files; see drop_file.h. Each reader takes its lines by
// number from a table-like body, the values by the usual rule (the number a
// line begins with, 0 when none), so a short or garbled file gives empty
// names and zeros, never a failure. A line that names no line the door
// knows (garbage where the port should be) is a serial port 0, which cannot
// be opened: the visit ends as lost carrier rather than fall into local
// mode, where the caller would get the sysop's local paths.
#include "door/session/drop_file.h"

#include <cstring>

#include "records/values.h"

namespace mv {

namespace {

using Kind = LineChoice::Kind;

const std::string& line_of(const std::vector<std::string>& lines, size_t n) {
  static const std::string empty;
  return n >= 1 && n <= lines.size() ? lines[n - 1] : empty;
}

int64_t value_of(const std::vector<std::string>& lines, size_t n) {
  return text_value(line_of(lines, n));
}

// A handle number that cannot be a descriptor is one the process does not hold.
int handle_number(int64_t value) {
  return value < 0 || value > 1 << 30 ? -1 : static_cast<int>(value);
}

// The alias when asked for and given, else the real name.
const std::string& name_of(const std::vector<std::string>& lines, size_t real, size_t alias,
                           bool want_alias) {
  const std::string& a = line_of(lines, alias);
  return want_alias && !trim(a).empty() ? a : line_of(lines, real);
}

// "COMn" followed by ":" and what comes after it (DOOR.SYS line 1, DORINFO line 4).
struct ComWord {
  bool com = false;
  int64_t number = 0;
  std::string rest;  // after the colon, upper case, blanks trimmed
};

ComWord com_word(std::string_view text) {
  std::string word = to_upper(trim(text));
  ComWord w;
  if (word.rfind("COM", 0) != 0) return w;
  w.com = true;
  w.number = text_value(std::string_view(word).substr(3));
  size_t colon = word.find(':');
  if (colon != std::string::npos) w.rest = trim(std::string_view(word).substr(colon + 1));
  return w;
}

// The node a line names: its number when it begins with one, else "-".
std::string node_of(const std::vector<std::string>& lines, size_t n) {
  std::string text = trim(line_of(lines, n));
  return !text.empty() && text[0] >= '0' && text[0] <= '9' ? std::to_string(text_value(text)) : "-";
}

// A serial port, or the serial port 0 that no line is when n is not one.
LineChoice serial(int64_t n) {
  return {Kind::serial, n >= 1 && n <= 255 ? static_cast<int>(n) : 0, Kind::stdio};
}

// DOOR32.SYS: 1 comm type (0 local, 1 serial, 2 telnet), 2 handle, 3 speed,
// 6 real name, 7 alias, 8 security, 9 minutes left, 10 emulation (0 ASCII),
// 11 node.
DropFacts read_door32(const std::vector<std::string>& d, const DropSwitches& sw) {
  DropFacts f;
  f.name = name_of(d, 6, 7, sw.alias);
  std::string comm = trim(line_of(d, 1));
  if (comm == "0") {
    f.line = {Kind::local, 0, Kind::stdio};
  } else {
    // A serial comm type whose handle the board did not pass on is port 1.
    f.line = {Kind::descriptor, handle_number(value_of(d, 2)),
              text_value(comm) == 1 ? Kind::serial : Kind::stdio};
  }
  f.connect_speed = to_int32(value_of(d, 3));
  f.security_level = to_int16(value_of(d, 8));
  f.minutes = to_int32(value_of(d, 9));
  f.ansi = value_of(d, 10) >= 1;
  f.ascii_terminal = trim(line_of(d, 10)) == "0";
  f.node = node_of(d, 11);
  return f;
}

// DOOR.SYS: 1 "COMn:" (COM0: local, COM0:STDIO, COM0:SOCKETn), 2 speed,
// 4 node, 10 name, 15 security, 19 minutes left, 20 "GR" for ANSI, 21 the
// caller's page length (his screen's rows), 36 alias.
DropFacts read_door_sys(const std::vector<std::string>& d, const DropSwitches& sw) {
  DropFacts f;
  f.name = name_of(d, 10, 36, sw.alias);
  ComWord com = com_word(line_of(d, 1));
  if (!com.com || com.number != 0) {
    f.line = serial(com.number);
  } else if (com.rest.empty()) {
    f.line = {Kind::local, 0, Kind::stdio};
  } else if (com.rest == "STDIO") {
    f.line = {Kind::stdio, 0, Kind::stdio};
  } else if (com.rest.rfind("SOCKET", 0) == 0 && com.rest.size() > 6) {
    f.line = {Kind::descriptor, handle_number(text_value(com.rest.substr(6))), Kind::stdio};
  } else {
    f.line = serial(0);
  }
  f.connect_speed = to_int32(value_of(d, 2));
  f.security_level = to_int16(value_of(d, 15));
  f.minutes = to_int32(value_of(d, 19));
  f.ansi = trim(line_of(d, 20)) == "GR";
  int64_t rows = value_of(d, 21);
  f.screen_rows = rows >= 1 && rows <= 999 ? static_cast<int32_t>(rows) : 0;
  f.node = node_of(d, 4);
  return f;
}

// DORINFOn.DEF: 4 "COMn" (COM0 local), 5 "speed BAUD,N,8,1", 7 first name,
// 8 last name, 10 graphics (0 none), 11 security, 12 minutes left; the node
// is the n of the name as it stands there (digits, or a board's letter).
DropFacts read_dorinfo(const std::vector<std::string>& d, std::string_view path) {
  DropFacts f;
  f.name = trim(line_of(d, 7)) + " " + trim(line_of(d, 8));
  f.name = trim(f.name);
  ComWord com = com_word(line_of(d, 4));
  f.line = com.com && com.number == 0 && com.rest.empty() ? LineChoice{Kind::local, 0, Kind::stdio}
                                                          : serial(com.number);
  f.connect_speed = to_int32(value_of(d, 5));
  f.ansi = value_of(d, 10) != 0;
  f.security_level = to_int16(value_of(d, 11));
  f.minutes = to_int32(value_of(d, 12));
  if (drop_kind_of(path) == DropKind::dorinfo_def) {
    std::string name = to_upper(path.substr(path.find_last_of("\\/") + 1));
    f.node = name.substr(7, name.size() - 11);
  }
  return f;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

DropKind drop_kind_of(std::string_view path) {
  size_t slash = path.find_last_of("\\/");
  std::string name = to_upper(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (name == "DOOR32.SYS") return DropKind::door32_sys;
  if (name == "DOOR.SYS") return DropKind::door_sys;
  if (name.rfind("DORINFO", 0) == 0 && ends_with(name, ".DEF")) {
    // DORINFO1.DEF, DORINFO12.DEF; boards past node 9 also use a letter.
    std::string_view node = std::string_view(name).substr(7, name.size() - 11);
    bool plain = !node.empty();
    for (char c : node) plain = plain && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'));
    if (plain) return DropKind::dorinfo_def;
  }
  return DropKind::door_info;
}

size_t drop_lines_of(DropKind kind) {
  switch (kind) {
    case DropKind::door32_sys:
      return 11;
    case DropKind::door_sys:
      return 52;
    case DropKind::dorinfo_def:
      return 13;
    case DropKind::door_info:
      break;
  }
  return 41;
}

DropSwitches drop_switches(std::string_view option_field) {
  DropSwitches switches;
  add_switches(switches, option_field);
  return switches;
}

void add_switches(DropSwitches& switches, std::string_view word) {
  const std::string upper = to_upper(word);
  for (const SwitchName& s : switch_names)
    if (upper.find(s.name) != std::string::npos) switches.*s.flag = true;
}

std::vector<std::string> unknown_switches(std::string_view word) {
  std::vector<std::string> unknown;
  const std::string upper = to_upper(word);
  for (size_t at = 0; at < word.size();) {
    size_t next = word.find('/', at + 1);
    if (next == std::string_view::npos) next = word.size();
    bool known = false;
    for (const SwitchName& s : switch_names)
      known = known || upper.compare(at, std::strlen(s.name), s.name) == 0;
    if (!known) unknown.emplace_back(word.substr(at, next - at));
    at = next;
  }
  return unknown;
}

DropFacts read_drop_file(DropKind kind, const std::vector<std::string>& lines,
                         const DropSwitches& switches, std::string_view path) {
  switch (kind) {
    case DropKind::door32_sys:
      return read_door32(lines, switches);
    case DropKind::door_sys:
      return read_door_sys(lines, switches);
    case DropKind::dorinfo_def:
      return read_dorinfo(lines, path);
    case DropKind::door_info:
      break;
  }
  return {};
}

}  // namespace mv
