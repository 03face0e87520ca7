// mvdriver: the protocol driver that the door starts for a file transfer.
//
// Its arguments are the door's command text split at blanks, the path kept
// whole as the last one:
//   port N speed S rx|sx|rb|sb|rz|sz PATH
// and the caller's line is its stdin and stdout. It runs Debian's lrzsz
// (rx/sx X-Modem, rb/sb Y-Modem, rz/sz ZModem). lrzsz must never have the
// line as its stdin, for two reasons seen on ptys: on exit it drains and then
// flushes its stdin's tty both ways, and a pty's drain does not wait for the
// reader, so its last bytes (ZModem's "OO") are lost and the other side
// waits 30 s for them; and it turns IXON on there, which swallows the
// XON/XOFF bytes that X- and Y-Modem data carries unescaped. strace shows it
// makes all its terminal calls on descriptor 0 and none on 1. So a receive's
// lrzsz has pipes both ways and the driver pumps the bytes between them and
// the line (it must see what arrives: the announced length, the closing
// "OO"); a send's lrzsz writes to the line itself, its stdin a pipe the
// driver fills with what the line brings, except on a telnet line, where
// every 255 it sends must be doubled. We make the line transparent for the
// transfer, keep it so (on a pty the far end's program shares the line's
// modes and may change them), and restore it after.
//
// The settings the door gives in the environment: MORVANTO_LINE (telnet_line.h
// on a telnet line), MORVANTO_SECONDS_LEFT (time_limit.h), MORVANTO_MAX_BYTES
// on a receive (size_limit.h) and MORVANTO_PROGRESS_FD (progress.h). Exit
// status 0 means the file was sent from PATH, or received at exactly PATH
// (receive_dir.h); anything else is nonzero (lrzsz's own code when it
// failed). SIGTERM, SIGHUP and SIGINT stop the transfer at once and end the
// driver by that signal (stop.h).
//
// The driver's files, one per concern: main.cpp (this: the command text and
// the settings), driver.cpp (one transfer), line.cpp (the line's modes),
// child.cpp (lrzsz), pump.cpp with queue.cpp and telnet_line.cpp (the bytes),
// over_and_out.cpp (a ZModem receive's end), progress.cpp with
// announced_length.cpp (the reports), receive_dir.cpp, time_limit.cpp,
// size_limit.cpp, stop.cpp (the stop signals).
#include <signal.h>
#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "cli/program_info.h"
#include "platform/path.h"
#include "tools/mvdriver/driver.h"
#include "tools/mvdriver/exit_status.h"
#include "tools/mvdriver/stop.h"
#include "tools/mvdriver/time_limit.h"

namespace {

constexpr const char* usage_text =
    "Usage: mvdriver port N speed S rx|sx|rb|sb|rz|sz PATH\n"
    "Morvanto's protocol driver: the door starts it for a transfer, with the\n"
    "caller's line as standard input and output. It runs lrzsz there: rx/sx\n"
    "X-Modem, rb/sb Y-Modem, rz/sz ZModem, receiving into or sending PATH.\n"
    "mvdriver --help shows this text, mvdriver --version the version.";

// A count in the environment (the door's MORVANTO_SECONDS_LEFT,
// MORVANTO_MAX_BYTES and MORVANTO_PROGRESS_FD): -1 when it is not set, -2
// when it is no count.
long long setting_count(const char* name) {
  const char* text = std::getenv(name);
  if (!text) return -1;
  long long value = -1;
  const char* end = text + std::strlen(text);
  auto [at, error] = std::from_chars(text, end, value);
  if (error != std::errc() || at != end || at == text || value < 0) return -2;
  return value;
}

// The door tells the driver what its line is.
bool line_is_telnet() {
  const char* kind = std::getenv("MORVANTO_LINE");
  return kind && std::strcmp(kind, "telnet") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mv::driver;
  if (int code = mv::answer_help_or_version(argc, argv, "mvdriver", usage_text); code >= 0)
    return code;
  stop_signals_install();
  signal(SIGPIPE, SIG_IGN);
  // Inherited as ignored, SIGCHLD would have lrzsz reaped behind our back and
  // its status lost.
  signal(SIGCHLD, SIG_DFL);
  if (argc < 7 || std::strcmp(argv[1], "port") != 0 || std::strcmp(argv[3], "speed") != 0) {
    std::fprintf(stderr, "usage: mvdriver port N speed S rx|sx|rb|sb|rz|sz PATH\n");
    return exit_usage;
  }
  Driver d;
  if (!protocol_for(argv[5], d.protocol)) {
    std::fprintf(stderr, "mvdriver: unknown protocol option %s\n", argv[5]);
    return exit_usage;
  }
  // The path is one argument, blanks and all; pieces of one are never joined
  // again, which could only guess at the blanks between them.
  if (argc > 7) {
    std::fprintf(stderr, "mvdriver: the path must be one argument\n");
    return exit_usage;
  }
  d.path = mv::host_path(argv[6]);
  if (d.path.empty() || d.path.back() == '/') return exit_usage;
  const long long seconds = setting_count("MORVANTO_SECONDS_LEFT");
  if (seconds == -2) {
    std::fprintf(stderr, "mvdriver: MORVANTO_SECONDS_LEFT is not a number of seconds\n");
    return exit_usage;
  }
  if (seconds == 0) return exit_time;
  d.limit.max = setting_count("MORVANTO_MAX_BYTES");
  if (d.limit.max == -2) {
    std::fprintf(stderr, "mvdriver: MORVANTO_MAX_BYTES is not a number of bytes\n");
    return exit_usage;
  }
  if (seconds > 0) time_limit_start(seconds);
  // Not lrzsz's to see, whether taken or not.
  const long long progress_fd = setting_count("MORVANTO_PROGRESS_FD");
  unsetenv("MORVANTO_PROGRESS_FD");
  progress_open(d.progress, progress_fd);
  d.telnet = line_is_telnet();
  const int status = driver_run(d);
  if (status != exit_ok && stop_signal() != 0) stop_by_signal(stop_signal());
  return status > 255 ? 255 : status;
}
