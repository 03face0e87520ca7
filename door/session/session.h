// The session context: the door's one record of state, filled by
// start_session and read by every part of the door. It is the output path's
// Output (the console, the line, local and ANSI mode, door/output/output.h)
// with the rest of the visit on top.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "door/output/output.h"
#include "door/session/drop_file.h"
#include "platform/board_log.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/unique_fd.h"
#include "records/user_record.h"

namespace mv {

struct Session : Output {
  // The board's directory: Morvanto.Cfg, the data files, the menu files and
  // the usage lock are there. The program sets it; "." is where it runs.
  std::string board_dir = ".";

  // Command line.
  std::string door_info_path;
  std::string work_dir;
  bool logon_mode = false;

  // Door information file, lines 1 to 41 (door_lines[0] is line 1), or the
  // lines of a standard drop file (door/session/drop_file.h).
  std::vector<std::string> door_lines;
  std::string caller_name;  // proper-cased, before the 30-character pad
  // The board's node of this call as the drop file names it; "-" when it
  // names none (the door information file).
  std::string node = "-";
  LineChoice line;  // the caller's line as start-up chose it
  // The line the door file names, before a handle this process does not
  // hold gave way to its fallback.
  LineChoice named_line;
  // The command line's switches: /ALIAS (the caller is known by his alias,
  // so the board's users are too), and with what the drop file says, the
  // terminal's for detect_caller_terminal (door/session/terminal.h).
  DropSwitches switches;
  bool ascii_terminal = false;
  int32_t screen_rows = 0;
  int32_t connect_speed = 0;
  int16_t com_port = 0;
  std::string caller_log_path;
  int16_t security_level = 0;
  int32_t time_allowed = 0;  // seconds
  int32_t logon_time = 0;    // seconds since midnight
  int32_t extra_time = 0;    // seconds
  bool use_port_speed = false;
  int32_t port_speed = 0;

  // Morvanto.Cfg.
  std::string bbs_name;
  std::string sysop_name;
  int16_t max_active_files = 0;
  int32_t max_bytes = 0;
  int16_t max_users = 0;
  bool is_sysop = false;
  std::string storage_dir;
  int16_t max_days = 0;
  std::string driver_path;
  bool rts_flow = false;
  std::string user_list_path;
  std::string notice_command;  // line 13: told of each file sent, downloaded, erased

  int16_t desqview_version = 0;
  // 32 bits: a board may hold more than 32767 callers.
  int32_t user_record_number = 0;
  UserRecord user_record;
  // The caller's record as this visit last read or wrote it: end_session
  // writes back only what the visit changed since, so that what other lines
  // stored meanwhile stays (see door/session/caller_record.h).
  UserRecord user_record_snapshot;

  int32_t last_key_time = 0;
  int32_t minutes_on = 0;
  int32_t minutes_left = 0;
  bool idle_bell_sent = false;
  int32_t open_speed = 0;
  // The first append to the caller log that failed: the visit goes on
  // without the line, and end_session tells the sysop.
  std::optional<DataError> caller_log_error;
  // The same for the transfer log (door/exchange/transfer_report.h).
  std::optional<DataError> transfer_log_error;
  // A text file (a menu, the help) whose reading failed part way: the caller
  // saw what came before, the sysop is told at the end.
  std::optional<DataError> unreadable_file;

  // Where the local console's plain lines go: standard output, unless that
  // is the caller's line; and the terminal MORVANTO_CONSOLE opened (none:
  // not open).
  int message_fd = 1;
  UniqueFd console_device;
  // The board's log (stderr): every failure with its host path and reason.
  BoardLog log{.program = "Morvanto"};

  // The sysop's keyboard and the usage lock held for the whole run.
  Keyboard keyboard;
  UsageLock usage;
};

}  // namespace mv
