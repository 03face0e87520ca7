// The end of every run past start-up, and the caller log. end_session runs
// the whole end sequence whatever ended the visit; the sysop's terminal is
// given back before the end reason is printed on it as a plain line.
#include "door/session/end.h"

#include <cstdio>
#include <cstdlib>

#include "door/session/caller_record.h"
#include "door/terminal/output.h"
#include "door/terminal/status_line.h"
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

}  // namespace

void end_session(Session& session, int16_t reason) {
  session.end_reason = reason;
  write_back_user_record(session);
  draw_status_line(session, false);
  console_refresh(session.console);
  console_detach(session.console);
  keyboard_close(session.keyboard);
  if (const char* text = end_text(reason)) {
    std::printf("%s\n", text);
    std::fflush(stdout);
    append_caller_log(session, text, true);
  }
  if (!session.logon_mode) append_caller_log(session, "Morvanto Door Closed", true);
  port_close(session.port);
  usage_unlock(session.usage);
  if (session.exit_program) session.exit_program();
  std::exit(0);
}

void append_caller_log(Session& session, std::string_view text, bool with_time) {
  std::string entry = "        ";
  entry += text;
  if (with_time)
    entry += " At " + clock_time() + "\r\n";
  else
    entry += " ";
  // Not tested: a log that cannot be written loses the line, the visit goes on.
  (void)text_append(session.caller_log_path, entry);  // UNCHECKED
}

}  // namespace mv
