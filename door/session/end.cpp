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

void tell_sysop(Session& session, std::string_view text) {
  local_ansi_write(session.ansi, session.console, without_controls(text) + session.line_end);
  console_refresh(session.console);
  append_caller_log(session, text, true);
}

void tell_stderr(std::string_view text) {
  if (isatty(STDERR_FILENO)) return;
  std::string line = "Morvanto: " + log_safe(text) + "\n";
  for (size_t done = 0; done < line.size();) {
    ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // no log to write to: the console and the caller log have it
    done += static_cast<size_t>(n);
  }
}

void end_session(Session& session, EndReason reason, std::string_view failure) {
  std::string write_back_failure;
  try {
    write_back_user_record(session);
  } catch (const VisitEnd& end) {
    write_back_failure = end.failure;
  }
  draw_status_line(session, false);
  console_refresh(session.console);
  console_detach(session.console);
  keyboard_close(session.keyboard);
  std::string text = reason == EndReason::failure ? std::string(failure) : "";
  if (const char* t = end_text(reason)) text = t;
  for (const std::string& line : {text, write_back_failure == text ? "" : write_back_failure}) {
    if (line.empty()) continue;
    tell_local_console(session, line);
    append_caller_log(session, line, true);
  }
  if (!session.logon_mode) append_caller_log(session, "Morvanto Door Closed", true);
  if (session.caller_log_failed)
    tell_local_console(session, "   Error! - Can't Write " + session.caller_log_path + "!");
  if (session.transfer_log_failed)
    tell_local_console(session, "   Error! - Can't Write MVXfer.Log!");
  if (!session.unreadable_file.empty())
    tell_local_console(session, "   Error! - Can't Read " + session.unreadable_file + "!");
  port_close(session.port);
  if (session.console_device >= 0) close(session.console_device);
  session.console_device = -1;
  usage_unlock(session.usage);
}

void append_caller_log(Session& session, std::string_view text, bool with_time) {
  std::string entry = "        ";
  entry += log_safe(text);
  if (with_time)
    entry += " At " + clock_time() + "\r\n";
  else
    entry += " ";
  if (!text_append(session.caller_log_path, entry)) session.caller_log_failed = true;
}

}  // namespace mv
