// Morvanto, the door: one caller on one line, or the sysop at the console.
// The board's command line: the drop file, the work directory and the
// switches (door/session/command_line.h); "--check" before them checks the
// board's set-up instead (door/check.h).
#include <cstring>
#include <string>
#include <vector>

#include "cli/program_info.h"
#include "door/check.h"
#include "door/menu.h"

namespace {

constexpr const char* usage_text =
    "Usage: Morvanto DROPFILE [WORKDIR [SWITCHES...]]\n"
    "       Morvanto --check [DROPFILE [WORKDIR [SWITCHES...]]]\n"
    "The Morvanto door: one caller of the board, on his line or at the local\n"
    "console, sends files to other callers and takes what they sent him.\n"
    "It runs in the board's directory (Morvanto.Cfg, MVUsers.Dat, MVFiles.Dat).\n"
    "  DROPFILE  the drop file the board wrote for this call: DOOR32.SYS,\n"
    "            DOOR.SYS, DORINFOn.DEF, or any other name for the door\n"
    "            information file\n"
    "  WORKDIR   the directory where protocol transfers are staged; \"\" for none\n"
    "  SWITCHES  in the words after WORKDIR, joined (/STDIO/ALIAS) or apart, in\n"
    "            any letter case:\n"
    "  /SFLOGON  logon mode: what became of his files, and what waits for him\n"
    "  /ALIAS    the caller's alias from the drop file instead of his real name\n"
    "  /STDIO    the caller's line is standard input and output\n"
    "  /TELNET   the line speaks telnet, whatever it is\n"
    "  /RAW      a socket line that does not speak telnet (relayed SSH, rlogin)\n"
    "  /UTF8     the caller's terminal takes UTF-8\n"
    "  /CP437    the caller's terminal takes CP437 as it is\n"
    "  /ASCII    the caller's terminal takes ASCII only\n"
    "Failures are told on standard error with the path and the system's reason.\n"
    "--check, run in the board's directory as the board runs the door, changes\n"
    "nothing and tells what is wrong: one line for each finding (ok, note or\n"
    "FAIL, the path, what was found); exit status 1 when a line says FAIL.\n"
    "Morvanto --help shows this text, Morvanto --version the version.";

}  // namespace

int main(int argc, char** argv) {
  if (int code = mv::answer_help_or_version(argc, argv, "Morvanto", usage_text); code >= 0)
    return code;
  if (argc >= 2 && std::strcmp(argv[1], "--check") == 0)
    return mv::run_check(std::vector<std::string>(argv + 2, argv + argc));
  mv::Session session;  // its board_dir is ".": the BBS starts the door in the board's directory
  mv::main_menu(session, std::vector<std::string>(argv + 1, argv + argc));
}
