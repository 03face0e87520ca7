// The door's main program: start-up, then either logon mode (what became of
// the caller's sent files, and what waits for him) or the menu loop until Q.
#include "data/data_files.h"
#include "door/session/menu.h"

#include "door/exchange/download.h"
#include "door/exchange/erase.h"
#include "door/exchange/lists.h"
#include "door/exchange/notify.h"
#include "door/exchange/send.h"
#include "door/session/end.h"
#include "door/session/start.h"
#include "door/session/statistics.h"
#include "door/terminal/help.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "door/terminal/prompts.h"
#include "door/terminal/status_line.h"
#include "platform/files.h"
#include "platform/path.h"
#include "records/file_record.h"
#include "records/values.h"

namespace mv {

namespace {

// Runs one visit from start-up to end_session. main_menu starts the session, then takes one of two
// paths. In logon mode it notifies the uploader, then lists and offers downloads if a file waits.
// Otherwise it loops, with show_menu returning a key and run_command acting on it, until Q. Both
// paths share the Session that start_session fills.
constexpr const char* menu_keys = "U D A V ? W X E Y Q";

void show_builtin_menu(Session& session) {
  print_text(session, "", true);
  set_colour(session, 15, 0);
  print_text(session, ">>>>>>>>> Morvanto <<<<<<<<<", true);
  set_colour(session, 11, 0);
  for (const char* line : {
           "<U>............ Upload A File         <D>.......... Download A File",
           "<A>..... About Morvanto v1.00         <V>.... View Uploaded File(s)",
           "<?>....... HELP With Commands         <W>..... View Waiting File(s)",
           "<X>....... Expert Mode Toggle         <E>.... Erase Waiting File(s)",
           "<Y>........... Your Statisics         <Q>.... Quit Back To SPITFIRE",
       })
    print_text(session, line, true);
}

// Q has no case here because main_menu's loop tests for it first. A key without a case does
// nothing, and the loop shows the menu again.
void run_command(Session& session, int key) {
  switch (key) {
    case '?':
      show_help(session);
      break;
    case 'A':
      show_about(session);
      break;
    case 'D':
      download_files(session);
      break;
    case 'E':
      erase_files(session);
      break;
    case 'U':
      send_file(session);
      break;
    case 'V':
      list_files(session, ListView::sent);
      break;
    case 'W':
      list_files(session, ListView::waiting);
      break;
    case 'X':
      toggle_expert_mode(session);
      break;
    case 'Y':
      show_statistics(session);
      break;
    default:
      break;
  }
}

}  // namespace

int show_menu(Session& session) {
  // An expert_mode of -1 means on: the menu text is left out and the caller gets only the prompt.
  if (session.user_record.expert_mode != -1) {
    const char* menu_file = session.ansi_enabled ? "Morvanto.Clr" : "Morvanto.Bbs";
    TextReader reader;
    // A menu file that is missing or does not open falls back to the built-in menu.
    if (file_exists(menu_file) && text_open(reader, menu_file)) {
      std::string line;
      while (text_read_line(reader, line)) print_text(session, line, true);
      text_close(reader);
    } else {
      show_builtin_menu(session);
    }
  }
  return command_prompt(session, "MORVANTO MENU", menu_keys);
}

bool has_waiting_files(Session& session) {
  RecordFile file;
  (void)record_open(file, files_file_name, file_record_size);  // UNCHECKED
  bool waiting = false;
  {
    // The inner block ends the lock's life before record_close closes the file it was taken on.
    RecordLock lock(file, LockMode::shared);
    std::string me = to_upper(session.user_record.user_name);
    int32_t count = record_count(file);
    // Records count from 1, and the first match ends the scan: if record 2 of 5 matches, 3 to 5
    // are not read. With no records the answer is false.
    for (int32_t n = 1; n <= count && !waiting; ++n) {
      auto r = read_file_record(file, n);
      // A record that yields no value is passed over, as is one whose downloaded is -1. Both names
      // are upper-cased, so case does not matter.
      waiting = r && r->downloaded != -1 && to_upper(r->to_name) == me;
    }
  }
  record_close(file);
  return waiting;
}

void main_menu(Session& session, std::string_view command_tail) {
  install_signal_guards();
  start_session(session, to_upper(command_tail));
  if (session.logon_mode) {
    notify_uploader(session);
    if (has_waiting_files(session)) {
      // Start-up skips the status line and the log entry in logon mode, so both are made here,
      // once something is known to wait.
      draw_status_line(session, true);
      append_caller_log(session, "Opened Morvanto.Exe", true);
      list_files(session, ListView::waiting);
      download_files(session);
    }
  } else {
    print_text(session, "", true);
    print_text(session, "", true);
    for (int key; (key = show_menu(session)) != 'Q';) run_command(session, key);
  }
  // main_menu is [[noreturn]], so end_session must not come back.
  end_session(session, 0);
}

}  // namespace mv
