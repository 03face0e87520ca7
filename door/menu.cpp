// The door's main program, the top of the door: start-up, then either logon
// mode (what became of the caller's sent files, and what waits for him) or
// the menu loop until Q. Whatever ends the visit early (a guard, a failed
// data file) unwinds to here as a VisitEnd, or comes back as start-up's
// result, and end_session runs once.
#include "door/menu.h"

#include <utility>

#include "data/data_files.h"
#include "data/journal.h"
#include "door/dialogues/help.h"
#include "door/dialogues/prompts.h"
#include "door/dialogues/statistics.h"
#include "door/exchange/download.h"
#include "door/exchange/erase.h"
#include "door/exchange/lists.h"
#include "door/exchange/notify.h"
#include "door/exchange/send.h"
#include "door/output/output.h"
#include "door/output/status_line.h"
#include "door/session/command_line.h"
#include "door/session/end.h"
#include "door/session/guards.h"
#include "door/session/start.h"
#include "door/session/terminal.h"
#include "door/session/visit_end.h"
#include "platform/files.h"
#include "platform/path.h"
#include "records/file_record.h"
#include "records/values.h"

namespace mv {

namespace {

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

// Logon mode: what became of the caller's sent files, then what waits for him.
void run_logon_mode(Session& session) {
  notify_uploader(session);
  if (!has_waiting_files(session)) return;
  draw_status_line(session, true);
  append_caller_log(session, "Opened Morvanto.Exe", true);
  list_files(session, ListView::waiting);
  download_files(session);
}

void run_menu_loop(Session& session) {
  print_text(session, "", true);
  print_text(session, "", true);
  for (int key; (key = show_menu(session)) != 'Q';) run_command(session, key);
}

// The visit after start-up, and why it ended: normally, or whatever
// unwound it early.
VisitEnd run_visit(Session& session) {
  try {
    if (session.logon_mode)
      run_logon_mode(session);
    else
      run_menu_loop(session);
  } catch (VisitEnd& early) {
    return std::move(early);
  }
  return {};
}

}  // namespace

int show_menu(Session& session) {
  if (session.user_record.expert_mode != -1) {
    const char* menu_file = session.ansi_enabled ? colour_menu_file_name : plain_menu_file_name;
    const std::string path = data_path(session.board_dir, menu_file);
    TextReader reader;
    // A menu that cannot be opened (none there, say) gives the built-in one.
    if (text_open(reader, path)) {
      std::string line;
      while (text_read_line(reader, line)) print_text(session, line, true);
      if (text_failed(reader) && !session.unreadable_file)
        session.unreadable_file =
            DataError{DataError::Step::read, menu_file, host_path(path), reader.error};
      text_close(reader);
    } else {
      show_builtin_menu(session);
    }
  }
  return command_prompt(session, "MORVANTO MENU", menu_keys);
}

bool has_waiting_files(Session& session) {
  RecordFile file = open_data_file(session, files_file_name, file_record_size);
  DataLock lock(file, LockMode::shared, files_file_name);
  const std::string& me = session.user_record.user_name;
  bool waiting = false;
  Result<> read =
      record_walk(file, 1, record_count(file), 256, false, [&](int32_t, const uint8_t* bytes) {
        FileRecord r = decode_file_record(bytes);
        waiting = waiting_for(r, me, NameMatch::any_case);
        return !waiting;
      });
  if (!read) fail_visit(renamed(read.error(), files_file_name));
  return waiting;
}

void main_menu(Session& session, const std::vector<std::string>& arguments) {
  install_signal_guards();
  StartResult start = start_session(session, command_words(arguments));
  if (start.outcome == StartOutcome::refused) return;
  if (start.outcome == StartOutcome::ready) detect_caller_terminal(session);
  VisitEnd end = start.outcome == StartOutcome::ended ? std::move(start.end) : run_visit(session);
  end_session(session, end);
}

}  // namespace mv
