// The board's notices; see notice.h.
#include "board/notice.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "board/synchronet.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/exec.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

namespace {

// A record's text for the notice command, which takes UTF-8: every byte as
// its CP437 character, 1-31 and 127 as the PC's glyphs.
std::string utf8_of_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_utf8(out, cp437_to_unicode(static_cast<uint8_t>(c)));
  return out;
}

// A name as the data files compare it (records/values.h same_name_any_case):
// the 30 characters of a record's name field, filled with blanks, a-z in
// upper case; built into key, whose buffer is reused.
void name_key(std::string_view name, std::string& key) {
  key.assign(30, ' ');
  for (size_t i = 0; i < std::min<size_t>(name.size(), 30); ++i) {
    const char c = name[i];
    key[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

// The board's number of each name (0: not in the base), in one walk for each
// name choice asked; several names may be one user's. The first user of the
// base's order wins, the alias walk before the real-name one. The names are
// looked up by key, so a walk costs one key per user however many are sought.
Result<std::vector<int32_t>> user_numbers(const NoticeSettings& s,
                                          const std::vector<std::string>& names) {
  std::vector<int32_t> numbers(names.size(), 0);
  std::unordered_map<std::string, std::vector<size_t>> wanted;  // key -> indexes in names
  std::string key;
  for (size_t i = 0; i < names.size(); ++i) {
    name_key(names[i], key);
    wanted[key].push_back(i);
  }
  std::vector<NameChoice> choices = {s.names.value_or(NameChoice::alias)};
  if (!s.names && user_base_has_real_names(user_base_kind(s.user_base_path)))
    choices.push_back(NameChoice::real);
  std::string filtered;  // reused for the few names that are not plain
  for (NameChoice choice : choices) {
    Result<> walked = walk_user_names(s.user_base_path, choice, [&](const BaseUser& user) {
      // The name the door knows this user by, as a drop file's is taken
      // (door/exchange/recipient.cpp compares the same form).
      std::string_view known = user.name;
      if (!name_is_plain(known)) {
        filtered = name_without_controls(known);
        known = filtered;
      }
      name_key(known, key);
      auto found = wanted.find(key);
      if (found == wanted.end()) return true;
      for (size_t i : found->second)
        if (numbers[i] == 0) numbers[i] = user.number;
      return true;
    });
    if (!walked) return walked.error();
  }
  return numbers;
}

NoticeFault fault_of(const DataError& e, const char* what) {
  return {std::string("   Error! - Can't ") + what + " " + e.where() + "!", e.where(), e.reason()};
}

void send_telegrams(const NoticeSettings& s, const SynchronetDirs& dirs,
                    const std::vector<Notice>& notices, std::vector<NoticeFault>& faults) {
  std::vector<std::string> names;
  names.reserve(notices.size());
  for (const Notice& n : notices) names.push_back(notice_addressee(n));
  Result<std::vector<int32_t>> numbers = user_numbers(s, names);
  if (!numbers) {
    faults.push_back(fault_of(numbers.error(), "Read"));
    return;
  }
  for (size_t i = 0; i < notices.size(); ++i) {
    if ((*numbers)[i] <= 0) continue;
    Result<> sent = send_telegram(dirs, (*numbers)[i], telegram_text(notices[i]));
    if (!sent) {
      const char* what = sent.error().step == DataError::Step::lock   ? "Lock"
                         : sent.error().step == DataError::Step::read ? "Read"
                                                                      : "Write";
      faults.push_back(fault_of(sent.error(), what));
    }
  }
}

// The notice command's first argument: "sent", "downloaded", ...
const char* notice_event_word(NoticeEvent event) {
  switch (event) {
    case NoticeEvent::sent:
      return "sent";
    case NoticeEvent::downloaded:
      return "downloaded";
    case NoticeEvent::erased:
      return "erased";
    case NoticeEvent::expired:
      return "expired";
  }
  return "";
}

// Runs the command (program, its host path) for one notice; a fault when it
// failed or ran out of time.
std::optional<NoticeFault> run_command(const NoticeSettings& s, const std::string& program,
                                       const Notice& n) {
  ProgramWatch watch;
  watch.time_limit_ms = s.command_limit_ms;
  watch.quiet_stderr = s.quiet_stderr;
  const std::vector<std::string> args = {notice_event_word(n.event), utf8_of_cp437(n.sender),
                                         utf8_of_cp437(n.recipient), utf8_of_cp437(n.file_name)};
  const int64_t started = monotonic_ms();
  const uint16_t status = run_program_watched(program, args, -1, {}, watch);
  if (status == 0) return std::nullopt;
  if (monotonic_ms() - started >= s.command_limit_ms)
    return NoticeFault{"   Error! - " + s.command + " Took Too Long!", program,
                       "stopped after " + std::to_string(s.command_limit_ms) + " ms"};
  const bool signalled = (status >> 8) == 1;
  return NoticeFault{"   Error! - " + s.command +
                         (signalled ? " Ended By Signal " : " Ended With Status ") +
                         std::to_string(status & 0xFF) + "!",
                     program, signalled ? strsignal(status & 0xFF) : ""};
}

}  // namespace

const std::string& notice_addressee(const Notice& notice) {
  return notice.event == NoticeEvent::sent ? notice.recipient : notice.sender;
}

std::string telegram_text(const Notice& n) {
  // The board's own notice of a download: bright white names and file in
  // cyan words (Ctrl-A codes: n normal, h high, w white, c cyan). A name or
  // file name loses its control bytes: Ctrl-A would start a colour code.
  const std::string normal = "\1n", white = "\1h\1w", cyan = "\1n\1c";
  const std::string file = white + without_controls(n.file_name) + cyan;
  switch (n.event) {
    case NoticeEvent::sent:
      return normal + white + without_controls(n.sender) + cyan + " sent you " + file +
             " with Morvanto: it waits for you there." + normal + "\r\n";
    case NoticeEvent::downloaded:
      return normal + file + " was downloaded by " + white + without_controls(n.recipient) +
             normal + "\r\n";
    case NoticeEvent::erased:
      return normal + file + " was erased by " + white + without_controls(n.recipient) + normal +
             "\r\n";
    case NoticeEvent::expired:
      return normal + file + " was not downloaded by " + white + without_controls(n.recipient) +
             cyan + " within " + white + std::to_string(n.max_days) + cyan +
             " days, and has therefore been deleted!" + normal + "\r\n";
  }
  return "";
}

std::string notice_fault_log_text(const NoticeFault& fault) {
  std::string logged = trim(fault.text);
  if (!fault.where.empty() && logged.find(fault.where) == std::string::npos)
    logged += " (" + fault.where + ")";
  if (!fault.reason.empty()) logged += ": " + fault.reason;
  return logged;
}

bool notices_wanted(const NoticeSettings& settings) {
  return is_synchronet_base(settings.user_base_path) || !settings.command.empty();
}

std::vector<NoticeFault> deliver_notices(const NoticeSettings& settings,
                                         const std::vector<Notice>& notices) {
  std::vector<NoticeFault> faults;
  if (notices.empty()) return faults;
  if (is_synchronet_base(settings.user_base_path)) {
    if (Result<SynchronetDirs> dirs = synchronet_dirs(settings.user_base_path); dirs) {
      send_telegrams(settings, *dirs, notices, faults);
    } else {
      const DataError& e = dirs.error();
      faults.push_back(
          {"   Error! - Can't Find The Directories Of " + e.file + "!", e.where(), e.reason()});
    }
  }
  if (settings.command.empty()) return faults;
  // The program is looked up once for all the notices; each one it cannot
  // run is still a fault of its own, as each one it runs may be.
  const std::string program = host_path(settings.command);
  if (access(program.c_str(), X_OK) != 0) {
    const NoticeFault cannot{"   Error! - Can't Run " + settings.command + "!", program,
                             std::strerror(errno)};
    faults.insert(faults.end(), notices.size(), cannot);
    return faults;
  }
  for (const Notice& n : notices)
    if (std::optional<NoticeFault> fault = run_command(settings, program, n))
      faults.push_back(*fault);
  return faults;
}

}  // namespace mv
