// The end of every run past start-up, and the caller log. end_session runs
// the whole end sequence whatever ended the visit; the sysop's terminal is
// given back before the end reason is printed on it as a plain line.
//
// Nothing here ends the visit again: a failure on the way (the caller's
// record cannot be written back) is told and logged, and the sequence goes on.
#include "door/session/end.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "door/output/local_ansi.h"
#include "door/output/output.h"
#include "door/output/status_line.h"
#include "door/session/caller_record.h"
#include "door/session/visit_end.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "records/values.h"

namespace mv {

namespace {

// The text told and logged for a reason; none for a normal end, and a
// failure brings its own.
const char* end_text(EndReason reason) {
  switch (reason) {
    case EndReason::carrier_lost:
      return "   Carrier Lost!";
    case EndReason::time_expired:
      return "   User Time Has Expired!";
    case EndReason::no_input:
      return "   No Input For Five Minutes!";
    case EndReason::sysop_terminated:
      return "   SysOp Terminated Morvanto!";
    case EndReason::normal:
    case EndReason::failure:
      break;
  }
  return nullptr;
}

// The end's line on the console and in the caller log; a failure's also in
// the board's log, with its cause when it has one (a text the console put
// on standard error already is not said twice there).
void tell_failure(Session& session, const std::string& text, const std::optional<DataError>& cause,
                  bool failure) {
  if (text.empty()) return;
  tell_local_console(session, text);
  append_caller_log(session, text, true);
  if (!failure) return;
  if (cause)
    log_failure(session, *cause);
  else if (session.message_fd != session.log.fd)
    log_text(session, text);
}

}  // namespace

void tell_local_console(const Session& session, std::string_view text) {
  std::string line = log_safe(text);
  line += '\n';
  for (size_t done = 0; done < line.size();) {
    ssize_t n = write(session.message_fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to tell it: the caller log still has it
    done += static_cast<size_t>(n);
  }
}

void log_failure(Session& session, const DataError& cause) {
  log_failure(session.log, cause);
}

std::string_view log_text_of(std::string_view text) {
  size_t start = text.find_first_not_of(' ');
  text = start == std::string_view::npos ? std::string_view() : text.substr(start);
  if (text.substr(0, 9) == "Error! - ") text.remove_prefix(9);
  return text;
}

void log_text(Session& session, std::string_view text) {
  if (std::string_view logged = log_text_of(text); !logged.empty()) log_line(session.log, logged);
}

namespace {

// The sysop's screen and the caller log, which every tell_sysop writes.
void show_sysop(Session& session, std::string_view text) {
  local_ansi_write(session.ansi, session.console, without_controls(text) + session.line_end);
  console_refresh(session.console);
  append_caller_log(session, text, true);
}

}  // namespace

void tell_sysop(Session& session, std::string_view text) {
  show_sysop(session, text);
  log_text(session, text);
}

void tell_sysop(Session& session, std::string_view text, const DataError& cause) {
  tell_sysop(session, text, failure_text(cause));
}

void tell_sysop(Session& session, std::string_view text, std::string_view logged) {
  show_sysop(session, text);
  log_line(session.log, logged);
}

void end_session(Session& session, const VisitEnd& end) {
  std::optional<VisitEnd> write_back;
  try {
    write_back_user_record(session);
  } catch (const VisitEnd& failed) {
    write_back = failed;
  }
  draw_status_line(session, false);
  console_refresh(session.console);
  console_detach(session.console);
  keyboard_close(session.keyboard);
  // The sysop's terminal is given back: what the log held may go there now.
  log_hold(session.log, false);
  std::string text = end.reason == EndReason::failure ? end.failure : "";
  if (const char* t = end_text(end.reason)) text = t;
  const bool failed = end.reason == EndReason::failure;
  tell_failure(session, text, failed ? end.cause : std::nullopt, failed);
  if (write_back && write_back->failure != text)
    tell_failure(session, write_back->failure, write_back->cause, true);
  if (!session.logon_mode) append_caller_log(session, "Morvanto Door Closed", true);
  if (session.caller_log_error) {
    tell_local_console(session, "   Error! - Can't Write " + session.caller_log_path + "!");
    log_failure(session, *session.caller_log_error);
  }
  if (session.transfer_log_error) {
    tell_local_console(session, "   Error! - Can't Write MVXfer.Log!");
    log_failure(session, *session.transfer_log_error);
  }
  if (session.unreadable_file) {
    tell_local_console(session, "   Error! - Can't Read " + session.unreadable_file->file + "!");
    log_failure(session, *session.unreadable_file);
  }
  port_close(session.port);
  session.console_device.reset();
  usage_unlock(session.usage);
}

void append_caller_log(Session& session, std::string_view text, bool with_time) {
  std::string entry = "        ";
  entry += log_safe(text);
  if (with_time)
    entry += " At " + clock_time() + "\r\n";
  else
    entry += " ";
  if (Result<> appended = text_append(session.caller_log_path, entry);
      !appended && !session.caller_log_error)
    session.caller_log_error = appended.error();
}

}  // namespace mv
