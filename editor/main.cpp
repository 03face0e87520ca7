// MVEdit: the sysop's record editor, run at the local console in the board's
// directory. It takes no arguments.
//
// It holds the directory's usage lock shared for its whole run, so MVEvent
// cannot compact a file under the browser. SIGINT, SIGTERM and SIGHUP are
// taken through a signalfd that the key wait watches: they, and a terminal
// that goes away, throw EditorQuit, caught here, so the program ends as after
// Q with the terminal restored and nothing half written.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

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
    "MVEdit --help shows this text, MVEdit --version the version.";

// The usage lock, waiting while MVEvent runs; false when it cannot be had.
bool take_usage_lock(UsageLock& usage) {
  if (usage_lock(usage, ".", LockMode::shared, 0)) return true;
  std::fputs("MVEdit: MVEvent is running; waiting for it to finish. . .\n", stderr);
  if (usage_lock(usage, ".", LockMode::shared, -1)) return true;
  std::fputs("MVEdit: the board directory cannot be locked.\n", stderr);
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

}  // namespace

int main(int argc, char** argv) {
  if (int code = answer_help_or_version(argc, argv, "MVEdit", usage_text); code >= 0) return code;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("MVEdit: needs the console: standard input and output must be a terminal.\n",
               stderr);
    return 0;
  }
  UsageLock usage;
  if (!take_usage_lock(usage)) return 0;

  Editor ed;
  watch_quit_signals(ed);
  console_init(ed.console);
  if (!console_attach(ed.console, STDOUT_FILENO)) {
    std::fputs("MVEdit: the terminal cannot be used.\n", stderr);
    return 0;
  }
  keyboard_open(ed.keyboard, STDIN_FILENO);
  run_menu(ed);
  console_refresh(ed.console);
  keyboard_close(ed.keyboard);
  console_detach(ed.console);
  usage_unlock(usage);
  return 0;
}
