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
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "data/journal.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "records/file_record.h"
#include "records/layout.h"
#include "records/user_record.h"

namespace mv {

inline constexpr uint8_t form_attr = 0x1E;    // yellow on blue
inline constexpr uint8_t search_attr = 0x1F;  // bright white on blue
inline constexpr uint8_t text_attr = 0x07;

// Move-only owner of a descriptor: closed when it goes out of scope.
struct OwnedFd {
  int fd = -1;

  OwnedFd() = default;
  explicit OwnedFd(int owned) : fd(owned) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd(OwnedFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  ~OwnedFd();
};

struct Editor {
  Console console;
  Keyboard keyboard;            // fd -1: no local keyboard
  OwnedFd signal_fd;            // SIGINT, SIGTERM and SIGHUP as a readable fd, or -1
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

enum class FileError { open, lock, read, write };
// "MVUsers.Dat Write Error!" and the like, on a line of its own.
void report_file_error(Editor& ed, std::string_view file_name, FileError error);
// The same for a lock that could not be had, or a change a killed program
// left that could not be finished first, named by the file that failed.
void report_data_error(Editor& ed, const DataError& error);

// The menu; returns '1', '2' or 'Q'.
char editor_menu(Editor& ed);

// How an edit-form line's text goes back into its field.
enum class FormStore : uint8_t {
  proper_case,  // text in proper case
  upper_case,   // text in upper case
  as_typed,     // text as typed
  true_false,   // -1 when the text, blanks removed, is TRUE in any case; else 0
  number,       // the value of the text
};

// One line of an edit form: its label and the field it edits. Its text is the
// field's own bytes, "TRUE " / "FALSE" for true_false, and for a number the
// value right-aligned in 4 (int16) or 8 (int32) characters.
struct FormLine {
  std::string_view label;
  Field field;
  FormStore store;
  // When set, a changed line whose text (as it would be stored) this refuses
  // is not stored: the field keeps its value and `refused` is shown under
  // the form.
  bool (*accepts)(std::string_view stored) = nullptr;
  std::string_view refused = {};
};

// Shows the form header and labels, draws the texts at column 19 of the rows
// under the labels and edits them line by line until Enter on the last line
// or Esc. Each line the sysop changed is stored into its field of the
// encoded record, unless the line refuses it; a line left as it was keeps
// the field's bytes (a hand-written name case, an expert value other than -1
// or 0).
void edit_form(Editor& ed, std::span<const FormLine> form, uint8_t* record);

// What the one browser needs to know of the data file it browses.
struct BrowsedFile {
  const char* file_name;  // also begins every message about the file
  int record_size;
  std::span<const Field> fields;  // the record's layout: an edit is merged field by field
  std::span<const FormLine> form;
  // What saving the form always does besides storing its lines, or null.
  void (*saved)(uint8_t* record);
  // The record A adds; an empty file's first record is the same with its
  // reserved bytes blank.
  void (*blank)(uint8_t* record);
  // The field and state lines shown under "Record: [ n of count ]".
  std::string (*lines)(const uint8_t* record);
  std::string_view menu;  // the key lines after "<+> Next Record, ..."
  std::string_view keys;  // the keys answered, besides Esc
  // Applies a key of `keys` that only sets the record's state (every key but
  // + - A E S Q) to the record as it stands in the file.
  void (*state_key)(char key, uint8_t* record);
  // Key S: the record to go to; null when the browser has no search.
  int32_t (*search)(Editor& ed, int32_t current, RecordFile& file);
};

extern const BrowsedFile user_records_browser;
extern const BrowsedFile file_records_browser;

// Opens the file for one visit and browses it: show a record, + and - with
// wrap-around, add, edit, the state keys, until Q or Esc.
void browse_records(Editor& ed, const BrowsedFile& browsed);
// The same on a file already open.
void browse_open_file(Editor& ed, const BrowsedFile& browsed, RecordFile& file);
// The edit form on an encoded record, and what saving it always does.
void edit_record(Editor& ed, const BrowsedFile& browsed, uint8_t* record);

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
// A browser line: the label filled with blanks to column 28, then the value.
std::string browser_line(std::string_view label, std::string_view value);
// " n " for a browser: the number with its leading and one trailing blank.
std::string browser_number(int64_t value);
// Waits for one of the keys in `wanted` (letters taken as upper case) or Esc,
// which is returned as 'Q'.
char browser_key(Editor& ed, std::string_view wanted);

// Browsing wraps around both ways: below 1 is the last record, past the last
// is record 1.
inline int32_t wrap_record_number(int32_t current, int32_t count) {
  if (current < 1) return count;
  if (current > count) return 1;
  return current;
}

// The fields that differ between before and after are copied from after into
// fresh; the others keep what fresh holds. So an edit lands on the record as
// it stands in the file, keeping what a door changed meanwhile.
void merge_fields(const uint8_t* before, const uint8_t* after, uint8_t* fresh,
                  std::span<const Field> fields);

}  // namespace mv
