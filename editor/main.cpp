// MVEdit: the sysop's record editor, run at the local console in the board's
// directory. It takes no arguments. It exits 1 when it could not do its work
// (no terminal, the board's usage lock, a data file that could not be
// opened, locked, read or written), else 0.
//
// It holds the directory's usage lock shared for its whole run, so MVEvent
// cannot compact a file under the browser. SIGINT, SIGTERM and SIGHUP are
// taken through a signalfd that the key wait watches: they, and a terminal
// that goes away, throw EditorQuit, caught here, so the program ends as after
// Q with the terminal restored and nothing half written.
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cli/program_info.h"
#include "editor/editor.h"
#include "editor/file_editor.h"
#include "editor/user_editor.h"
#include "platform/files.h"

namespace {

using namespace mv;

constexpr const char* usage_text =
    "Usage: MVEdit\n"
    "The sysop's editor of Morvanto's data files MVUsers.Dat and MVFiles.Dat in\n"
    "the current directory, run at the console (a terminal).\n"
    "It exits 1 when it could not open, lock, read or write its files.\n"
    "MVEdit --help shows this text, MVEdit --version the version.";

bool is_busy(const DataError& error) {
  return error.step == DataError::Step::lock &&
         (error.error == EWOULDBLOCK || error.error == EAGAIN);
}

// The usage lock, waiting while MVEvent runs; false when it cannot be had
// (told with the system's reason: ENOLCK is no lock manager on the mount).
bool take_usage_lock(UsageLock& usage, BoardLog& log) {
  Result<> locked = usage_lock(usage, ".", LockMode::shared, 0);
  if (locked) return true;
  if (is_busy(locked.error())) {
    std::fputs("MVEdit: MVEvent is running; waiting for it to finish. . .\n", stderr);
    locked = usage_lock(usage, ".", LockMode::shared, -1);
    if (locked) return true;
  }
  std::fputs("MVEdit: the board directory cannot be locked.\n", stderr);
  log_failure(log, locked.error());
  return false;
}

// The quit signals as a descriptor the key wait watches.
void watch_quit_signals(Editor& ed) {
  sigset_t quit_signals;
  sigemptyset(&quit_signals);
  sigaddset(&quit_signals, SIGINT);
  sigaddset(&quit_signals, SIGTERM);
  sigaddset(&quit_signals, SIGHUP);
  sigprocmask(SIG_BLOCK, &quit_signals, nullptr);
  ed.signal_fd.reset(signalfd(-1, &quit_signals, SFD_CLOEXEC | SFD_NONBLOCK));
  // Without the descriptor the blocked signals would never be seen: leave
  // them their default effect instead.
  if (!ed.signal_fd) sigprocmask(SIG_UNBLOCK, &quit_signals, nullptr);
}

// The menu loop, until Q or until the editor must stop.
void run_menu(Editor& ed) {
  try {
    for (;;) {
      const char choice = editor_menu(ed);
      if (choice == '1')
        browse_user_records(ed);
      else if (choice == '2')
        browse_file_records(ed);
      else
        return;
    }
  } catch (const EditorQuit&) {
    // Everything the browser held is let go by now; the terminal is given
    // back below, as after Q.
  }
}

// Standard error is the terminal the console is drawn on.
bool same_terminal(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = answer_help_or_version(argc, argv, "MVEdit", usage_text); code >= 0) return code;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("MVEdit: needs the console: standard input and output must be a terminal.\n",
               stderr);
    return 1;
  }
  Editor ed;
  UsageLock usage;
  if (!take_usage_lock(usage, ed.log)) return 1;

  watch_quit_signals(ed);
  console_init(ed.console);
  if (!console_attach(ed.console, STDOUT_FILENO)) {
    std::fputs("MVEdit: the terminal cannot be used.\n", stderr);
    return 1;
  }
  // Lines for standard error wait until the terminal is given back.
  if (same_terminal(STDERR_FILENO, STDOUT_FILENO)) log_hold(ed.log, true);
  keyboard_open(ed.keyboard, STDIN_FILENO);
  run_menu(ed);
  console_refresh(ed.console);
  keyboard_close(ed.keyboard);
  console_detach(ed.console);
  log_hold(ed.log, false);
  usage_unlock(usage);
  return ed.failed ? 1 : 0;
}
