// Field editing and the edit forms. A form is a table of lines, each editing
// one field of the encoded record through the record layout's table
// (records/layout.h), so the same code edits both kinds of record.
//
// Forms are drawn straight into the console cells; the running text around
// them goes through the teletype, so the form rows are found from where the
// teletype left the cursor after the labels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "editor/editor.h"
#include "records/layout.h"

namespace mv {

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

// Edits the fixed-width text in place at (row, col); returns the key that
// ended it: Enter, Esc, Up or Down.
int edit_field(Editor& ed, std::string& text, int row, int col, uint8_t attr);
// Overwrite-only input of a fixed-width text at the cursor.
void input_search_name(Editor& ed, std::string& text, uint8_t attr);

// A number right-aligned in its form field: its decimal text with the leading
// blank of a non-negative number. A text wider than the field is kept whole,
// so the field widens for that value and no digit is lost.
std::string form_number(int64_t value, size_t width);

}  // namespace mv
