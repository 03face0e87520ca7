// MVEdit, the sysop's record editor for "MVUsers.Dat" and "MVFiles.Dat": the
// context every part of it works on, the key wait, the running text and how
// a failure is told.
//
// Running text (menus, browser lines, messages) goes through the console's
// teletype and scrolls; the edit forms and the search input are drawn at
// their rows and columns (fields.h). Every key comes through editor_key,
// which draws the console and then sleeps in poll(2) until the keyboard (or a
// signal) wakes it.
//
// When the editor must stop at once (SIGINT, SIGTERM or SIGHUP, or the
// terminal gone) editor_key throws EditorQuit, and main catches it. On the way
// every owner lets go in its destructor: the open data file, the usage lock,
// the console's hold on the terminal mode. Nothing half made is written,
// because a change reaches a file only after the key that completes it, and
// no key is waited for under a data file's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/board_log.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/result.h"
#include "platform/unique_fd.h"

namespace mv {

inline constexpr uint8_t form_attr = 0x1E;    // yellow on blue
inline constexpr uint8_t search_attr = 0x1F;  // bright white on blue
inline constexpr uint8_t text_attr = 0x07;

struct Editor {
  Console console;
  Keyboard keyboard;            // fd -1: no local keyboard
  UniqueFd signal_fd;           // SIGINT, SIGTERM and SIGHUP as a readable fd, or none
  std::string directory = ".";  // where the data files lie
  // Replaces the keyboard when set (tests); it gives Esc once it has no more.
  std::function<int()> key_source;
  // Standard error: every failure with its host path and reason, held while
  // the console is drawn on the same terminal.
  BoardLog log{.program = "MVEdit"};
  bool failed = false;  // a data file failed: the program exits 1
};

// Thrown by editor_key when the editor must stop; the program then ends as
// after Q at the menu.
struct EditorQuit {};

// The next key. On a terminal: draws the console, then waits without
// spinning; a signal or a lost terminal throws EditorQuit.
int editor_key(Editor& ed);
// Running text on the console (CR LF as line ends).
void editor_print(Editor& ed, std::string_view text);
// The path of a data file in the editor's directory.
std::string editor_path(const Editor& ed, std::string_view name);

// "MVUsers.Dat Write Error!" and the like, on a line of its own: the file as
// the error names it and the step that failed ("Can't Be Opened!", "Can't Be
// Locked!", "Read Error!", "Write Error!"). A change that a killed program
// left and that could not be finished first is told by the file that failed.
// The one place the editor reports a failure: also in its log (standard
// error) with the host path and the system's reason, and the run has failed.
void report_data_error(Editor& ed, const DataError& error);

}  // namespace mv
