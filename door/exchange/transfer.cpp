// Protocol transfers; see transfer.h.
//
// The driver is given its arguments as words, never through a shell; the
// path is one of them whatever blanks it holds. The wait is the sysop's to
// watch: a box over the console shows what the driver reports, redrawn four
// times a second, and is taken away again before the status line comes
// back; nothing of it reaches the caller's line. Each transfer that ran
// leaves one line in the transfer log.
#include "door/exchange/transfer.h"

#include <algorithm>
#include <cerrno>

#include "door/dialogues/prompts.h"
#include "door/exchange/transfer_report.h"
#include "door/output/caller_terminal.h"
#include "door/output/output.h"
#include "door/output/progress_box.h"
#include "door/output/status_line.h"
#include "door/session/end.h"
#include "door/session/guards.h"
#include "platform/board_log.h"
#include "platform/clock.h"
#include "platform/exec.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

namespace {

// The box is redrawn this often: at least once a second, never more than ten.
constexpr int box_redraw_ms = 250;

// The protocol menu's keys; 1 and 2 both give X-Modem.
struct Protocol {
  int key;
  const char* name;     // as the box and the transfer log show it
  const char* receive;  // the driver's option for an upload
  const char* send;     // and for a download
};
constexpr Protocol protocols[] = {
    {'1', "X-Modem", "rx", "sx"},
    {'2', "X-Modem", "rx", "sx"},
    {'3', "Y-Modem", "rb", "sb"},
    {'4', "ZModem", "rz", "sz"},
};

// The menu and the caller's choice; none for Q.
const Protocol* choose_protocol(Session& session) {
  print_text(session, "", true);
  set_colour(session, 11, 0);
  print_text(session, "<1> X-Modem CheckSum", true);
  print_text(session, "<2> X-Modem CRC", true);
  print_text(session, "<3> Y-Modem", true);
  print_text(session, "<4> ZModem", true);
  print_text(session, "<Q> Quit To Main Menu", false);
  int key = command_prompt(session, "PROTOCOL CHOICE", "1 2 3 4 Q");
  for (const Protocol& p : protocols)
    if (p.key == key) return &p;
  return nullptr;
}

// "port N speed S OPTION PATH", the numbers in decimal.
std::vector<std::string> driver_arguments(const Session& session, std::string_view option,
                                          std::string_view path) {
  return {"port",
          std::to_string(session.com_port),
          "speed",
          std::to_string(session.open_speed),
          std::string(option),
          std::string(path)};
}

// The sysop's line for a work directory that fails its checks.
std::string work_dir_text(const Session& session, const DirFault& fault) {
  const std::string& dir = session.work_dir;
  switch (fault.kind) {
    case DirFault::Kind::cannot_make:
      return "   Error! - Can't Make The Work Directory " + dir + "!";
    case DirFault::Kind::other_owner:
    case DirFault::Kind::others_may_write:
      return "   Error! - The Work Directory " + dir + " Is Not Safe!";
    case DirFault::Kind::not_writable:
      return "   Error! - Can't Make A Directory In " + dir + "!";
    case DirFault::Kind::cannot_open:
    case DirFault::Kind::not_directory:
    case DirFault::Kind::store_full:
      break;
  }
  return "   Error! - Can't Access The Work Directory " + dir + "!";
}

}  // namespace

namespace {

// The console's text for the board's log, with what it has not got: the
// host path and the reason.
std::string logged_text(std::string_view text, std::string_view path, std::string_view reason) {
  return std::string(log_text_of(text)) + " (" + absolute_path(path) + ": " + std::string(reason) +
         ")";
}

}  // namespace

void tell_dir_fault(Session& session, std::string_view text, const DirFault& fault) {
  tell_sysop(session, text, logged_text(text, fault.path, fault.reason()));
}

CleanupTeller cleanup_teller(Session& session) {
  return [&session](const std::string& path, const std::string& reason) {
    const std::string text = "   Error! - Can't Remove " + path + "!";
    tell_sysop(session, text, logged_text(text, path, reason));
  };
}

bool store_possible(Session& session, bool upload) {
  const DirCheck store =
      upload ? check_store_dir(session.storage_dir) : check_store_readable(session.storage_dir);
  if (store) return true;
  const std::string& dir = session.storage_dir;
  switch (store.fault().kind) {
    case DirFault::Kind::not_writable:
      tell_dir_fault(session, "   Error! - Can't Store Files In " + dir + "!", store.fault());
      break;
    case DirFault::Kind::store_full:
      tell_dir_fault(session, "   Error! - The Storage Directory " + dir + " Is Full!",
                     store.fault());
      break;
    default:
      tell_dir_fault(session, "   Error! - Can't Access The Storage Directory " + dir + "!",
                     store.fault());
      break;
  }
  set_colour(session, 12, 0);
  print_text(
      session,
      upload ? "Unable To Store The File!  Aborting. . ." : "File Transfers Are Not Available!",
      true);
  return false;
}

