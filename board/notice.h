// What became of a sent file, told at once to the person it concerns, in
// the board's own way: a telegram where the user base is Synchronet's, and
// the sysop's notice command (Morvanto.Cfg line 13) on any board. Both the
// door (a file sent, downloaded or erased) and MVEvent (a file expired)
// tell through here; the logon notices of the data files stay as they are.
//
// The notice command is run without a shell, as PROGRAM EVENT SENDER
// RECIPIENT FILE (EVENT one of sent, downloaded, erased, expired; the names
// and the file name as the records hold them, without their padding, in
// UTF-8), its standard input and output /dev/null, for a bounded time.
//
// Nothing here tells anyone of a failure: each one comes back as a fault for
// the program to show the sysop (never the caller).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/user_base.h"

namespace mv {

enum class NoticeEvent { sent, downloaded, erased, expired };

struct Notice {
  NoticeEvent event = NoticeEvent::sent;
  std::string sender;     // CP437, no padding
  std::string recipient;  // CP437, no padding
  std::string file_name;
  int16_t max_days = 0;  // expired: the days a file waits
};

// Who is told: the recipient of a file sent to him, else its sender.
const std::string& notice_addressee(const Notice& notice);

// The telegram as Synchronet shows it: one CP437 line in its colour codes
// (Ctrl-A), ended CR LF, naming the other person and the file.
std::string telegram_text(const Notice& notice);

inline constexpr int64_t notice_command_limit_ms = 5000;

struct NoticeSettings {
  std::string user_base_path;  // line 11
  // The name the data files know users by; nothing when it is not known
  // (MVEvent), and either of a user's names then finds him.
  std::optional<NameChoice> names;
  std::string command;  // line 13; "" for none
  int64_t command_limit_ms = notice_command_limit_ms;
  bool quiet_stderr = false;  // the command's stderr to /dev/null (it is the caller's line)
};

// Whether the settings tell anything at all: a Synchronet base or a command.
bool notices_wanted(const NoticeSettings& settings);

// One failure, for the sysop's console and log, and standard error.
struct NoticeFault {
  std::string text;    // "   Error! - Can't Write ...!", as the door's texts are
  std::string where;   // the host path or the program
  std::string reason;  // the system's reason, "" when there is none
};

// The fault as the board's log takes it: the text without its leading
// blanks, then where it happened (unless the text names it) and the reason,
// "Error! - Can't Run x.sh! (/bbs/x.sh): No such file or directory".
std::string notice_fault_log_text(const NoticeFault& fault);

// Tells each notice: the telegrams first (their users found in one walk of
// the base), then the command once for each. A notice whose addressee the
// base does not know gets no telegram; that is no fault.
std::vector<NoticeFault> deliver_notices(const NoticeSettings& settings,
                                         const std::vector<Notice>& notices);

}  // namespace mv
