// The door's command line as boards write it: the drop file, the work
// directory, then switches in any number of words.
//
//   Morvanto DROPFILE WORKDIR [SWITCHES...]
//
// Each argument is split at blanks as a command tail is (a board that hands
// the whole line over as one argument still works); an argument that is
// empty, or blanks only, is one empty word, so `DROP "" /STDIO` has no work
// directory and still the switch. Blanks and tabs before the drop file are
// dropped. The drop file and the work directory are host paths and stay as
// written; switches are known in any letter case.
//
// The second word is always the work directory, even when it looks like a
// switch ("DROP /SFLOGON" has the work directory "/SFLOGON" and no logon
// mode): a switch there would leave no way to name such a directory. That
// case is told on stderr, as is every part of the switch words that is no
// switch.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/session/drop_file.h"

namespace mv {

// The words of the arguments (see above).
std::vector<std::string> command_words(const std::vector<std::string>& arguments);

struct CommandLine {
  std::string door_file;  // as written
  std::string work_dir;   // as written; "" for none
  DropSwitches switches;
  // Parts of the switch words that are no switch, as written.
  std::vector<std::string> unknown;
  // The work directory is made of switches only: most likely the board's
  // command line left the work directory out.
  bool work_dir_is_switches = false;
};

// Nothing when there is no drop file (no words, or blanks only).
std::optional<CommandLine> parse_command_line(const std::vector<std::string>& words);

}  // namespace mv
