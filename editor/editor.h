// MVEdit, the sysop's record editor for "MVUsers.Dat" and "MVFiles.Dat".
//
// Running text (menus, browser lines, messages) goes through the console's
// teletype and scrolls; the edit forms and the search input are drawn at
// their rows and columns. Every key comes through editor_key, which draws the
// console and then sleeps in poll(2) until the keyboard (or a signal) wakes
// it. Each change to a data file is written at once under that file's
// exclusive lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "records/file_record.h"
#include "records/user_record.h"

namespace mv {

inline constexpr uint8_t form_attr = 0x1E;    // yellow on blue
inline constexpr uint8_t search_attr = 0x1F;  // bright white on blue
inline constexpr uint8_t text_attr = 0x07;

// Key codes of the PC keyboard as the editor uses them.
inline constexpr int key_up = -72, key_down = -80, key_left = -75, key_right = -77;
inline constexpr int key_home = -71, key_end = -79, key_insert = -82, key_delete = -83;
inline constexpr int key_backspace = 8, key_enter = 13, key_esc = 27;

struct Editor {
  Console console;
  Keyboard keyboard;            // fd -1: no local keyboard
  int signal_fd = -1;           // SIGINT, SIGTERM and SIGHUP as a readable fd, or -1
  std::string directory = ".";  // where the data files lie
  // Replaces the keyboard when set (tests); it gives Esc once it has no more.
  std::function<int()> key_source;
};

// The next key. On a terminal: draws the console, then waits without
// spinning; a signal or a lost terminal ends the program through editor_quit.
int editor_key(Editor& ed);
// Restores the terminal and ends the program with exit code 0.
[[noreturn]] void editor_quit(Editor& ed);
// Running text on the console (CR LF as line ends).
void editor_print(Editor& ed, std::string_view text);
// The path of a data file in the editor's directory.
std::string editor_path(const Editor& ed, std::string_view name);

// The menu; returns '1', '2' or 'Q'.
char editor_menu(Editor& ed);

void browse_user_records(Editor& ed);
void edit_user_record(Editor& ed, UserRecord& record);
// Asks for a name; the number of the first record carrying it, else current.
int32_t search_user_record(Editor& ed, int32_t current, RecordFile& file);

void browse_file_records(Editor& ed);
void edit_file_record(Editor& ed, FileRecord& record);

// Edits the fixed-width text in place at (row, col); returns the key that
// ended it: Enter, Esc, Up or Down.
int edit_field(Editor& ed, std::string& text, int row, int col, uint8_t attr);
// Overwrite-only input of a fixed-width text at the cursor.
void input_search_name(Editor& ed, std::string& text, uint8_t attr);

// Shared by both forms and browsers.

// A number right-aligned in its form field: its decimal text with the leading
// blank of a non-negative number. A text wider than the field is kept whole,
// so the field widens for that value and no digit is lost.
std::string form_number(int64_t value, size_t width);
// Shows the form header and labels, draws the texts at column 19 of the rows
// under the labels and edits them line by line until Enter on the last line
// or Esc.
void run_form(Editor& ed, const std::string_view* labels, std::string* texts, int lines);
// A browser line: the label filled with blanks to column 28, then the value.
std::string browser_line(std::string_view label, std::string_view value);
// " n " for a browser: the number with its leading and one trailing blank.
std::string browser_number(int64_t value);
// Waits for one of the keys in `wanted` (letters taken as upper case) or Esc,
// which is returned as 'Q'.
char browser_key(Editor& ed, std::string_view wanted);

// A field of a record as a byte span, for merging an edit onto the record as
// it stands in the file when the edit is written.
struct FieldSpan {
  int offset;
  int width;
};
// Browsing wraps around both ways: below 1 is the last record, past the last
// is record 1.
inline int32_t wrap_record_number(int32_t current, int32_t count) {
  if (current < 1) return count;
  if (current > count) return 1;
  return current;
}

// The fields that differ between before and after are copied from after into
// fresh; the others keep what fresh holds.
void merge_fields(const uint8_t* before, const uint8_t* after, uint8_t* fresh,
                  const FieldSpan* spans, int count);

}  // namespace mv
