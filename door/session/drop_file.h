// The standard drop files that today's boards write for a door: DOOR32.SYS,
// DOOR.SYS (52 or 31 lines) and DORINFOn.DEF, known by the file's name in
// any letter case. Any other name is the door information file of start-up.
//
// The readers are pure: lines in (missing lines empty, as text_read_lines
// gives them), the session facts out. Which descriptor is really open is for
// the caller to find out; a reader only says what the file asks for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

enum class DropKind { door_info, door32_sys, door_sys, dorinfo_def };

// By the last component of path (after "\" or "/"), letter case ignored.
DropKind drop_kind_of(std::string_view path);
// How many lines of a file of that kind are read.
size_t drop_lines_of(DropKind kind);

// The switches of the command line's words after the work directory,
// anywhere in a word, in any letter case, joined ("/STDIO/ALIAS") or apart.
struct DropSwitches {
  bool logon = false;   // logon mode: what became of his files, what waits
  bool alias = false;   // the caller's alias instead of his real name
  bool stdio = false;   // the line is stdin and stdout
  bool telnet = false;  // the line speaks telnet, whatever it is
  bool raw = false;     // a socket line that does not (a relayed SSH or rlogin)
  // The caller's terminal as the sysop says it is (door/session/terminal.h).
  bool utf8 = false, cp437 = false, ascii = false;
};

// Whether the caller's line speaks telnet: /TELNET says so, else a socket
// does unless /RAW.
inline bool speaks_telnet(const DropSwitches& switches, bool socket) {
  return switches.telnet || (!switches.raw && socket);
}

// Every switch the door knows, by its name as written in upper case. A
// switch is one more row (and its word in the door's --help and man page).
struct SwitchName {
  const char* name;
  bool DropSwitches::*flag;
};
inline constexpr SwitchName switch_names[] = {
    {"/SFLOGON", &DropSwitches::logon}, {"/ALIAS", &DropSwitches::alias},
    {"/STDIO", &DropSwitches::stdio},   {"/TELNET", &DropSwitches::telnet},
    {"/RAW", &DropSwitches::raw},       {"/UTF8", &DropSwitches::utf8},
    {"/CP437", &DropSwitches::cp437},   {"/ASCII", &DropSwitches::ascii},
};

// The switches found in one word: a switch's name anywhere in it, so
// "X/SFLOGONX" is logon mode.
DropSwitches drop_switches(std::string_view option_field);
// Adds the word's switches to those found so far.
void add_switches(DropSwitches& switches, std::string_view word);
// The parts of a word that are no switch, as written: the text before its
// first "/", and each "/PART" up to the next "/" that no switch's name
// begins. "/STDIO/FOO" gives "/FOO".
std::vector<std::string> unknown_switches(std::string_view word);

// The caller's line as the file gives it.
struct LineChoice {
  enum class Kind { local, serial, stdio, descriptor };
  Kind kind = Kind::local;
  int number = 0;  // serial: the port (1 = first); descriptor: the handle
  // A handle that the process does not hold: the line is this instead.
  Kind fallback = Kind::stdio;
  bool operator==(const LineChoice&) const = default;
};

struct DropFacts {
  std::string name;  // as written; the caller proper-cases and pads it
  LineChoice line;
  int32_t connect_speed = 0;
  bool ansi = false;
  int16_t security_level = 0;
  int32_t minutes = 0;          // time allowed for the call
  std::string node = "-";       // the board's node, "-" when the file names none
  bool ascii_terminal = false;  // DOOR32.SYS emulation 0: plain ASCII
  int32_t screen_rows = 0;      // DOOR.SYS's page length; 0 when not given
};

// Reads a standard drop file's lines (kind is not door_info). path is the
// file's own, whose name holds DORINFOn.DEF's node.
DropFacts read_drop_file(DropKind kind, const std::vector<std::string>& lines,
                         const DropSwitches& switches, std::string_view path = "");

}  // namespace mv
