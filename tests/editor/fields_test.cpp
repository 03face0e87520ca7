// edit_field, input_search_name and the two edit forms against the console
// model, with keys from a queue.
#include "editor/fields.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/file_editor.h"
#include "editor/user_editor.h"
#include "records/values.h"

namespace mv {
namespace {

// Feeds keys to the editor and notes where the cursor stood, and its shape,
// each time a key was asked for.
struct KeyScript {
  std::vector<int> keys;
  // Counts only keys taken from the list, not the Esc given after its end, so next == keys.size()
  // means that the whole script was used.
  size_t next = 0;
  // One entry for each key asked for, taken before that key acts: entry 0 is the cursor as the
  // editor first set it, entry i the effect of the i keys before it.
  std::vector<int> cols, tops, bottoms;
};

// The script is shared between key_source and the caller, so a test may drop the returned pointer
// or read the notes after the editor has returned.
std::shared_ptr<KeyScript> script_keys(Editor& ed, std::vector<int> keys) {
  auto script = std::make_shared<KeyScript>();
  script->keys = std::move(keys);
  ed.key_source = [&ed, script] {
    script->cols.push_back(ed.console.screen.cursor_col);
    script->tops.push_back(ed.console.screen.cursor_top);
    script->bottoms.push_back(ed.console.screen.cursor_bottom);
    return script->next < script->keys.size() ? script->keys[script->next++] : key_esc;
  };
  return script;
}

std::vector<int> typed(std::string_view text) {
  std::vector<int> keys;
  // Where char is signed, a character above 127 would become a negative number, and negative
  // numbers are used for extended keys such as -59.
  for (char c : text) keys.push_back(static_cast<uint8_t>(c));
  return keys;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string row_text(const Editor& ed, int row, int col, size_t width) {
  std::string out;
  // Rows and columns count from 1 as on the console, the cells from 0. Nothing checks the range,
  // so the width must fit in the row.
  const auto& cells = ed.console.screen.cells[row - 1];
  for (size_t i = 0; i < width; ++i)
    out += static_cast<char>(cells[static_cast<size_t>(col - 1) + i].ch);
  return out;
}

// The text keeps its length throughout: inserting X at 1 in "abc  " gives "aXbc " and drops the
// last blank, and deleting fills up with a blank. End goes one past the last character that is not
// blank, to 4 in "ab d  ", but never beyond the last column.
TEST(EditField, KeysChangeTextAndPosition) {
  const int col = 10;
  struct Case {
    const char* name;
    std::string start;
    std::vector<int> keys;  // the last one ends the editing
    std::string text;
    int key;
    int position;  // where the cursor stood when the ending key came
  } cases[] = {
      {"overwrite", "abcde", typed("XY") + std::vector{13}, "XYcde", 13, 2},
      {"insert at the last column", "abcde", {key_end, key_insert, 'Z', 13}, "abcdZ", 13, 4},
      {"insert in the middle", "abc  ", {key_right, key_insert, 'X', 13}, "aXbc ", 13, 2},
      {"insert pushes the last character out", "abcde", {key_insert, 'X', 13}, "Xabcd", 13, 1},
      {"insert twice toggles back", "abcde", {key_insert, key_insert, 'X', 13}, "Xbcde", 13, 1},
      {"overwrite stays on the last column", "abc", {key_end, 'X', 'Y', 13}, "abY", 13, 2},
      {"delete", "abcde", {key_right, key_delete, 13}, "acde ", 13, 1},
      {"delete on the last column", "abcde", {key_end, key_delete, 13}, "abcd ", 13, 4},
      {"backspace at 0", "abcde", {key_backspace, 13}, "abcde", 13, 0},
      {"backspace", "abcde", {key_right, key_right, key_backspace, 13}, "acde ", 13, 1},
      {"end on a full text", "abcde", {key_end, 13}, "abcde", 13, 4},
      {"end on a partly blank text", "ab d  ", {key_end, 13}, "ab d  ", 13, 4},
      {"end on a blank text", "     ", {key_right, key_end, 13}, "     ", 13, 0},
      {"home", "abcde", {key_end, key_home, 13}, "abcde", 13, 0},
      {"left stops at 0, right at the end",
       "abc",
       {key_left, key_right, key_right, key_right, 27},
       "abc",
       27,
       2},
      {"characters 128 to 255", "     ", {130, 255, 128, key_down}, "\x82\xff\x80  ", key_down, 3},
      {"control and other extended keys ignored", "ab", {3, 9, 1, -59, key_up}, "ab", key_up, 0},
      {"width 1 in insert mode", "a", {key_insert, 'b', 13}, "b", 13, 0},
  };
  for (const auto& c : cases) {
    Editor ed;
    console_init(ed.console);
    auto script = script_keys(ed, c.keys);
    std::string text = c.start;
    int key = edit_field(ed, text, 3, col, form_attr);
    EXPECT_EQ(text, c.text) << c.name;
    EXPECT_EQ(key, c.key) << c.name;
    // The last note was taken when the ending key was asked for, so it holds the position left by
    // all the keys before it.
    EXPECT_EQ(script->cols.back() - col, c.position) << c.name;
    EXPECT_EQ(script->next, c.keys.size()) << c.name << ": returned before its last key";
    EXPECT_EQ(row_text(ed, 3, col, c.text.size()), c.text) << c.name << ": drawn as it stands";
    EXPECT_EQ(ed.console.screen.cells[2][col - 1].attr, form_attr) << c.name;
  }
}

TEST(EditField, CursorShapeShowsInsertModeAndIsRestored) {
  for (bool mono : {false, true}) {
    Editor ed;
    console_init(ed.console);
    ed.console.monochrome = mono;
    // Position and shape differ from all that edit_field sets itself, so finding them again at the
    // end shows that they were put back.
    console_set_cursor(ed.console, 7, 3);
    console_set_cursor_shape(ed.console, 1, 2);
    auto script = script_keys(ed, {'a', key_insert, 'b', key_insert, 13});
    std::string text = "     ";
    edit_field(ed, text, 4, 20, form_attr);
    // The cursor is a two-line underline, 6 to 7 or on monochrome 11 to 12. Insert mode raises its
    // top by 6, to 0 or 5, and leaves the bottom.
    const int under = mono ? 11 : 6, bottom = mono ? 12 : 7;
    // Shapes are noted before each key acts, so the first Insert shows only when b is asked for,
    // and the second when Enter is.
    EXPECT_EQ(script->tops, (std::vector<int>{under, under, under - 6, under - 6, under})) << mono;
    EXPECT_EQ(script->bottoms, std::vector<int>(5, bottom)) << mono;
    EXPECT_EQ(ed.console.screen.cursor_row, 7);
    EXPECT_EQ(ed.console.screen.cursor_col, 3);
    EXPECT_EQ(ed.console.screen.cursor_top, 1);
    EXPECT_EQ(ed.console.screen.cursor_bottom, 2);
  }
}

TEST(InputSearchName, OverwritesAtTheCursorAndNeverErases) {
  struct Case {
    std::vector<int> keys;
    std::string text;
  } cases[] = {
      {typed("joe") + std::vector{13}, "joe  "},
      {typed("abc") + std::vector<int>{key_backspace, key_backspace, 'X', 13}, "aXc  "},
      {{key_left, 'a', key_right, key_right, 'b', 27}, "a  b "},
      {typed("abcdefg") + std::vector{13}, "abcdg"},
      {{'a', key_delete, key_insert, key_home, 3, 'b', 13}, "ab   "},
  };
  // Backspace and the arrows only move: after "abc" two backspaces lead to column 1, where X
  // replaces b. In the last column the cursor stays, so of "abcdefg" the e and f are overwritten
  // by g. Delete, Insert and Home do nothing here.
  for (const auto& c : cases) {
    Editor ed;
    console_init(ed.console);
    // input_search_name is given no position; the field begins where the cursor stands.
    console_set_cursor(ed.console, 5, 27);
    script_keys(ed, c.keys);
    std::string text(5, ' ');
    input_search_name(ed, text, search_attr);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(row_text(ed, 5, 27, 5), c.text);
    EXPECT_EQ(ed.console.screen.cells[4][26].attr, search_attr);
  }
}

// A record that would show any needless rewriting: a name not in proper case, a true value other
// than -1, and numbers too wide for their usual columns.
UserRecord wide_user() {
  UserRecord r;
  r.user_name = pad_to("JOHN mcDONALD", 30);
  r.expert_mode = 5;
  r.files_uploaded = 1000;
  r.bytes_uploaded = 12345678;
  r.active_files = -3;
  r.active_bytes = -1;
  r.files_downloaded = 32767;
  r.bytes_downloaded = INT32_MIN;
  r.reserved.fill(' ');
  r.deleted = -1;
  return r;
}

TEST(EditUserRecord, DrawsTheFormUnderItsLabels) {
  for (int lines_before : {2, 30}) {  // 30: the labels scroll the screen
    Editor ed;
    console_init(ed.console);
    for (int i = 0; i < lines_before; ++i) editor_print(ed, "line\r\n");
    // The heading and eight lines put the cursor nine rows below the row where the form began: 2
    // lines before give 12, while 30 would give 40 and stop at the last row.
    const int r_expected = std::min(lines_before + 1 + 9, console_rows);
    int seen_row = 0;
    UserRecord record = wide_user();
    ed.key_source = [&] {
      seen_row = ed.console.screen.cursor_row;
      return key_esc;
    };
    edit_user_record(ed, record);
    const int r = ed.console.screen.cursor_row;
    EXPECT_EQ(r, r_expected);
    EXPECT_EQ(seen_row, r - 8) << "the name line is edited first";
    EXPECT_EQ(row_text(ed, r - 9, 1, 33), "<<<<<<<<<< Edit Record >>>>>>>>>>");
    EXPECT_EQ(row_text(ed, r - 8, 1, 10), "User Name:");
    EXPECT_EQ(row_text(ed, r - 8, 19, 30), "JOHN mcDONALD                 ");
    EXPECT_EQ(row_text(ed, r - 7, 19, 5), "TRUE ");
    EXPECT_EQ(row_text(ed, r - 6, 1, 18), "Files Uploaded:   ");
    EXPECT_EQ(row_text(ed, r - 6, 19, 6), " 1000 ") << "a wide counter is shown whole";
    EXPECT_EQ(row_text(ed, r - 5, 19, 10), " 12345678 ");
    // Two digits and a sign fit the usual 5 columns with the blank behind them. The 1000 above
    // takes 6 columns and the 32767 below 7.
    EXPECT_EQ(row_text(ed, r - 4, 19, 5), "  -3 ");
    EXPECT_EQ(row_text(ed, r - 3, 19, 9), "      -1 ");
    EXPECT_EQ(row_text(ed, r - 2, 19, 7), " 32767 ");
    EXPECT_EQ(row_text(ed, r - 1, 1, 30), "Bytes Downloaded: -2147483648 ");
    EXPECT_EQ(ed.console.screen.cells[r - 2][18].attr, form_attr);
  }
}

TEST(EditUserRecord, UntouchedFormChangesNothingButDeleted) {
  Editor ed;
  console_init(ed.console);
  // Walks every line, moving about in each, and types nothing.
  std::vector<int> keys;
  // Enter goes on to the next line and on the eighth, the last, ends the form, so eight rounds
  // visit each line once.
  for (int i = 0; i < 8; ++i) keys = keys + std::vector{key_end, key_insert, key_left, 13};
  script_keys(ed, keys);
  const UserRecord before = wide_user();
  UserRecord record = before;
  edit_user_record(ed, record);
  UserRecord expected = before;
  // Editing always brings a deleted record back. Everything else stays, even the 5 in expert_mode
  // and the unusual case of the name, because a line is converted only if its text was changed.
  expected.deleted = 0;
  EXPECT_EQ(encode_user_record(record), encode_user_record(expected));
}

TEST(EditUserRecord, StoresEditedLinesByTheRules) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    // A plain function pointer is enough, as the lambdas capture nothing; each gets a fresh
    // wide_user() and states only what the keys change.
    UserRecord (*expect)(UserRecord);
  } cases[] = {
      {"name into proper case", typed("mARY o'neil-SMITH") + std::vector{27},
       [](UserRecord r) {
         r.user_name = pad_to("Mary O'neil-smith", 30);
         return r;
       }},
      {"expert true with blanks and mixed case", std::vector{13} + typed(" tRUe") + std::vector{27},
       [](UserRecord r) {
         r.expert_mode = -1;
         return r;
       }},
      {"expert yes", std::vector{key_down} + typed("yes  ") + std::vector{27},
       [](UserRecord r) {
         r.expert_mode = 0;
         return r;
       }},
      {"Up from line 1 reaches the last line",
       std::vector{key_up} + typed("    -5     ") + std::vector{27},
       [](UserRecord r) {
         r.bytes_downloaded = -5;
         return r;
       }},
      {"a wide counter edited", std::vector{13, 13, key_right} + typed("2") + std::vector{27},
       [](UserRecord r) {
         r.files_uploaded = 2000;
         return r;
       }},
      {"no digits gives 0", std::vector{13, 13, 13} + typed("x") + std::vector{27},
       [](UserRecord r) {
         r.bytes_uploaded = 0;
         return r;
       }},
      {"Down from the last line reaches line 1",
       std::vector{key_up, key_down} + typed("a") + std::vector{13, 13, 13, 13, 13, 13, 13, 13},
       [](UserRecord r) {
         r.user_name = pad_to("Aohn Mcdonald", 30);
         return r;
       }},
  };
  // In the wide counter " 1000 " Right leads to the 1 and typing 2 gives 2000. An x over the
  // leading blank of " 12345678 " makes the text no number, which is stored as 0. Esc keeps the
  // edited lines just as the last Enter does.
  for (const auto& c : cases) {
    Editor ed;
    console_init(ed.console);
    auto script = script_keys(ed, c.keys);
    UserRecord record = wide_user();
    edit_user_record(ed, record);
    UserRecord expected = c.expect(wide_user());
    expected.deleted = 0;
    EXPECT_EQ(encode_user_record(record), encode_user_record(expected)) << c.name;
    EXPECT_EQ(script->next, c.keys.size()) << c.name << ": the form ended early";
  }
}

// The names are in mixed case and the reserved bytes are 7, so converting an untouched line or
// resetting the rest would show in the encoded bytes. 12.MVN is a name the form accepts.
FileRecord sample_file() {
  FileRecord r;
  r.from_name = pad_to("JOE SENDER", 30);
  r.to_name = pad_to("ann taker", 30);
  r.file_name = pad_to("game.zip", 12);
  r.stored_as = pad_to("12.MVN", 12);
  r.file_size = 12345678;
  r.date_uploaded = "03-04-1994";
  r.description_line1 = pad_to("a GAME", 40);
  r.description_line2 = pad_to("second", 40);
  r.reserved.fill(7);
  r.informed = 2;
  r.downloaded = -1;
  return r;
}

TEST(EditFileRecord, StoresEditedLinesAndKeepsTheRest) {
  {
    Editor ed;
    console_init(ed.console);
    // Seven Enters reach the last of the eight lines; the moves there change nothing, and the
    // eighth Enter ends the form.
    script_keys(ed, {13, 13, 13, 13, 13, 13, 13, key_end, key_insert, 13});
    FileRecord record = sample_file();
    edit_file_record(ed, record);
    EXPECT_EQ(encode_file_record(record), encode_file_record(sample_file())) << "an untouched form";
    const int r = ed.console.screen.cursor_row;
    EXPECT_EQ(row_text(ed, r - 4, 1, 28), "File Size:         12345678 ");
    EXPECT_EQ(row_text(ed, r - 1, 1, 24), "                : second");
  }
  Editor ed;
  console_init(ed.console);
  // X is inserted before the sender, y and s go behind the recipient and the file name, three
  // Enters pass over Stored As and the size to the date, and the ! goes behind the first
  // description line.
  auto keys = std::vector{key_insert} + typed("X") + std::vector{13, key_end} + typed("y") +
              std::vector{13, key_end} + typed("s") + std::vector{13, 13, 13} + typed("04") +
              std::vector{13, key_end} + typed("!") + std::vector{27};
  script_keys(ed, keys);
  FileRecord record = sample_file();
  edit_file_record(ed, record);
  FileRecord expected = sample_file();
  expected.from_name = pad_to("Xjoe Sender", 30);
  expected.to_name = pad_to("Ann Takery", 30);
  expected.file_name = pad_to("GAME.ZIPS", 12);
  // Typing 04 replaces the 03, though Insert was pressed in the first line: every line starts
  // again in overwrite mode.
  expected.date_uploaded = "04-04-1994";
  expected.description_line1 = pad_to("A Game!", 40);
  EXPECT_EQ(encode_file_record(record), encode_file_record(expected));
}

// Searches the 25 rows of 80 columns one by one, so the text must stand within a single row.
bool screen_shows(const Editor& ed, std::string_view text) {
  for (int row = 1; row <= 25; ++row)
    if (row_text(ed, row, 1, 80).find(text) != std::string::npos) return true;
  return false;
}

TEST(EditFileRecord, StoredAsTakesOnlyAStoredNameOrBlank) {
  // Any other name would send the door and MVEvent outside the store.
  const std::string refusal = "Stored As Must Be 1.MVN To 30000.MVN Or Blank - Not Changed!";
  // Accepted are the numbers 1 to 30000 without a leading zero, followed by .MVN in either case
  // and nothing else; "7.mvn" is stored in capitals.
  struct Case {
    std::string typed;
    // An accepted blank needs a value of its own, as "" already means refused: a single blank,
    // which pad_to widens to the blank field.
    std::string stored;  // "" when refused: the field keeps 12.MVN
  } cases[] = {
      {"../USERS.LST", ""},
      {"..\\DOOR.SYS", ""},
      {"C:\\AUTOEXEC", ""},
      {"30001.MVN", ""},
      {"0.MVN", ""},
      {"07.MVN", ""},
      {"7.MVN.TXT", ""},
      {"7", ""},
      {"7.mvn", "7.MVN"},
      {"30000.MVN", "30000.MVN"},
      {"", " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Editor ed;
    console_init(ed.console);
    // Twelve deletes at the first column empty the whole field, so nothing of 12.MVN is left
    // behind a shorter name.
    std::vector<int> clear(12, key_delete);
    // Three Enters lead to Stored As, the fourth line. Of the five at the end the first leaves it
    // and the last ends the form on line eight.
    script_keys(ed,
                std::vector{13, 13, 13} + clear + typed(c.typed) + std::vector{13, 13, 13, 13, 13});
    FileRecord record = sample_file();
    edit_file_record(ed, record);
    FileRecord expected = sample_file();
    if (!c.stored.empty()) expected.stored_as = pad_to(c.stored, 12);
    EXPECT_EQ(encode_file_record(record), encode_file_record(expected));
    EXPECT_EQ(screen_shows(ed, refusal), c.stored.empty());
  }
}

}  // namespace
}  // namespace mv
