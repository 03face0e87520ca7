// The end of every run past start-up, and the caller log. end_session runs
// the whole end sequence whatever ended the visit; the sysop's terminal is
// given back before the end reason is printed on it as a plain line.
//
// Nothing here ends the visit again: a failure on the way (the caller's
// record cannot be written back) is told and logged, and the sequence goes on.
#include "door/session/end.h"

#include <cstdio>
#include <string>

#include "door/output/output.h"
#include "door/output/status_line.h"
#include "door/session/caller_record.h"
#include "door/session/visit_end.h"
#include "platform/clock.h"

namespace mv {

namespace {

const char* end_text(int16_t reason) {
  switch (reason) {
    case 1:
      return "   Carrier Lost!";
    case 2:
      return "   User Time Has Expired!";
    case 3:
      return "   No Input For Five Minutes!";
    case 4:
      return "   SysOp Terminated Morvanto!";
    default:
      return nullptr;
  }
}

void tell_console(std::string_view text) {
  std::printf("%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stdout);
}

}  // namespace

void end_session(Session& session, int16_t reason, std::string_view failure) {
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
  std::string text = reason == end_failure ? std::string(failure) : "";
  if (const char* t = end_text(reason)) text = t;
  for (const std::string& line : {text, write_back_failure == text ? "" : write_back_failure}) {
    if (line.empty()) continue;
    tell_console(line);
    append_caller_log(session, line, true);
  }
  if (!session.logon_mode) append_caller_log(session, "Morvanto Door Closed", true);
  if (session.caller_log_failed)
    tell_console("   Error! - Can't Write " + session.caller_log_path + "!");
  port_close(session.port);
  usage_unlock(session.usage);
}

void append_caller_log(Session& session, std::string_view text, bool with_time) {
  std::string entry = "        ";
  entry += text;
  if (with_time)
    entry += " At " + clock_time() + "\r\n";
  else
    entry += " ";
  if (!text_append(session.caller_log_path, entry)) session.caller_log_failed = true;
}

}  // namespace mv
