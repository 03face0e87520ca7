// Protocol transfers: the caller picks the protocol, the door builds the
// driver's command text and runs the driver on the line while it waits.
//
// The wait is the sysop's to watch: a box over the console shows what the
// driver reports, redrawn four times a second, and is taken away again before
// the status line comes back; nothing of it reaches the caller's line. Each
// transfer that ran leaves one line in the transfer log.
#include "door/exchange/transfer.h"

#include <algorithm>
#include <chrono>

#include "door/dialogues/prompts.h"
#include "door/exchange/transfer_report.h"
#include "door/output/output.h"
#include "door/output/progress_box.h"
#include "door/output/status_line.h"
#include "door/session/guards.h"
#include "platform/clock.h"
#include "platform/exec.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

namespace {

// The box is redrawn this often: at least once a second, never more than ten.
constexpr int box_redraw_ms = 250;

}  // namespace

bool transfers_possible(Session& session) {
  if (!session.work_dir.empty()) return true;
  set_colour(session, 12, 0);
  print_text(session, "File Transfers Are Not Available!  No Work Directory Was Given.", true);
  return false;
}

int16_t run_transfer(Session& session, std::string_view path, bool receive) {
  print_text(session, "", true);
  set_colour(session, 11, 0);
  print_text(session, "<1> X-Modem CheckSum", true);
  print_text(session, "<2> X-Modem CRC", true);
  print_text(session, "<3> Y-Modem", true);
  print_text(session, "<4> ZModem", true);
  print_text(session, "<Q> Quit To Main Menu", false);
  int key = command_prompt(session, "PROTOCOL CHOICE", "1 2 3 4 Q");

  std::string command = "port   speed";
  command[5] = static_cast<char>(48 + session.com_port);
  command += number_with_blank(session.open_speed);

  const char* option = nullptr;
  TransferFacts facts;
  switch (key) {
    case '1':
    case '2':
      option = receive ? " rx " : " sx ";
      facts.protocol = "X-Modem";
      break;
    case '3':
      option = receive ? " rb " : " sb ";
      facts.protocol = "Y-Modem";
      break;
    case '4':
      option = receive ? " rz " : " sz ";
      facts.protocol = "ZModem";
      break;
    default:
      print_text(session, "Transfer Aborted!", true);
      return 1;
  }
  set_colour(session, 14, 0);
  print_text(session, receive ? "Start Your Upload!" : "Start Your Download!", false);
  command += option;
  const size_t path_at = command.size();
  command += path;

  facts.upload = receive;
  size_t slash = path.find_last_of("\\/");
  facts.file_name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  if (!receive) facts.total = file_length(path);  // -1 when it cannot be known

  draw_status_line(session, false);
  auto started = std::chrono::steady_clock::now();
  uint16_t status = run_protocol_driver(session, session.driver_path, command, path_at, facts);
  auto elapsed = std::chrono::steady_clock::now() - started;
  draw_status_line(session, true);
  // The transfer's time does not count as idle time.
  session.last_key_time = now_seconds();

  TransferLogEntry entry{clock_date(), clock_time(), session.node, session.user_record.user_name,
                         facts};
  entry.elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  entry.status = status;
  // A finished transfer moved the whole file; a failed one what the driver counted.
  if (status == 0)
    entry.bytes = std::max<int64_t>(receive ? file_length(path) : facts.total, 0);
  else
    entry.bytes = std::max<int64_t>(facts.done, 0);
  append_transfer_log(session, entry);
  return static_cast<int16_t>(status);
}

// argv is the program and the command text split at blanks, the path kept
// whole; no shell sees it.
uint16_t run_protocol_driver(Session& session, std::string_view program, std::string_view command,
                             size_t path_at, TransferFacts& facts) {
  std::vector<std::string> args;
  std::string_view head = command.substr(0, std::min(path_at, command.size()));
  size_t pos = 0;
  while (pos < head.size()) {
    size_t end = head.find(' ', pos);
    if (end == std::string_view::npos) end = head.size();
    if (end > pos) args.emplace_back(head.substr(pos, end - pos));
    pos = end + 1;
  }
  if (path_at < command.size()) args.emplace_back(command.substr(path_at));
  std::vector<std::string> settings = {std::string(seconds_left_variable) + "=" +
                                       std::to_string(seconds_left(session))};
  ProgressBox box;
  auto started = std::chrono::steady_clock::now();
  auto draw = [&] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
    progress_box_draw(box, session.console, progress_title(facts), progress_rows(facts, ms));
    console_refresh(session.console);
  };
  ProgramWatch watch;
  watch.variable = progress_variable;
  watch.report = [&](std::string_view line) { take_progress_line(line, facts); };
  watch.tick = draw;
  watch.tick_ms = box_redraw_ms;
  progress_box_open(box, session.console);
  draw();
  uint16_t status = run_program_on_line(host_path(program), args, session.port, settings, &watch);
  progress_box_close(box, session.console);
  return status;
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
