// The file-record browser's parts.
#include "editor/file_editor.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "records/layout.h"
#include "records/stored_name.h"
#include "records/values.h"

namespace mv {

namespace {

// Supplies the record browser with what it needs for file records: a field table, an edit form,
// the text to show, a blank record and the effect of the state keys. These parts meet in one
// BrowsedFile table, which browse_file_records and edit_file_record hand to the generic
// browse_records and edit_record. The parts work on a record's encoded bytes, and a FileRecord is
// made only to show a record, to build a blank one or to serve edit_file_record. Field positions
// come from file_layout, so nothing here holds an offset of its own.
template <typename Member>
consteval Field file_field(Member FileRecord::*member) {
  return layout_field(file_layout, member);
}

constexpr auto file_fields = layout_fields(file_layout);

// A stored name, or blank for a record that names no stored file (as a new
// record starts): any other text would send the door and MVEvent outside
// the storage directory.
bool acceptable_stored_as(std::string_view stored) {
  return is_stored_name(stored) || stored.find_first_not_of(' ') == std::string_view::npos;
}

// The pair (downloaded, informed) has no line here, so storing the form leaves it alone; it
// changes through file_state_key.
constexpr FormLine file_form[] = {
    {"From:", file_field(&FileRecord::from_name), FormStore::proper_case},
    {"To:", file_field(&FileRecord::to_name), FormStore::proper_case},
    {"File Name:", file_field(&FileRecord::file_name), FormStore::upper_case},
    {"Stored As:", file_field(&FileRecord::stored_as), FormStore::upper_case, acceptable_stored_as,
     "Stored As Must Be 1.MVN To 30000.MVN Or Blank - Not Changed!"},
    {"File Size:", file_field(&FileRecord::file_size), FormStore::number},
    {"Date Uploaded:", file_field(&FileRecord::date_uploaded), FormStore::as_typed},
    {"File Description:", file_field(&FileRecord::description_line1), FormStore::proper_case},
    {"                :", file_field(&FileRecord::description_line2), FormStore::proper_case},
};

std::string file_lines(const uint8_t* bytes) {
  const FileRecord r = decode_file_record(bytes);
  std::string out = browser_line("From: ", r.from_name);
  out += browser_line("To: ", r.to_name);
  out += browser_line("File Name: ", r.file_name);
  out += browser_line("Stored As: ", r.stored_as);
  out += browser_line("File Size:", browser_number(r.file_size));
  out += browser_line("Date Uploaded:", r.date_uploaded);
  out += browser_line("File Description: ", r.description_line1);
  out += browser_line("                : ", r.description_line2);
  const FileState state = file_state(r);
  // Any value but 0 shows as finished, as the door's logon notice reads it.
  if (state.downloaded != 0) {
    out += "Already Downloaded!\r\n";
    // Shown only for a finished record: after N the informed value is still stored, but no line
    // tells it.
    out +=
        state.informed == Informed::told ? "Uploader Informed!\r\n" : "Uploader Not Informed!\r\n";
  } else {
    out += "Not Downloaded Yet!\r\n";
  }
  return out;
}

// Every text blank, the size 0, today's date, the reserved bytes zero.
void file_blank(uint8_t* record) {
  FileRecord r;
  r.date_uploaded = clock_date();
  const FileBytes b = encode_file_record(r);
  std::copy(b.begin(), b.end(), record);
}

void file_state_key(char key, uint8_t* record) {
  FileState state = file_record_state(record);
  switch (key) {
    case 'D':
      state = FileState::finished(Informed::told);
      break;
    case 'N':
      state.downloaded = 0;
      break;
    case 'I':
      state.informed = Informed::told;
      break;
    case 'F':
      state.informed = Informed::nothing;
      break;
  }
  set_file_record_state(record, state);
}

}  // namespace

const BrowsedFile file_records_browser = {
    .file_name = files_file_name,
    .record_size = file_record_size,
    .fields = file_fields,
    .form = file_form,
    .saved = nullptr,
    .blank = file_blank,
    .lines = file_lines,
    .menu =
        "<D>elete This Record, <E>dit This Record, <N>ot Downloaded\r\n"
        "<I>nformed, <F> Not Informed\r\n",
    .keys = "+-ADEFINQ",
    .state_key = file_state_key,
    .search = nullptr,
};

void edit_file_record(Editor& ed, FileRecord& record) {
  // The editing is done on a local encoded copy, so an exception such as EditorQuit leaves the
  // caller's record as it was.
  FileBytes b = encode_file_record(record);
  edit_record(ed, file_records_browser, b.data());
  record = decode_file_record(b.data());
}

void browse_file_records(Editor& ed) {
  browse_records(ed, file_records_browser);
}

}  // namespace mv
