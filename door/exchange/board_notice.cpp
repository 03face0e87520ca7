// The door's notices to the board; see board_notice.h.
#include "door/exchange/board_notice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "door/session/end.h"
#include "records/values.h"

namespace mv {

namespace {

bool same_file_as(int fd, int other) {
  struct stat a, b;
  return fd >= 0 && other >= 0 && fstat(fd, &a) == 0 && fstat(other, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Standard error is the caller's line (a board's Standard I/O hands the door
// one descriptor for all three): nothing meant for the sysop goes there.
bool stderr_is_callers_line(const Session& session) {
  return same_file_as(STDERR_FILENO, port_fd(session.port)) ||
         same_file_as(STDERR_FILENO, port_out_fd(session.port));
}

}  // namespace

NoticeSettings notice_settings(const Session& session) {
  NoticeSettings s;
  s.user_base_path = session.user_list_path;
  s.names = session.switches.alias ? NameChoice::alias : NameChoice::real;
  s.command = session.notice_command;
  s.quiet_stderr = stderr_is_callers_line(session);
  return s;
}

void tell_board(Session& session, const std::vector<Notice>& notices) {
  if (notices.empty()) return;
  const NoticeSettings settings = notice_settings(session);
  if (!notices_wanted(settings)) return;
  for (const NoticeFault& f : deliver_notices(settings, notices))
    tell_board_fault(session, f.text, f.where, f.reason);
}

void tell_board_fault(Session& session, const std::string& text, std::string_view where,
                      std::string_view reason) {
  // The board's log gets the console's text with the host path and the reason.
  tell_sysop(session, text, notice_fault_log_text({text, std::string(where), std::string(reason)}));
}

std::string record_name(std::string_view field) {
  return trim(field);
}

}  // namespace mv