// The work directory is made here when it is missing, so that a board's
// per-node directory under /tmp comes back after a reboot.
bool transfers_possible(Session& session) {
  std::string refusal = "File Transfers Are Not Available!";
  if (session.work_dir.empty()) {
    refusal += "  No Work Directory Was Given.";
    log_line(session.log,
             "no work directory on the command line: no transfers on the caller's line");
  } else if (DirCheck work = prepare_work_dir(session.work_dir); !work) {
    tell_dir_fault(session, work_dir_text(session, work.fault()), work.fault());
  } else if (!descriptors_available(transfer_descriptors)) {
    tell_dir_fault(session, "   Error! - Too Many Open Files For A Transfer!",
                   DirFault{DirFault::Kind::cannot_open, session.work_dir, EMFILE, 0});
  } else {
    return true;
  }
  set_colour(session, 12, 0);
  print_text(session, refusal, true);
  return false;
}

TransferOutcome run_transfer(Session& session, const StagingDir& stage, std::string_view name,
                             bool receive) {
  const Protocol* protocol = choose_protocol(session);
  if (!protocol) {
    print_text(session, "Transfer Aborted!", true);
    return TransferOutcome::quit;
  }
  set_colour(session, 14, 0);
  print_text(session, receive ? "Start Your Upload!" : "Start Your Download!", false);

  TransferFacts facts;
  facts.protocol = protocol->name;
  facts.upload = receive;
  facts.file_name = name;
  if (!receive) facts.total = stage.length(name);  // -1 when it cannot be known
  const std::vector<std::string> args = driver_arguments(
      session, receive ? protocol->receive : protocol->send, StagingDir::driver_path(name));

  draw_status_line(session, false);
  const int64_t started = monotonic_ms();
  const uint16_t status =
      run_protocol_driver(session, session.driver_path, args, facts, stage.fd());
  const int64_t elapsed = monotonic_ms() - started;
  draw_status_line(session, true);
  // The transfer's time does not count as idle time.
  session.last_key_time = now_seconds();

  TransferLogEntry entry{clock_date(), clock_time(), session.node, session.user_record.user_name,
                         facts};
  entry.elapsed_ms = elapsed;
  entry.status = status;
  // A finished transfer moved the whole file; a failed one what the driver counted.
  if (status == 0)
    entry.bytes = std::max<int64_t>(receive ? stage.length(name) : facts.total, 0);
  else
    entry.bytes = std::max<int64_t>(facts.done, 0);
  append_transfer_log(session, entry);
  // A signal stopped the driver: the visit ends now, and the command's
  // owners let go of what they hold (its claimed name, its staged file).
  end_visit_if_signalled();
  if (status == 0) return TransferOutcome::transferred;
  return receive && facts.too_big ? TransferOutcome::too_big : TransferOutcome::failed;
}

uint16_t run_protocol_driver(Session& session, std::string_view program,
                             const std::vector<std::string>& args, TransferFacts& facts,
                             int passed_fd) {
  std::vector<std::string> settings = {std::string(seconds_left_variable) + "=" +
                                       std::to_string(seconds_left(session))};
  if (facts.upload)
    settings.push_back(std::string(max_bytes_variable) + "=" +
                       std::to_string(upload_limit(session)));
  ProgressBox box;
  const int64_t started = monotonic_ms();
  auto draw = [&] {
    progress_box_draw(box, session.console, progress_title(facts),
                      progress_rows(facts, monotonic_ms() - started));
    console_refresh(session.console);
  };
  ProgramWatch watch;
  watch.variable = progress_variable;
  watch.report = [&](std::string_view line) { take_progress_line(line, facts); };
  watch.tick = draw;
  watch.tick_ms = box_redraw_ms;
  // SIGTERM, SIGHUP and SIGINT end the visit at once: the driver is
  // stopped rather than waited for.
  watch.should_stop = [] { return signal_pending(); };
  progress_box_open(box, session.console);
  draw();
  uint16_t status =
      run_program_on_line(host_path(program), args, session.port, settings, &watch, passed_fd);
  // The line was the driver's: no half of a character from before it joins
  // what the caller types next.
  terminal_reset_input(session.terminal);
  progress_box_close(box, session.console);
  return status;
}

// The same rule as the upload's own check once the file is in (send.cpp).
int32_t upload_limit(const Session& session) {
  return session.is_sysop ? INT32_MAX : std::max<int32_t>(session.max_bytes, 0);
}

// The guard ends the visit once the allowance is exceeded by 120 seconds
// (whole minutes left, truncated, below 0).
int32_t seconds_left(const Session& session) {
  int64_t elapsed = int64_t{now_seconds()} - session.logon_time;
  if (elapsed < 0) elapsed += 86400;
  int64_t left = int64_t{session.time_allowed} + session.extra_time - elapsed + 120;
  return to_int32(std::max<int64_t>(left, 0));
}

}  // namespace mv
