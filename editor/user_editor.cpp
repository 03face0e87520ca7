// The editor's menu and the user-record browser's parts.
#include "editor/user_editor.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "data/journal.h"
#include "platform/files.h"
#include "records/layout.h"
#include "records/values.h"

namespace mv {

namespace {

// Runs the editor's main menu and supplies the record browser with what it needs for user records.
// The form, the display and the state keys meet in one BrowsedFile table, as for file records, but
// this one also has a search and a step run on saving. The deleted field ties several parts
// together: D sets it, U and saving the form clear it, and the display reads it. A search asks for
// a name, walks the data file under a shared lock and gives the browser a record number to go to.
template <typename Member>
consteval Field user_field(Member UserRecord::*member) {
  return layout_field(user_layout, member);
}

// Named once because user_saved and user_state_key both write it straight into the encoded bytes;
// the form has no line for it.
constexpr Field deleted_field = user_field(&UserRecord::deleted);
constexpr Field name_field = user_field(&UserRecord::user_name);
constexpr auto user_fields = layout_fields(user_layout);
constexpr int32_t search_block = 256;  // records read per call while searching

constexpr FormLine user_form[] = {
    {"User Name:", name_field, FormStore::proper_case},
    {"Expert Mode:", user_field(&UserRecord::expert_mode), FormStore::true_false},
    {"Files Uploaded:", user_field(&UserRecord::files_uploaded), FormStore::number},
    {"Bytes Uploaded:", user_field(&UserRecord::bytes_uploaded), FormStore::number},
    {"Active Files:", user_field(&UserRecord::active_files), FormStore::number},
    {"Active Bytes:", user_field(&UserRecord::active_bytes), FormStore::number},
    {"Files Downloaded:", user_field(&UserRecord::files_downloaded), FormStore::number},
    {"Bytes Downloaded:", user_field(&UserRecord::bytes_downloaded), FormStore::number},
};

std::string user_lines(const uint8_t* bytes) {
  const UserRecord r = decode_user_record(bytes);
  std::string out = browser_line("User Name: ", r.user_name);
  // Any value but 0 shows as TRUE, so a stored 1 looks the same as the usual -1.
  out += browser_line("Expert Mode: ", r.expert_mode != 0 ? "TRUE" : "FALSE");
  out += browser_line("Files Uploaded: ", browser_number(r.files_uploaded));
  out += browser_line("Bytes Uploaded: ", browser_number(r.bytes_uploaded));
  out += browser_line("Active Files:", browser_number(r.active_files));
  out += browser_line("Active Bytes:", browser_number(r.active_bytes));
  out += browser_line("Files Downloaded: ", browser_number(r.files_downloaded));
  out += browser_line("Bytes Downloaded: ", browser_number(r.bytes_downloaded));
  out += r.deleted != 0 ? "Deleted User!\r\n" : "Active User!\r\n";
  return out;
}

// Saving the form always brings a deleted record back.
void user_saved(uint8_t* record) {
  set_field_number(record, deleted_field, 0);
}

// Name blank, counters 0, reserved bytes zero.
void user_blank(uint8_t* record) {
  const UserBytes b = encode_user_record(UserRecord{});
  std::copy(b.begin(), b.end(), record);
}

void user_state_key(char key, uint8_t* record) {
  // The stored value is -1 for D, the one value for which MVEvent's compaction drops a user
  // record, and 0 for any other key.
  set_field_number(record, deleted_field, key == 'D' ? -1 : 0);
}

// The number of the first record whose name is exactly name, 0 when none;
// read a block at a time under the caller's lock.
Result<int32_t> first_named(RecordFile& file, std::string_view name) {
  // Records are numbered from 1, which leaves 0 free to mean that no record matched.
  int32_t found = 0;
  Result<> walked = record_walk(file, 1, record_count(file), search_block, false,
                                [&](int32_t n, const uint8_t* bytes) {
                                  // Returning true goes on to the next record and false ends the
                                  // walk, so the lowest matching number wins when a name occurs
                                  // twice.
                                  if (user_record_name(bytes) != name) return true;
                                  found = n;
                                  return false;
                                });
  // A failed walk is returned as an error, not as 0, so the caller can tell an unreadable file
  // from a name that is not there.
  if (!walked) return walked.error();
  return found;
}

}  // namespace

const BrowsedFile user_records_browser = {
    .file_name = users_file_name,
    .record_size = user_record_size,
    .fields = user_fields,
    .form = user_form,
    .saved = user_saved,
    .blank = user_blank,
    .lines = user_lines,
    .menu = "<D>elete This Record, <E>dit This Record, <U>ndelete, <S>earch\r\n",
    .keys = "+-ADEUSQ",
    .state_key = user_state_key,
    .search = search_user_record,
};

char editor_menu(Editor& ed) {
  editor_print(ed,
               "\r\n<<<<<<<<<<<< MVEdit v1.0 Menu >>>>>>>>>>>>\r\n\r\n"
               "      <1>................User Records\r\n"
               "      <2>................File Records\r\n"
               "      <Q>.................Quit To DOS\r\n\r\n"
               "   Choice: ");
  // 0 stands for no choice yet: other keys are passed over without an echo. Q, q and Esc all
  // become 'Q', so the caller has one value for quitting.
  char choice = 0;
  while (choice == 0) {
    int key = editor_key(ed);
    if (key == '1' || key == '2')
      choice = static_cast<char>(key);
    else if (key == 'Q' || key == 'q' || key == key_esc)
      choice = 'Q';
  }
  editor_print(ed, std::string(1, choice) + "\r\n");
  return choice;
}

void edit_user_record(Editor& ed, UserRecord& record) {
  UserBytes b = encode_user_record(record);
  edit_record(ed, user_records_browser, b.data());
  record = decode_user_record(b.data());
}

int32_t search_user_record(Editor& ed, int32_t current, RecordFile& file) {
  editor_print(ed, "\r\nEnter Name To Search For: ");
  // The text starts as blanks at the full width of the name field, because input_search_name only
  // overwrites and first_named compares the whole text.
  std::string name(static_cast<size_t>(name_field.width), ' ');
  input_search_name(ed, name, search_attr);
  // The form stores names in proper case too, and the comparison is exact, so without this step a
  // name typed in small letters would miss its record.
  proper_case(name);
  Result<int32_t> found = 0;
  {
    // The lock is taken after the name has been typed and ends with this block, so it is not held
    // while the sysop types or while the result is reported.
    DataFileLock lock(file, LockMode::shared, ed.directory, users_file_name);
    if (!lock.held()) {
      report_data_error(ed, lock.error());
      return current;
    }
    found = first_named(file, name);
  }
  if (!found) {
    report_data_error(ed, renamed(found.error(), users_file_name));
    return current;
  }
  // Reached only when the walk succeeded, so 0 here truly means not found. In that case, as after
  // a failure, current is returned and the browser stays on its record.
  if (*found != 0) return *found;
  editor_print(ed, "\r\nCan't find: " + name + "\r\n");
  return current;
}

void browse_user_records(Editor& ed) {
  browse_records(ed, user_records_browser);
}

}  // namespace mv
