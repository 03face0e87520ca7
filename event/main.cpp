// MVEvent: the maintenance event the BBS runs while no caller is on line.
// It takes no arguments, works on the board in the current directory, and
// ends with exit code 0 in every case: what failed has been shown on
// standard output (and what stopped it on standard error too).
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
  mv::run_reporting_escapes([&] { return mv::run_event(".", usage_wait_ms); });
  return 0;
}
