// The one browser of both data files. It keeps the file open for one visit
// and works on encoded records; what differs between the files (the lines
// shown, the form, the state keys, the search) comes in a BrowsedFile
// (user_editor.h, file_editor.h).
//
// Every change is written under the file's exclusive lock onto the record as
// it stands in the file then: a state key changes only its fields, and an
// edit is merged field by field, so a door's change made while the sysop was
// typing is kept. A failed lock, read or write is reported and writes
// nothing. Every lock first finishes a change of both data files that a
// killed program left (data/journal.h), so the browser never shows or
// builds on half of one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "editor/editor.h"
#include "editor/fields.h"
#include "platform/files.h"
#include "records/layout.h"

namespace mv {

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

// Opens the file for one visit and browses it: show a record, + and - with
// wrap-around, add, edit, the state keys, until Q or Esc.
void browse_records(Editor& ed, const BrowsedFile& browsed);
// The same on a file already open.
void browse_open_file(Editor& ed, const BrowsedFile& browsed, RecordFile& file);
// The edit form on an encoded record, and what saving it always does.
void edit_record(Editor& ed, const BrowsedFile& browsed, uint8_t* record);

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
