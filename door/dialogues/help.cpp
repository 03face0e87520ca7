// The help viewer: the section of "Morvanto.Hlp" whose header line starts with
// the chosen command key, shown up to its "-END-" line, with the first @TOKEN@
// of each line replaced by the configured value it names.
#include "door/dialogues/help.h"

#include "door/dialogues/prompts.h"
#include "door/output/output.h"
#include "platform/files.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

namespace {

constexpr const char* help_file = help_file_name;
constexpr int lines_per_page = 22;

std::string token_value(const Session& session, std::string_view token) {
  if (token == "MAX_USERS") return std::to_string(session.max_users);
  if (token == "MAX_BYTES") return picture_trimmed(session.max_bytes);
  if (token == "MAX_DAYS") return std::to_string(session.max_days);
  if (token == "SYSOP_NAME") return session.sysop_name;
  if (token == "BBS_NAME") return session.bbs_name;
  return "";
}

void show_help_line(Session& session, const std::string& line) {
  size_t open = line.find('@');
  size_t close = open == std::string::npos ? open : line.find('@', open + 1);
  // A line without a whole, named token ("@" alone, or "@@") is plain text.
  if (close == std::string::npos || close == open + 1) {
    set_colour(session, 11, 0);
    print_text(session, line, true);
    return;
  }
  print_text(session, line.substr(0, open), false);
  set_colour(session, 12, 0);
  print_text(session, token_value(session, line.substr(open + 1, close - open - 1)), false);
  set_colour(session, 11, 0);
  print_text(session, line.substr(close + 1), true);
}

}  // namespace

void show_help(Session& session) {
  int shown = 0;
  bool non_stop = false;
  // A help file that is there but cannot be read helps no more than a
  // missing one.
  TextReader reader;
  if (!file_exists(help_file) || !text_open(reader, help_file)) {
    set_colour(session, 29, 0);
    print_text(session, "Morvanto.Hlp File Not Found!  On-Line Help Is Not Available!", true);
    press_enter(session);
    return;
  }
  int key = command_prompt(session, "HELP MENU", "U D A V ? W X E Y Q");

  std::string line;
  bool found = false;
  while (!found && text_read_line(reader, line))
    found = !line.empty() && static_cast<uint8_t>(line[0]) == key;
  if (!found) {
    set_colour(session, 28, 0);
    print_text(session, "On-Line Help Is Not Available For That Item!", true);
  }
  // The line after the header is shown even when it is "-END-". A last
  // section without its "-END-" is shown to the end of the file, its last
  // line included.
  bool have = found && text_read_line(reader, line);
  while (have) {
    show_help_line(session, line);
    have = text_read_line(reader, line);
    if (!have || line == "-END-") break;
    if (++shown == lines_per_page && !non_stop) {
      int answer = more_prompt(session);
      if (answer == 'S') break;
      if (answer == 'N') non_stop = true;
      if (answer == 13) shown = 0;
    }
  }
  if (text_failed(reader) && !session.unreadable_file)
    session.unreadable_file =
        DataError{DataError::Step::read, help_file, host_path(help_file), reader.error};
  text_close(reader);
  press_enter(session);
}

}  // namespace mv
