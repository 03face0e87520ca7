// The check of the board's set-up; see check.h.
//
// Every look goes through what the programs use themselves (the readers of
// Morvanto.Cfg, the drop files and the user bases, the store's and the work
// directory's checks, the record files' open and lock), in the variants that
// make nothing: a missing file is reported, never created. The paths shown
// are host paths made absolute, as the board's log shows them.
#include "door/check.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "board/user_base.h"
#include "data/board_config.h"
#include "data/journal.h"
#include "door/dialogues/help.h"
#include "door/exchange/store.h"
#include "door/exchange/transfer_checks.h"
#include "door/menu.h"
#include "door/session/command_line.h"
#include "door/session/drop_file.h"
#include "door/session/session.h"
#include "door/session/start.h"
#include "platform/board_log.h"
#include "platform/charset.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/serial.h"
#include "records/file_record.h"
#include "records/stored_name.h"
#include "records/user_record.h"
#include "records/values.h"
#include "tools/mvdriver/protocol.h"

namespace mv {

namespace {

struct Check {
  std::string board_dir;
  std::vector<Finding> findings;

  void add(FindingLevel level, std::string subject, std::string text) {
    findings.push_back({level, std::move(subject), std::move(text)});
  }
  void ok(std::string subject, std::string text) {
    add(FindingLevel::ok, std::move(subject), std::move(text));
  }
  void note(std::string subject, std::string text) {
    add(FindingLevel::note, std::move(subject), std::move(text));
  }
  void fail(std::string subject, std::string text) {
    add(FindingLevel::fault, std::move(subject), std::move(text));
  }
};

constexpr const char* command_line_subject = "the command line";

// A name of the board directory as the host has it, absolute.
std::string board_file(const Check& c, std::string_view name) {
  return absolute_path(host_path(data_path(c.board_dir, name)));
}

std::string where(std::string_view path) {
  return absolute_path(host_path(path));
}

bool missing(const std::string& host) {
  struct stat st;
  return lstat(host.c_str(), &st) != 0 && errno == ENOENT;
}

// "can't open: Permission denied"; the programs' EINVAL of a file that is
// not a regular one in words.
std::string error_text(const DataError& e) {
  if (e.step == DataError::Step::open && e.error == EINVAL && e.detail.empty())
    return "not a regular file";
  std::string text = std::string("can't ") + step_verb(e.step);
  if (std::string reason = e.reason(); !reason.empty()) text += ": " + reason;
  if (e.error == ENOLCK) text += " (no lock manager on this mount)";
  return text;
}

std::string user_name(uid_t uid) {
  std::string text = "user " + std::to_string(uid);
  if (const passwd* p = getpwuid(uid)) text += " (" + std::string(p->pw_name) + ")";
  return text;
}

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What is wrong with a directory, as the door's checks found it.
std::string dir_fault_text(const DirFault& f) {
  switch (f.kind) {
    case DirFault::Kind::cannot_make:
      return "missing, and it can't be made: " + f.reason();
    case DirFault::Kind::cannot_open:
      return "can't open: " + f.reason();
    case DirFault::Kind::not_directory:
      return "not a directory";
    case DirFault::Kind::not_writable:
      return "this user may not create in it: " + f.reason();
    case DirFault::Kind::other_owner:
    case DirFault::Kind::others_may_write:
    case DirFault::Kind::store_full:
      break;
  }
  return f.reason();
}

// A program the door or its driver starts: a regular file (or a link to
// one) this user may run. Nothing when it is one, else why not.
std::optional<std::string> program_fault(const std::string& host) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return std::string(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return std::string(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
  if (faccessat(AT_FDCWD, host.c_str(), X_OK, AT_EACCESS) != 0)
    return "can't run it: " + std::string(std::strerror(errno));
  return std::nullopt;
}

// A file the door appends to, creating it when missing (the caller log).
std::optional<std::string> append_fault(const std::string& host) {
  struct stat st;
  if (stat(host.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return std::string("not a regular file");
    if (faccessat(AT_FDCWD, host.c_str(), W_OK, AT_EACCESS) != 0)
      return "can't write: " + std::string(std::strerror(errno));
    return std::nullopt;
  }
  if (errno != ENOENT) return "can't open: " + std::string(std::strerror(errno));
  const size_t slash = host.find_last_of('/');
  const std::string dir = slash == 0 ? "/" : host.substr(0, slash);
  if (faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return "missing, and it can't be made in " + dir + ": " + std::strerror(errno);
  return std::nullopt;
}

// Who runs the check: root may do what the board's user may not.
void check_user(Check& c) {
  if (geteuid() == 0)
    c.note(user_name(0),
           "runs this check and may read and write anything: run it as the "
           "board's user to see what the door may do there");
}

// The board directory as the README sets it up: this user may create in it
// (the data files, the usage lock, the journal), nobody else may write there
// (a journal put there by another user would be written into the records).
void check_board_dir(Check& c) {
  const std::string host = where(c.board_dir);
  const std::string what = "the board's directory: ";
  struct stat st;
  if (stat(host.c_str(), &st) != 0)
    return c.fail(host, what + "can't open: " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return c.fail(host, what + "not a directory");
  const std::string facts = "owned by " + user_name(st.st_uid) + ", mode " + mode_text(st.st_mode);
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return c.fail(host, what + facts + ": other users may write in it; only the board's user may");
  if (faccessat(AT_FDCWD, host.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return c.fail(host, what + facts + ": " + user_name(geteuid()) +
                            ", who runs this check, may not create in it: " + std::strerror(errno));
  c.ok(host, what + facts + ": nobody else may write in it");
}

// Lines 3 to 6 and 10: the numbers and the flow control.
void check_values(Check& c, const BoardConfig& config) {
  const std::string cfg = board_file(c, config_file_name) + " line ";
  if (config.max_active_files < 1)
    c.fail(cfg + "3", std::to_string(config.max_active_files) +
                          ": a caller may have no file waiting, so only a sysop can send one");
  else
    c.ok(cfg + "3", std::to_string(config.max_active_files) +
                        " files of one caller may wait for their recipients at a time");
  if (config.max_bytes < 1)
    c.fail(cfg + "4", "the largest upload is 0 kilobytes: every file a caller sends is refused");
  else
    c.ok(cfg + "4", "the largest upload is " + std::to_string(config.max_bytes / 1024) +
                        " kilobytes (" + std::to_string(config.max_bytes) + " bytes)");
  if (config.max_users < 1)
    c.fail(cfg + "5", std::to_string(config.max_users) +
                          " recipients: a caller can name nobody to send a file to");
  else
    c.ok(cfg + "5", "a file goes to at most " + std::to_string(config.max_users) +
                        " recipients (10 for a sysop)");
  if (config.sysop_level < 1)
    c.note(cfg + "6",
           "security level " + std::to_string(config.sysop_level) + " makes every caller a sysop");
  else
    c.ok(cfg + "6",
         "a caller is a sysop from security level " + std::to_string(config.sysop_level));
}

void check_flow_control(Check& c, const BoardConfig& config) {
  const std::string subject = board_file(c, config_file_name) + " line 10";
  if (config.rts_flow)
    c.ok(subject, "RTS/CTS flow control on a serial line");
  else
    c.ok(subject, "XON/XOFF flow control on a serial line (anything but RTS exactly)");
}

// Line 7: the store, as the door checks it before an upload.
void check_store(Check& c, const BoardConfig& config) {
  const std::string what = "line 7, the store: ";
  const StoreRoom room = store_room(config.storage_dir);
  if (!room.check)
    return c.fail(where(room.check.fault().path), what + dir_fault_text(room.check.fault()));
  c.ok(where(room.host_dir), what + "this user may create in it; " + std::to_string(room.free) +
                                 " of " + std::to_string(max_stored_number) +
                                 " stored names are free");
}

// Line 8, as MVEvent checks it.
void check_days(Check& c, const BoardConfig& config) {
  const std::string subject = board_file(c, config_file_name) + " line 8";
  if (fails(config_problems(config), ConfigCheck::max_days_below_one))
    c.fail(subject, std::to_string(config.max_days) +
                        " days: a sent file must wait at least 1 day, MVEvent refuses to run");
  else
    c.ok(subject, "a sent file waits " + std::to_string(config.max_days) + " days");
}

// Line 9: the driver, and where it is this project's, the lrzsz programs it runs.
void check_driver(Check& c, const BoardConfig& config) {
  const std::string host = where(config.driver_path);
  const std::string what = "line 9, the protocol driver: ";
  if (config.driver_path.empty())
    return c.fail(board_file(c, config_file_name) + " line 9",
                  "empty: the door refuses to start without a protocol driver");
  if (std::optional<std::string> fault = program_fault(host)) return c.fail(host, what + *fault);
  c.ok(host, what + "a program this user may run");
  const size_t slash = host.find_last_of('/');
  if (host.substr(slash == std::string::npos ? 0 : slash + 1) != "mvdriver") return;
  for (const std::string& program : driver::protocol_programs()) {
    const std::string name = program.substr(program.find_last_of('/') + 1);
    const std::string role = "lrzsz's " + name + ", which mvdriver runs: ";
    if (std::optional<std::string> fault = program_fault(program))
      c.fail(program, role + *fault + " (Debian's lrzsz package)");
    else
      c.ok(program, role + "a program this user may run");
  }
}

// Line 11: the user base, its kind by its name, and its names counted by
// the walk the recipient check makes.
void check_user_base(Check& c, const BoardConfig& config, bool alias) {
  const std::string& path = config.user_list_path;
  if (path.empty())
    return c.note(board_file(c, config_file_name) + " line 11",
                  "empty: no user list, every recipient's name is taken unchecked");
  const UserBaseKind kind = user_base_kind(path);
  const std::string what =
      std::string("line 11, the user list (") + user_base_kind_name(kind) + "): ";
  int64_t names = 0;
  const Result<> walked =
      walk_user_names(path, alias ? NameChoice::alias : NameChoice::real, [&](const BaseUser&) {
        ++names;
        return true;
      });
  const std::string host = where(path);
  if (!walked) {
    const DataError& e = walked.error();
    if (e.step == DataError::Step::open && e.error == ENOENT)
      return c.note(host, what + "missing: every recipient's name is taken unchecked");
    return c.fail(host, what + error_text(e));
  }
  if (names == 0) return c.note(host, what + "no names: every recipient's name is taken unchecked");
  c.ok(host, what + std::to_string(names) + (alias ? " aliases (/ALIAS)" : " names") +
                 " to check a recipient's name against");
}

// Line 13: the notice command, when there is one.
void check_notice_command(Check& c, const BoardConfig& config) {
  if (config.notice_command.empty()) return;
  const std::string host = where(config.notice_command);
  const std::string what = "line 13, the notice command: ";
  if (std::optional<std::string> fault = program_fault(host)) return c.fail(host, what + *fault);
  c.ok(host, what + "a program this user may run");
}

// Morvanto.Cfg: read as the door reads it, then line by line.
void check_config(Check& c, bool alias) {
  const Result<BoardConfig> config = read_board_config(c.board_dir);
  const std::string cfg = board_file(c, config_file_name);
  if (!config) return c.fail(cfg, error_text(config.error()) + ": the door refuses every caller");
  c.ok(cfg, "the configuration: read");
  check_values(c, *config);
  check_store(c, *config);
  check_days(c, *config);
  check_driver(c, *config);
  check_flow_control(c, *config);
  check_user_base(c, *config, alias);
  check_notice_command(c, *config);
}

// A data file as the programs open and lock it, without creating it.
void check_data_file(Check& c, const char* name, int record_length) {
  const std::string host = board_file(c, name);
  if (missing(host)) return c.note(host, "missing: the door makes it empty");
  RecordFile file;
  if (Result<> opened = record_open_existing(file, data_path(c.board_dir, name), record_length);
      !opened)
    return c.fail(host, error_text(opened.error()));
  if (Result<> locked = record_try_lock(file, LockMode::shared); !locked) {
    if (locked.error().error == EWOULDBLOCK)
      c.note(host, "another program holds it locked just now: a door waits for it");
    else
      return c.fail(host, error_text(locked.error()));
  } else if (Result<> unlocked = record_unlock(file); !unlocked) {
    return c.fail(host, error_text(unlocked.error()));
  }
  struct stat st;
  if (fstat(record_fd(file), &st) != 0)
    return c.fail(host, std::string("can't read its length: ") + std::strerror(errno));
  const int64_t size = st.st_size;
  const std::string records = std::to_string(size / record_length) + " records of " +
                              std::to_string(record_length) + " bytes";
  if (size % record_length != 0)
    return c.fail(host, std::to_string(size) + " bytes, " + records + " and " +
                            std::to_string(size % record_length) +
                            " bytes more: not whole records (a damaged or foreign file)");
  c.ok(host, records + "; this user may read, write and lock it");
}

// The journal of a change a killed program left, found and read as the
// lock that finishes it finds and reads it.
void check_journal(Check& c) {
  const std::string host = board_file(c, journal_file_name);
  const Result<LeftJournal> left = look_at_journal(c.board_dir);
  if (!left) {
    const DataError& e = left.error();
    if (e.step == DataError::Step::open && e.error == EINVAL)
      return c.fail(host, "not a regular file: every lock of a data file fails while it is there");
    return c.fail(host, "a journal left by a killed program that can't be read: " + e.reason());
  }
  switch (left->state) {
    case LeftJournal::State::none:
      return;
    case LeftJournal::State::whole:
      return c.note(host, "a change a killed program left (" + std::to_string(left->entries) +
                              " byte ranges): the next program to lock a data file finishes it");
    case LeftJournal::State::cut_off:
      return c.note(host,
                    "a journal cut off while it was written: the next program to lock a data "
                    "file removes it");
  }
}

// The usage lock, tried shared without waiting, as a door takes it.
void check_usage_lock(Check& c) {
  const std::string host = board_file(c, usage_lock_file_name);
  const std::string what = "the usage lock: ";
  if (missing(host)) return c.note(host, what + "missing: the first program makes it");
  UsageLock lock;
  const Result<> locked = usage_lock(lock, c.board_dir, LockMode::shared, 0);
  if (locked) return c.ok(host, what + "this user may take it");
  if (locked.error().step == DataError::Step::lock && locked.error().error == EWOULDBLOCK)
    return c.note(host, what + "MVEvent holds it just now: a door waits until it is done");
  c.fail(host, what + error_text(locked.error()));
}

void check_data_files(Check& c) {
  check_data_file(c, users_file_name, user_record_size);
  check_data_file(c, files_file_name, file_record_size);
  check_journal(c);
  for (const char* name : {files_new_name, files_old_name, users_new_name, users_old_name}) {
    const std::string host = board_file(c, name);
    if (!missing(host))
      c.note(host, "left by an MVEvent run that was killed: the next run removes it");
  }
  check_usage_lock(c);
}

// A text file the door shows, read through as the door reads it.
void check_text_file(Check& c, const char* name, const std::string& what,
                     const std::string& without) {
  const std::string host = board_file(c, name);
  if (missing(host)) return c.note(host, what + ": missing: " + without);
  TextReader reader;
  if (Result<> opened = text_open(reader, data_path(c.board_dir, name)); !opened)
    return c.fail(host, what + ": " + error_text(opened.error()));
  int lines = 0;
  for (std::string line; text_read_line(reader, line);) ++lines;
  if (text_failed(reader))
    return c.fail(host, what + ": can't read: " + std::strerror(reader.error));
  c.ok(host, what + ": " + std::to_string(lines) + " lines");
}

void check_text_files(Check& c) {
  check_text_file(c, help_file_name, "the help", "the ? command says help is not available");
  check_text_file(c, colour_menu_file_name, "the menu for ANSI callers",
                  "they see the built-in menu");
  check_text_file(c, plain_menu_file_name, "the menu for callers without ANSI",
                  "they see the built-in menu");
}

const char* drop_kind_name(DropKind kind) {
  switch (kind) {
    case DropKind::door32_sys:
      return "DOOR32.SYS";
    case DropKind::door_sys:
      return "DOOR.SYS";
    case DropKind::dorinfo_def:
      return "DORINFOn.DEF";
    case DropKind::door_info:
      break;
  }
  return "the door information file";
}

// What an open descriptor is, for the line it names.
std::string descriptor_kind(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return "not open";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISFIFO(st.st_mode)) return "a pipe";
  if (!S_ISCHR(st.st_mode)) return "neither a terminal, a socket nor a pipe";
  return isatty(fd) ? "a terminal" : "a character device";
}

// Serial port n: the device MORVANTO_COMn names (or the default), looked at
// without opening it (an open could raise a modem's DTR).
void check_serial_port(Check& c, const std::string& drop, int number) {
  if (number < 1)
    return c.fail(drop,
                  "the line: a port line that names no line: the visit ends as lost "
                  "carrier before the caller sees anything");
  const std::string setting = port_setting(number);
  const std::string device = port_device(number);
  const std::string what = "the line: serial port " + std::to_string(number) + " (" +
                           (std::getenv(setting.c_str()) ? setting : setting + " unset") + "): ";
  if (device.rfind("fd:", 0) == 0) {
    const std::optional<int> inherited = port_inherited_fd(device);
    if (!inherited)
      return c.fail(device, what + "not a descriptor number: the door refuses the line");
    const int fd = *inherited;
    if (fcntl(fd, F_GETFD) < 0)
      return c.note(device, what + "descriptor " + device.substr(3) +
                                " is not open in this check: the board must hand it to the door");
    return c.ok(device, what + descriptor_kind(fd));
  }
  struct stat st;
  if (stat(device.c_str(), &st) != 0) return c.fail(device, what + std::strerror(errno));
  if (!S_ISCHR(st.st_mode)) return c.fail(device, what + "not a terminal device");
  if (faccessat(AT_FDCWD, device.c_str(), R_OK | W_OK, AT_EACCESS) != 0)
    return c.fail(device, what + "can't open it: " + std::strerror(errno));
  c.ok(device, what + "a device this user may open");
}

// The caller's line, as start-up chose it from the file and the switches.
void check_line(Check& c, const std::string& drop, const Session& s) {
  const LineChoice& named = s.named_line;
  // A handle the board would pass to the door is rarely open in a check run
  // by hand: say what the door does without it.
  if (named.kind == LineChoice::Kind::descriptor && s.line.kind != LineChoice::Kind::descriptor &&
      s.line.kind != LineChoice::Kind::local && !s.switches.stdio)
    c.note(drop, "the line: handle " + std::to_string(named.number) +
                     (named.number < 0 ? " is none" : " is not open in this check") +
                     "; without it the door takes " +
                     (s.line.kind == LineChoice::Kind::serial ? "serial port 1"
                                                              : "standard input and output"));
  switch (s.line.kind) {
    case LineChoice::Kind::local:
      return c.note(drop,
                    "local mode: the caller is taken for the sysop at the console, "
                    "whatever the switches");
    case LineChoice::Kind::serial:
      return check_serial_port(c, drop, s.line.number);
    case LineChoice::Kind::stdio:
      return c.ok(drop, std::string("the line: standard input and output") +
                            (s.switches.stdio ? " (/STDIO)" : "") +
                            (s.switches.telnet ? ", speaking telnet (/TELNET)" : ""));
    case LineChoice::Kind::descriptor:
      break;
  }
  // As the door decides it: a socket speaks telnet unless /RAW.
  struct stat st;
  const bool socket = fstat(s.line.number, &st) == 0 && S_ISSOCK(st.st_mode);
  const bool telnet = speaks_telnet(s.switches, socket);
  c.ok(drop, "the line: handle " + std::to_string(s.line.number) + ", " +
                 descriptor_kind(s.line.number) + (telnet ? ", speaking telnet" : "") +
                 (s.switches.raw      ? " (/RAW)"
                  : s.switches.telnet ? " (/TELNET)"
                                      : ""));
}

// The drop file read and taken as start-up takes it.
void check_drop_file(Check& c, const CommandLine& line) {
  const DropKind kind = drop_kind_of(line.door_file);
  const std::string host = where(line.door_file);
  const std::string what = std::string(drop_kind_name(kind)) + ": ";
  auto lines = text_read_lines(line.door_file, drop_lines_of(kind));
  if (!lines) return c.fail(host, what + error_text(lines.error()) + ": the door refuses the call");
  Session s;
  s.door_info_path = line.door_file;
  s.door_lines = *lines;
  s.switches = line.switches;
  take_door_lines(s, line.switches);
  if (trim(s.caller_name).empty())
    c.fail(host, what + "names no caller (his name's line is empty)");
  else
    c.ok(host, what + "the caller " + s.caller_name + (line.switches.alias ? " (/ALIAS)" : "") +
                   (s.node == "-" ? ", no node" : ", node " + s.node));
  check_line(c, host, s);
  const std::string log = where(s.caller_log_path);
  if (std::optional<std::string> fault = append_fault(log))
    c.fail(log, "the caller log: " + *fault);
  else
    c.ok(log, "the caller log: this user may append to it");
}

// The work directory as the door checks it at U and D, without making it.
void check_work(Check& c, const CommandLine& line) {
  if (line.work_dir.empty())
    return c.note(command_line_subject,
                  "no work directory: the door refuses uploads and downloads on the caller's line");
  const WorkDirState state = check_work_dir(line.work_dir);
  const std::string host = absolute_path(state.path);
  if (!state.check)
    return c.fail(host, "the work directory: " + dir_fault_text(state.check.fault()));
  if (state.missing)
    return c.ok(host, "the work directory: missing; the door makes it (mode 0700) when needed");
  c.ok(host, "the work directory: this user's, and nobody else may write in it");
}

// The words after --check, as the door reads its command line.
std::optional<CommandLine> check_command_line(Check& c, const std::vector<std::string>& args) {
  std::optional<CommandLine> line = parse_command_line(command_words(args));
  if (!line) {
    c.note(command_line_subject,
           "no drop file given: the drop file, the line and the work directory are not checked");
    return std::nullopt;
  }
  if (line->work_dir_is_switches)
    c.note(command_line_subject, "the work directory \"" + line->work_dir +
                                     "\" is a switch; an empty word (\"\") before the switches "
                                     "means no work directory");
  for (const std::string& unknown : line->unknown)
    c.note(command_line_subject, "\"" + unknown + "\" is no switch: the door ignores it");
  return line;
}

}  // namespace

std::vector<Finding> check_board(std::string_view board_dir,
                                 const std::vector<std::string>& arguments) {
  Check c;
  c.board_dir = std::string(board_dir);
  check_user(c);
  const std::optional<CommandLine> line = check_command_line(c, arguments);
  check_board_dir(c);
  check_config(c, line && line->switches.alias);
  check_data_files(c);
  check_text_files(c);
  if (line) {
    check_drop_file(c, *line);
    check_work(c, *line);
  }
  return std::move(c.findings);
}

std::string finding_line(const Finding& finding) {
  const char* level = finding.level == FindingLevel::ok     ? "ok    "
                      : finding.level == FindingLevel::note ? "note  "
                                                            : "FAIL  ";
  return level + log_safe(finding.subject + ": " + finding.text);
}

int run_check(const std::vector<std::string>& arguments) {
  bool faults = false;
  bool written = true;
  for (const Finding& f : check_board(".", arguments)) {
    faults = faults || f.level == FindingLevel::fault;
    written = std::fputs((finding_line(f) + "\n").c_str(), stdout) >= 0 && written;
  }
  if (std::fflush(stdout) != 0 || !written) {
    std::fputs("Morvanto: standard output cannot be written\n", stderr);
    return 1;
  }
  return faults ? 1 : 0;
}

}  // namespace mv
