// Start-up: the command tail, the door information file or a standard drop
// file, Morvanto.Cfg, the caller's user record, the guards once, the first
// caller-log line, the line to the caller and the sysop's console. The
// failures of the first steps (through the configuration) are told on the
// local console as plain lines and refuse the visit; from the usage lock on,
// a failure or a guard ends the visit as any visit ends (visit_end.h), and
// start_session hands that end back as its result.
//
// The local console's plain lines go to standard output, unless that is the
// caller's line (a board's Standard I/O): then to MORVANTO_CONSOLE's terminal
// when it names one, else to standard error.
#include "door/session/start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "data/board_config.h"
#include "door/output/local_ansi.h"
#include "door/output/status_line.h"
#include "door/session/caller_record.h"
#include "door/session/command_line.h"
#include "door/session/drop_file.h"
#include "door/session/end.h"
#include "door/session/guards.h"
#include "door/session/visit_end.h"
#include "platform/charset.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

namespace {

StartResult refuse(const Session& session, std::initializer_list<std::string> lines) {
  for (const auto& line : lines) tell_local_console(session, line);
  return {StartOutcome::refused, {}};
}

const std::string& line_of(const std::vector<std::string>& lines, size_t n) {
  static const std::string empty;
  return n >= 1 && n <= lines.size() ? lines[n - 1] : empty;
}

int64_t value_of(const std::vector<std::string>& lines, size_t n) {
  return text_value(line_of(lines, n));
}

// The same terminal as the caller's line (a sysop testing on his own tty).
bool same_terminal(int a, int b) {
  struct stat sa, sb;
  return a >= 0 && b >= 0 && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The terminal MORVANTO_CONSOLE names, opened for the sysop's console; none
// when it names none or no terminal.
UniqueFd open_console_device() {
  const char* name = std::getenv("MORVANTO_CONSOLE");
  if (!name || !*name) return {};
  UniqueFd fd(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (fd && !isatty(fd.get())) fd.reset();
  return fd;
}

// The sysop's console: MORVANTO_CONSOLE's terminal, else this process's
// terminal when it has one that is not the caller's line.
void attach_local_console(Session& session) {
  int line = port_fd(session.port);
  int screen = -1;
  if (const int device = session.console_device.get(); device >= 0) {
    if (same_terminal(line, device)) return;
    if (console_attach(session.console, device)) {
      keyboard_open(session.keyboard, device);
      screen = device;
    }
  } else {
    if (session.port.kind == Port::Kind::stdio) return;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
    if (same_terminal(line, STDIN_FILENO) || same_terminal(line, STDOUT_FILENO)) return;
    if (console_attach(session.console, STDOUT_FILENO)) {
      keyboard_open(session.keyboard, STDIN_FILENO);
      screen = STDOUT_FILENO;
    }
  }
  // The board's log waits while the sysop's screen is drawn on its terminal.
  if (screen >= 0 && same_terminal(session.log.fd, screen)) log_hold(session.log, true);
}

// Where the local console's lines go when stdin/stdout is the caller's line:
// the console device, else standard error unless that is the caller's too
// (then nowhere; the caller log still has them).
int stdio_message_fd(int console_device) {
  if (console_device >= 0) return console_device;
  bool callers =
      same_terminal(STDERR_FILENO, STDIN_FILENO) || same_terminal(STDERR_FILENO, STDOUT_FILENO);
  return callers ? -1 : STDERR_FILENO;
}

// A descriptor the board handed over: open, and a line (a socket, a tty or
// a pipe), not a file or directory the door happens to hold.
bool holds_line(int fd) {
  struct stat st;
  if (fd < 0 || fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) return false;
  return S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode);
}

// The project's own door information file: the lines by their numbers.
void take_door_info(Session& session, const std::vector<std::string>& d) {
  session.caller_log_path = line_of(d, 9) + "Callers.Tmp";
  // The name is filtered before it is used (platform/charset.h).
  session.door_lines[1] = name_without_controls(session.door_lines[1]);
  proper_case(session.door_lines[1]);
  session.caller_name = d[1];
  session.ansi_enabled = line_of(d, 10) == "TRUE";
  session.local_mode = line_of(d, 5) == "0";
  session.connect_speed = to_int32(value_of(d, 5));
  session.com_port = to_int16(value_of(d, 6));
  session.security_level = to_int16(value_of(d, 11));
  session.time_allowed = to_int32(int64_t{to_int32(value_of(d, 14))} * 60);
  session.logon_time = to_int32(value_of(d, 15));
  session.extra_time = to_int32(value_of(d, 16));
  session.use_port_speed = line_of(d, 19) == "FALSE";
  session.port_speed = to_int32(value_of(d, 20));
  session.line = {session.local_mode ? LineChoice::Kind::local : LineChoice::Kind::serial,
                  session.com_port, LineChoice::Kind::stdio};
  session.named_line = session.line;
}

// A standard drop file. It carries no BBS directory: the caller log goes
// beside the file. The call starts now, with no extra time.
void take_drop_file(Session& session, DropKind kind, const DropSwitches& switches) {
  DropFacts f = read_drop_file(kind, session.door_lines, switches, session.door_info_path);
  session.node = f.node;
  const std::string& path = session.door_info_path;
  size_t slash = path.find_last_of("\\/");
  session.caller_log_path =
      (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "Callers.Tmp";
  session.caller_name = proper_cased(name_without_controls(f.name));
  session.ansi_enabled = f.ansi;
  session.ascii_terminal = f.ascii_terminal;
  session.screen_rows = f.screen_rows;
  session.line = f.line;
  session.named_line = f.line;
  if (session.line.kind == LineChoice::Kind::descriptor && !holds_line(session.line.number))
    session.line = {session.line.fallback, session.line.fallback == LineChoice::Kind::serial,
                    LineChoice::Kind::stdio};
  session.local_mode = session.line.kind == LineChoice::Kind::local;
  session.connect_speed = f.connect_speed;
  session.com_port =
      session.line.kind == LineChoice::Kind::serial ? to_int16(session.line.number) : int16_t{0};
  session.security_level = f.security_level;
  session.time_allowed = to_int32(int64_t{f.minutes} * 60);
  session.logon_time = now_seconds();
  session.extra_time = 0;
  session.use_port_speed = false;
  session.port_speed = 0;
}

// Opens the caller's line as the start-up chose it; false when it cannot be.
bool open_line(Session& session, const DropSwitches& switches) {
  Result<> opened;
  switch (session.line.kind) {
    case LineChoice::Kind::local:
      return true;
    case LineChoice::Kind::serial:
      opened = port_open(session.port, build_port_descriptor(session));
      break;
    case LineChoice::Kind::stdio:
      session.open_speed = session.connect_speed;
      opened = port_open_fds(session.port, STDIN_FILENO, STDOUT_FILENO);
      break;
    case LineChoice::Kind::descriptor:
      session.open_speed = session.connect_speed;
      opened = port_open_fds(session.port, session.line.number, session.line.number);
      break;
  }
  if (!opened) return false;
  return !speaks_telnet(switches, session.port.socket) || port_start_telnet(session.port);
}

// Step 1: the local console as the door's screen, before anything is told.
void prepare_local_console(Session& session) {
  console_init(session.console);
  local_ansi_init(session.ansi, session.console);
  session.ansi.row = 24;
  session.backspace_erase = "\b \b";
  session.line_end = "\r\n";
  console_show_cursor(session.console, true);
  session.desqview_version = detect_desqview();
}

// Standard error is the caller's line too (a board's Standard I/O on one
// terminal, or the socket handed over as every descriptor): then the board's
// log has nowhere to go.
int log_fd_for(const LineChoice& line) {
  if (line.kind == LineChoice::Kind::stdio &&
      (same_terminal(STDERR_FILENO, STDIN_FILENO) || same_terminal(STDERR_FILENO, STDOUT_FILENO)))
    return -1;
  if (line.kind == LineChoice::Kind::descriptor && same_terminal(STDERR_FILENO, line.number))
    return -1;
  return STDERR_FILENO;
}

// The command line's words: the door file, the work directory and the
// switches. Nothing when there is no door file. What is not understood is
// told in the board's log, and the visit goes on without it.
std::optional<DropSwitches> take_command_line(Session& session,
                                              const std::vector<std::string>& words) {
  std::optional<CommandLine> line = parse_command_line(words);
  if (!line) return std::nullopt;
  session.door_info_path = line->door_file;
  session.work_dir = line->work_dir;
  session.logon_mode = line->switches.logon;
  if (line->switches.stdio) {
    session.message_fd = stdio_message_fd(-1);
    session.log.fd = log_fd_for({LineChoice::Kind::stdio, 0, LineChoice::Kind::stdio});
  }
  if (line->work_dir_is_switches)
    log_line(session.log, "the work directory \"" + line->work_dir +
                              "\" is a switch; an empty word (\"\") before the switches means "
                              "no work directory");
  for (const std::string& unknown : line->unknown)
    log_line(session.log, "unknown switch \"" + unknown + "\" ignored");
  return line->switches;
}

// The door information file or drop file, and the line it chooses; false
// when the file cannot be read. Read before the door opens anything of its
// own, so that a handle number the board did not pass on cannot meet a file
// of ours.
bool take_door_file(Session& session, const DropSwitches& switches) {
  const DropKind kind = drop_kind_of(session.door_info_path);
  auto door = text_read_lines(session.door_info_path, drop_lines_of(kind));
  if (!door) {
    log_failure(session, door.error());
    return false;
  }
  session.door_lines = std::move(*door);
  take_door_lines(session, switches);
  session.console_device = open_console_device();
  if (session.line.kind == LineChoice::Kind::stdio)
    session.message_fd = stdio_message_fd(session.console_device.get());
  session.log.fd = log_fd_for(session.line);
  return true;
}

// The configuration's values in the session, and what follows from them
// with the caller's own: a sysop may name ten recipients.
void take_configuration(Session& session, const BoardConfig& c) {
  session.bbs_name = c.bbs_name;
  session.sysop_name = c.sysop_name;
  session.max_active_files = c.max_active_files;
  session.max_bytes = c.max_bytes;
  session.max_users = c.max_users;
  session.is_sysop = session.security_level >= c.sysop_level;
  session.storage_dir = c.storage_dir;
  session.max_days = c.max_days;
  session.driver_path = c.driver_path;
  session.rts_flow = c.rts_flow;
  session.user_list_path = c.user_list_path;
  session.notice_command = c.notice_command;
  if (session.is_sysop) session.max_users = 10;
  session.status = {session.user_record.user_name, session.security_level, session.connect_speed,
                    session.is_sysop, session.desqview_version};
}

// From the usage lock on: the caller's record, the guards once, the first
// log line, the line and the sysop's console. A failure or a guard ends the
// visit (VisitEnd).
void enter_visit(Session& session, const BoardConfig& config, const DropSwitches& switches) {
  // Held shared for the whole run: MVEvent never compacts under a door.
  if (Result<> locked = usage_lock(session.usage, session.board_dir, LockMode::shared, -1); !locked)
    fail_visit_with("   Error! - Can't Lock The Board Directory!", locked.error());
  find_or_add_caller(session, pad_to(session.caller_name, 30));
  take_configuration(session, config);

  session.last_key_time = now_seconds();
  check_session_time(session);
  if (!session.logon_mode) {
    draw_status_line(session, true);
    append_caller_log(session, "Entered Morvanto Door", true);
  }
  // A line that cannot be opened has no carrier: the visit ends as if it
  // was lost, before anything meant for the caller is shown or marked seen.
  if (!open_line(session, switches)) end_visit(EndReason::carrier_lost);
  attach_local_console(session);
}

// Line 9 names no program: why, as the system says it (a directory is
// there, or nothing, or a directory on the way cannot be searched).
void log_driver_missing(Session& session, const std::string& driver) {
  const std::string path = host_path(driver);
  struct stat st;
  const int error = stat(path.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  log_line(session.log, "line 9 of " +
                            absolute_path(data_path(session.board_dir, config_file_name)) + ": " +
                            failure_text("find", path, error));
}

}  // namespace

void take_door_lines(Session& session, const DropSwitches& switches) {
  const DropKind kind = drop_kind_of(session.door_info_path);
  if (kind == DropKind::door_info)
    take_door_info(session, session.door_lines);
  else
    take_drop_file(session, kind, switches);
  // Local mode has no line at all; otherwise /STDIO makes it stdin/stdout.
  if (switches.stdio && !session.local_mode)
    session.line = {LineChoice::Kind::stdio, 0, LineChoice::Kind::stdio};
}

int16_t detect_desqview() {
  return 0;
}

std::string build_port_descriptor(Session& session) {
  int32_t speed = session.use_port_speed ? session.port_speed : session.connect_speed;
  session.open_speed = speed;
  return "COM" + std::to_string(session.com_port) + ":" + std::to_string(speed) + ",N,8,1,RB512," +
         (session.rts_flow ? "RTS" : "XON");
}

StartResult start_session(Session& session, std::string_view command_tail) {
  return start_session(session, command_words({std::string(command_tail)}));
}

StartResult start_session(Session& session, const std::vector<std::string>& words) {
  prepare_local_console(session);
  const std::optional<DropSwitches> switches = take_command_line(session, words);
  if (!switches) {
    log_line(session.log, "no drop file on the command line (see Morvanto --help)");
    return refuse(session, {"", "Morvanto v1.0", "Command Line Parameter(s) Missing!", ""});
  }
  session.switches = *switches;
  if (!take_door_file(session, *switches))
    return refuse(session, {"Error! - Can't Access " + session.door_info_path + " File!"});

  const Result<BoardConfig> config = read_board_config(session.board_dir);
  if (!config) {
    log_failure(session, config.error());
    return refuse(session, {"Error! - Can't Access Morvanto.Cfg!"});
  }
  if (fails(config_problems(*config), ConfigCheck::driver_missing)) {
    log_driver_missing(session, config->driver_path);
    return refuse(session, {"Morvanto.Exe v1.0", "Error! - Can't Find " + config->driver_path,
                            "Line 9 Of Morvanto.CFG Is Incorrect!"});
  }
  try {
    enter_visit(session, *config, *switches);
  } catch (VisitEnd& end) {
    return {StartOutcome::ended, std::move(end)};
  }
  return {};
}

}  // namespace mv
