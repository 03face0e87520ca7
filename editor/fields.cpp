// Field editing and the edit forms: the keys of edit_field and
// input_search_name, and how a form line's text is built from its field and
// stored back.
#include "editor/fields.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "records/values.h"

namespace mv {

// Edits text in place at a fixed width, its size on entry: every change keeps that size, so
// callers pad the text beforehand. The key that ended the editing is returned for the caller to
// act on; Esc undoes nothing here.
int edit_field(Editor& ed, std::string& text, int row, int col, uint8_t attr) {
  Screen& s = ed.console.screen;
  const int saved_row = s.cursor_row, saved_col = s.cursor_col;
  const int saved_top = s.cursor_top, saved_bottom = s.cursor_bottom;
  const int underline_top = ed.console.monochrome ? 11 : 6;
  const int underline_bottom = ed.console.monochrome ? 12 : 7;
  const int w = static_cast<int>(text.size());
  int pos = 0;
  bool insert = false;
  console_set_cursor_shape(ed.console, underline_top, underline_bottom);
  for (;;) {
    console_write_at(ed.console, row, col, text, attr);
    console_set_cursor(ed.console, row, col + pos);
    int key = editor_key(ed);
    switch (key) {
      case key_left:
        if (pos > 0) --pos;
        break;
      case key_right:
        if (pos < w - 1) ++pos;
        break;
      case key_home:
        pos = 0;
        break;
      case key_end: {
        // End goes just past the last nonblank, but stays inside the field: "AB   " gives 2, a
        // full "ABCDE" gives 4, a blank field 0.
        size_t last = text.find_last_not_of(' ');
        if (last == std::string::npos)
          pos = 0;
        else
          pos = std::min(static_cast<int>(last) + 1, w - 1);
        break;
      }
      case key_insert:
        insert = !insert;
        // Insert mode starts the cursor six scan lines higher, 6 to 0 or 11 to 5, so the sysop
        // sees a taller cursor.
        console_set_cursor_shape(ed.console, insert ? underline_top - 6 : underline_top,
                                 underline_bottom);
        break;
      case key_backspace:
        if (pos == 0) break;
        // Backspace is a step left followed by Delete at the new position.
        --pos;
        [[fallthrough]];
      case key_delete:
        if (w > 0) {
          text.erase(static_cast<size_t>(pos), 1);
          // The blank at the end makes up for the erased character and keeps the width.
          text.push_back(' ');
        }
        break;
      case key_enter:
      case key_esc:
      case key_up:
      case key_down:
        console_set_cursor(ed.console, saved_row, saved_col);
        console_set_cursor_shape(ed.console, saved_top, saved_bottom);
        return key;
      default:
        if (key < 32 || key > 255 || w == 0) break;  // control and other extended keys
        if (insert) {
          // The text grows by one and is cut back, so the last character drops off: X typed at
          // position 1 of "ABC" gives "AXB".
          text.insert(static_cast<size_t>(pos), 1, static_cast<char>(key));
          text.resize(static_cast<size_t>(w));
        } else {
          text[static_cast<size_t>(pos)] = static_cast<char>(key);
        }
        if (pos < w - 1) ++pos;
    }
  }
}

// Overwrites the text in place from where the cursor stands. Left and Backspace both only move,
// erasing nothing, and Enter and Esc end it alike, so the caller can't tell them apart.
void input_search_name(Editor& ed, std::string& text, uint8_t attr) {
  const int row = ed.console.screen.cursor_row, col = ed.console.screen.cursor_col;
  const int w = static_cast<int>(text.size());
  int pos = 0;
  for (;;) {
    console_write_at(ed.console, row, col, text, attr);
    console_set_cursor(ed.console, row, col + pos);
    int key = editor_key(ed);
    if (key == key_enter || key == key_esc) return;
    if (key == key_left || key == key_backspace) {
      if (pos > 0) --pos;
    } else if (key == key_right) {
      if (pos < w - 1) ++pos;
    } else if (key >= 32 && key <= 255 && w > 0) {
      // Control keys (Ctrl-C among them) would only put an unmatchable
      // character into the name.
      text[static_cast<size_t>(pos)] = static_cast<char>(key);
      if (pos < w - 1) ++pos;
    }
  }
}

// Right-aligns by adding blanks on the left. A number longer than width is kept whole, which also
// makes its edit field wider.
std::string form_number(int64_t value, size_t width) {
  std::string text = number_with_blank(value);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

namespace {

std::string form_text(const FormLine& line, const uint8_t* record) {
  switch (line.store) {
    case FormStore::true_false:
      // The blank after TRUE makes both words five wide, since the text's size is the edit field's
      // width and FALSE must fit.
      return field_number(record, line.field) != 0 ? "TRUE " : "FALSE";
    case FormStore::number:
      return form_number(field_number(record, line.field),
                         line.field.kind == FieldKind::int16 ? 4 : 8);
    default:
      return std::string(field_bytes(record, line.field));
  }
}

// The text a text line stores into its field.
std::string stored_text(const FormLine& line, const std::string& text) {
  switch (line.store) {
    case FormStore::proper_case:
      return proper_cased(text);
    case FormStore::upper_case:
      return to_upper(text);
    default:
      return text;
  }
}

void store_text(const FormLine& line, const std::string& text, uint8_t* record) {
  switch (line.store) {
    case FormStore::proper_case:
    case FormStore::upper_case:
    case FormStore::as_typed:
      set_field_text(record, line.field, stored_text(line, text));
      break;
    case FormStore::true_false:
      // Only the word TRUE, in any case and with blanks around it, stores -1; all else, even "T",
      // stores 0.
      set_field_number(record, line.field, to_upper(trim(text)) == "TRUE" ? -1 : 0);
      break;
    case FormStore::number:
      set_field_number(record, line.field, text_value(text));
      break;
  }
}

}  // namespace

// Edits copies of the lines' texts and touches the record only after the loop, so an EditorQuit
// thrown by the key wait leaves it unchanged. Esc stores the changes just as Enter on the last
// line does. The form needs at least one line.
void edit_form(Editor& ed, std::span<const FormLine> form, uint8_t* record) {
  const int lines = static_cast<int>(form.size());
  std::vector<std::string> start, texts;
  for (const FormLine& line : form) start.push_back(form_text(line, record));
  texts = start;
  editor_print(ed, "<<<<<<<<<< Edit Record >>>>>>>>>>\r\n");
  // The labels go out before the rows are worked out, because printing may scroll the screen:
  // three lines that leave the cursor on row 25 have their fields on rows 22 to 24.
  for (const FormLine& line : form) {
    editor_print(ed, line.label);
    editor_print(ed, "\r\n");
  }
  // Line k (from 1) stands on row r - lines - 1 + k.
  const int first_row = ed.console.screen.cursor_row - lines;
  for (int i = 0; i < lines; ++i)
    console_write_at(ed.console, first_row + i, 19, texts[static_cast<size_t>(i)], form_attr);
  int line = 0;
  for (bool editing = true; editing;) {
    int key = edit_field(ed, texts[static_cast<size_t>(line)], first_row + line, 19, form_attr);
    if (key == key_esc) {
      editing = false;
    } else if (key == key_enter) {
      if (line == lines - 1)
        editing = false;
      else
        ++line;
    } else if (key == key_up) {
      line = line == 0 ? lines - 1 : line - 1;
    } else if (key == key_down) {
      line = line == lines - 1 ? 0 : line + 1;
    }
  }
  for (size_t i = 0; i < form.size(); ++i) {
    // A line left as it was is not stored, since a round trip through text can change the value: a
    // flag holding 1 shows as TRUE and would come back as -1.
    if (texts[i] == start[i]) continue;
    // The check sees the text as it would be stored, after any change of case. A refused line
    // keeps the record's old value, and the remaining lines are still stored.
    if (form[i].accepts && !form[i].accepts(stored_text(form[i], texts[i]))) {
      editor_print(ed, std::string(form[i].refused) + "\r\n");
      continue;
    }
    store_text(form[i], texts[i], record);
  }
}

}  // namespace mv
