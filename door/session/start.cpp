// Start-up: the command tail, the door information file, Morvanto.Cfg, the
// caller's user record, the guards once, the first caller-log line, the line
// to the caller and the sysop's console. The failures of the first steps are
// told on standard output as plain lines and start_session returns false;
// from the usage lock on, the visit ends as any visit does (visit_end.h).
#include "door/session/start.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "door/output/local_ansi.h"
#include "door/output/status_line.h"
#include "door/session/caller_record.h"
#include "door/session/end.h"
#include "door/session/guards.h"
#include "door/session/visit_end.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

namespace {

bool fail(std::initializer_list<std::string> lines) {
  for (const auto& line : lines) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  return false;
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

// The sysop's console is this process's terminal, when it has one.
void attach_local_console(Session& session) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return;
  int line = port_fd(session.port);
  if (same_terminal(line, STDIN_FILENO) || same_terminal(line, STDOUT_FILENO)) return;
  if (console_attach(session.console, STDOUT_FILENO)) keyboard_open(session.keyboard, STDIN_FILENO);
}

}  // namespace

int16_t detect_desqview() {
  return 0;
}

std::string build_port_descriptor(Session& session) {
  int32_t speed = session.use_port_speed ? session.port_speed : session.connect_speed;
  session.open_speed = speed;
  return "COM" + std::to_string(session.com_port) + ":" + std::to_string(speed) + ",N,8,1,RB512," +
         (session.rts_flow ? "RTS" : "XON");
}

bool start_session(Session& session, std::string_view command_tail) {
  console_init(session.console);
  local_ansi_init(session.ansi, session.console);
  session.ansi.row = 24;
  session.backspace_erase = "\b \b";
  session.line_end = "\r\n";
  console_show_cursor(session.console, true);

  session.desqview_version = detect_desqview();

  size_t start = command_tail.find_first_not_of(" \t");
  std::string_view tail = start == std::string_view::npos ? "" : command_tail.substr(start);
  if (tail.empty()) return fail({"", "Morvanto v1.0", "Command Line Parameter(s) Missing!", ""});

  std::vector<std::string> tokens;
  for (size_t at = 0; at < tail.size() && tokens.size() < 3;) {
    size_t end = tail.find(' ', at);
    if (end == std::string_view::npos) end = tail.size();
    if (end > at) tokens.emplace_back(tail.substr(at, end - at));
    at = end + 1;
  }
  tokens.resize(3);
  session.door_info_path = tokens[0];
  session.work_dir = tokens[1];
  session.logon_mode = tokens[2].find("/SFLOGON") != std::string::npos;

  auto door = text_read_lines(session.door_info_path, 41);
  if (!door) return fail({"Error! - Can't Access " + session.door_info_path + " File!"});
  session.door_lines = std::move(*door);
  const auto& d = session.door_lines;
  session.caller_log_path = line_of(d, 9) + "Callers.Tmp";

  auto config = text_read_lines("Morvanto.Cfg", 12);
  if (!config) return fail({"Error! - Can't Access Morvanto.Cfg!"});
  const auto& c = *config;
  if (!file_exists(line_of(c, 9)))
    return fail({"Morvanto.Exe v1.0", "Error! - Can't Find " + line_of(c, 9),
                 "Line 9 Of Morvanto.CFG Is Incorrect!"});

  // Held shared for the whole run: MVEvent never compacts under a door.
  if (!usage_lock(session.usage, ".", LockMode::shared, -1))
    fail_visit_with("   Error! - Can't Lock The Board Directory!");

  proper_case(session.door_lines[1]);
  find_or_add_caller(session, pad_to(d[1], 30));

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

  session.bbs_name = line_of(c, 1);
  session.sysop_name = line_of(c, 2);
  session.max_active_files = to_int16(value_of(c, 3));
  session.max_bytes = to_int32(int64_t{to_int32(value_of(c, 4))} * 1024);
  session.max_users = to_int16(value_of(c, 5));
  session.is_sysop = session.security_level >= to_int16(value_of(c, 6));
  session.storage_dir = line_of(c, 7);
  session.max_days = to_int16(value_of(c, 8));
  session.driver_path = line_of(c, 9);
  session.rts_flow = line_of(c, 10) == "RTS";
  session.user_list_path = line_of(c, 11);
  if (session.is_sysop) session.max_users = 10;
  session.status = {session.user_record.user_name, session.security_level, session.connect_speed,
                    session.is_sysop, session.desqview_version};

  session.last_key_time = now_seconds();
  check_session_time(session);

  if (!session.logon_mode) {
    draw_status_line(session, true);
    append_caller_log(session, "Entered Morvanto Door", true);
  }
  // A line that cannot be opened has no carrier: the visit ends as if it
  // was lost, before anything meant for the caller is shown or marked seen.
  if (!session.local_mode && !port_open(session.port, build_port_descriptor(session))) end_visit(1);
  attach_local_console(session);
  return true;
}

}  // namespace mv
