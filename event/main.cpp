// MVEvent: the maintenance event the BBS runs while no caller is on line.
// It takes no arguments and works on the board in the current directory.
// It ends with exit code 0 when it did its work, and 1 when it could not
// (the board busy after its wait, the configuration wrong, a read, write or
// lock that failed): cron and systemd see that. What failed has been shown
// on standard output, and on standard error with its path and reason.
#include <csignal>
#include <cstdlib>

#include "cli/program_info.h"
#include "event/event.h"

namespace {

constexpr const char* usage_text =
    "Usage: MVEvent\n"
    "Morvanto's maintenance event, run in the board's directory while no door\n"
    "and no MVEdit runs: expires files that waited too long, deletes stored\n"
    "files nobody needs and compacts MVFiles.Dat and MVUsers.Dat (keeping .Bak).\n"
    "It ends with a line of what it did, and exits 1 when it could not do it.\n"
    "MVEvent --help shows this text, MVEvent --version the version.";

}  // namespace

int main(int argc, char** argv) {
  if (int code = mv::answer_help_or_version(argc, argv, "MVEvent", usage_text); code >= 0)
    return code;
  std::signal(SIGPIPE, SIG_IGN);  // a closed standard output must not end the run midway
  // Doors and MVEdit hold the usage lock only for a visit; give them ten
  // seconds (MORVANTO_EVENT_WAIT_MS shortens that, for tests).
  const char* setting = std::getenv("MORVANTO_EVENT_WAIT_MS");
  long wait_ms = setting && *setting ? std::strtol(setting, nullptr, 10) : 0;
  const int usage_wait_ms = wait_ms > 0 && wait_ms < 10000 ? static_cast<int>(wait_ms) : 10000;
  return mv::run_reporting_escapes([&] { return mv::run_event(".", usage_wait_ms); }) ? 0 : 1;
}
