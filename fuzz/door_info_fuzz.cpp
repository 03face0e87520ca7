// Start-up on an arbitrary door information file (and, after a separator, an
// arbitrary Morvanto.Cfg): the real start_session in logon mode on a fresh
// board, so that nothing is written outside it (no caller log; the caller's
// line, when the file names one, is /dev/null).
//
// Start-up either refuses with its message (only for a configuration whose
// line 9 names no file), ends the visit for a used-up allowance or a line that
// cannot be opened, or returns with a context that agrees with what it read:
// at most 41 door lines kept, the caller's name without its control bytes,
// proper-cased and padded to 30
// both in the context and in MVUsers.Dat at the record number it gives,
// local mode exactly for line 5 "0", and a sysop allowed 10 recipients.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/start.h"
#include "fuzz/door_fuzz.h"
#include "platform/charset.h"
#include "platform/files.h"
#include "platform/path.h"
#include "records/user_record.h"
#include "records/values.h"

namespace {

constexpr std::string_view config_separator = "\n=Morvanto.Cfg=\n";

const std::string standard_config =
    "Test BBS\r\nJim Sysop\r\n5\r\n1024\r\n3\r\n100\r\nSTORE\\\r\n30\r\nMorvanto.Cfg\r\nRTS\r\n"
    "USERS.LST\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using mvfuzz::check;
  if (size > 16384) return 0;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string_view door = in;
  std::string config = standard_config;
  if (size_t cut = in.find(config_separator); cut != std::string_view::npos) {
    door = in.substr(0, cut);
    config = std::string(in.substr(cut + config_separator.size()));
  }
  mvfuzz::DoorRun run(false, false);
  mvfuzz::put_file("DOOR.INF", door);
  mvfuzz::put_file("Morvanto.Cfg", config);
  unlink("MVUsers.Dat");

  // The port the file names is /dev/null here, never a device of this host.
  auto lines = mv::text_read_lines("DOOR.INF", 41);
  check(lines.ok(), "the door information file reads");
  std::string port = "MORVANTO_COM" + std::to_string(mv::to_int16(mv::text_value((*lines)[5])));
  setenv(port.c_str(), "/dev/null", 1);

  mv::StartResult start;
  auto thrown = run.run([&] { start = mv::start_session(run.s, "DOOR.INF WORK /SFLOGON"); });
  unsetenv(port.c_str());
  check(!thrown, "start-up hands its end back as its result");
  auto cfg = mv::text_read_lines("Morvanto.Cfg", 12);
  check(cfg.ok(), "the configuration reads");
  if (start.outcome == mv::StartOutcome::refused) {
    check(!mv::file_exists((*cfg)[8]), "start-up refuses only a driver that is not there");
    return 0;
  }
  check(mv::file_exists((*cfg)[8]), "start-up goes on only with the driver there");
  const mv::Session& s = run.s;
  if (start.outcome == mv::StartOutcome::ended) {
    const mv::EndReason end = start.end.reason;
    check(
        end == mv::EndReason::time_expired || (end == mv::EndReason::carrier_lost && !s.local_mode),
        "start-up ends for the time or the line");
    return 0;
  }
  check(s.logon_mode, "/SFLOGON is logon mode");
  check(s.door_lines.size() <= 41, "at most 41 door lines");
  std::string name = mv::name_without_controls((*lines)[1]);
  mv::proper_case(name);
  name = mv::pad_to(name, 30);
  check(s.user_record.user_name == name,
        "the caller's name without controls, proper-cased, 30 characters");
  check(s.local_mode == ((*lines)[4] == "0"), "local mode for line 5 exactly 0");
  check(!s.is_sysop || s.max_users == 10, "a sysop may name 10 recipients");

  mv::RecordFile users;
  check(mv::record_open(users, "MVUsers.Dat", mv::user_record_size).ok(), "MVUsers.Dat opens");
  uint8_t bytes[mv::user_record_size];
  check(s.user_record_number >= 1 && mv::record_read(users, s.user_record_number, bytes).ok(),
        "the caller's record number is a record of MVUsers.Dat");
  check(mv::user_record_name(bytes) == name, "the record there is the caller's");
  return 0;
}
