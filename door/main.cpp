// Morvanto, the door: one caller on one line, or the sysop at the console.
// The BBS's command line, joined by blanks, is the door's command tail.
#include <string>

#include "cli/program_info.h"
#include "door/menu.h"

namespace {

constexpr const char* usage_text =
    "Usage: Morvanto DOORFILE WORKDIR [/SFLOGON]\n"
    "The Morvanto door: one caller of the board, on his line or at the local\n"
    "console, sends files to other callers and takes what they sent him.\n"
    "It runs in the board's directory (Morvanto.Cfg, MVUsers.Dat, MVFiles.Dat).\n"
    "  DOORFILE  the door information file the BBS wrote for this call\n"
    "  WORKDIR   the directory where protocol transfers are staged\n"
    "  /SFLOGON  logon mode: what became of his files, and what waits for him\n"
    "Morvanto --help shows this text, Morvanto --version the version.";

}  // namespace

int main(int argc, char** argv) {
  if (int code = mv::answer_help_or_version(argc, argv, "Morvanto", usage_text); code >= 0)
    return code;
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  mv::Session session;  // its board_dir is ".": the BBS starts the door in the board's directory
  mv::main_menu(session, tail);
}
