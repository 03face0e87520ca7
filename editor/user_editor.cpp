// The editor's menu and the browser of "MVUsers.Dat": browse with
// wrap-around, add, edit, delete, undelete and search.
//
// The file stays open for one browser visit. Every change is written under
// the file's exclusive lock: single keys re-read the record under the lock
// and change only their flag, and an edit is merged field by field onto the
// record as it stands then, so a door's counter update made while the sysop
// was typing is kept.
#include <string>

#include "data/data_files.h"
#include "editor/editor.h"
#include "records/values.h"

namespace mv {

namespace {

constexpr FieldSpan user_fields[] = {{0, 30}, {30, 2}, {32, 2}, {34, 4},  {38, 2},
                                     {40, 4}, {44, 2}, {46, 4}, {50, 12}, {62, 2}};

void show_user_record(Editor& ed, const UserRecord& r, int32_t current, int32_t count) {
  std::string out =
      "\r\n\r\nRecord: [" + browser_number(current) + "of" + browser_number(count) + "]\r\n";
  out += browser_line("User Name: ", r.user_name);
  out += browser_line("Expert Mode: ", r.expert_mode != 0 ? "TRUE" : "FALSE");
  out += browser_line("Files Uploaded: ", browser_number(r.files_uploaded));
  out += browser_line("Bytes Uploaded: ", browser_number(r.bytes_uploaded));
  out += browser_line("Active Files:", browser_number(r.active_files));
  out += browser_line("Active Bytes:", browser_number(r.active_bytes));
  out += browser_line("Files Downloaded: ", browser_number(r.files_downloaded));
  out += browser_line("Bytes Downloaded: ", browser_number(r.bytes_downloaded));
  out += r.deleted != 0 ? "Deleted User!\r\n" : "Active User!\r\n";
  out += "\r\n<+> Next Record, <-> Last Record, <Q>uit, <A>dd A Record\r\n";
  out += "<D>elete This Record, <E>dit This Record, <U>ndelete, <S>earch\r\n";
  editor_print(ed, out);
}

void report_write(Editor& ed, bool ok) {
  if (!ok) editor_print(ed, "MVUsers.Dat Write Error!\r\n");
}

// Sets `deleted` on record n as it stands in the file now.
void set_deleted(Editor& ed, RecordFile& file, int32_t n, int16_t deleted, UserRecord& buffer) {
  RecordLock lock(file, LockMode::exclusive);
  auto fresh = read_user_record(file, n);
  if (!fresh) return;
  buffer = *fresh;
  buffer.deleted = deleted;
  report_write(ed, write_user_record(file, n, buffer));
}

}  // namespace

char editor_menu(Editor& ed) {
  editor_print(ed,
               "\r\n<<<<<<<<<<<< MVEdit v1.0 Menu >>>>>>>>>>>>\r\n\r\n"
               "      <1>................User Records\r\n"
               "      <2>................File Records\r\n"
               "      <Q>.................Quit To DOS\r\n\r\n"
               "   Choice: ");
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
  static constexpr std::string_view labels[8] = {
      "User Name:",    "Expert Mode:",  "Files Uploaded:",   "Bytes Uploaded:",
      "Active Files:", "Active Bytes:", "Files Downloaded:", "Bytes Downloaded:"};
  const std::string start[8] = {
      pad_to(record.user_name, 30),
      record.expert_mode != 0 ? "TRUE " : "FALSE",
      form_number(record.files_uploaded, 4),
      form_number(record.bytes_uploaded, 8),
      form_number(record.active_files, 4),
      form_number(record.active_bytes, 8),
      form_number(record.files_downloaded, 4),
      form_number(record.bytes_downloaded, 8),
  };
  std::string texts[8];
  for (int i = 0; i < 8; ++i) texts[i] = start[i];
  run_form(ed, labels, texts, 8);

  // A line the sysop left as it was keeps the field's bytes (a hand-written
  // name case, an expert value other than -1 or 0).
  auto changed = [&](int i) { return texts[i] != start[i]; };
  if (changed(0)) record.user_name = proper_cased(texts[0]);
  if (changed(1)) record.expert_mode = to_upper(trim(texts[1])) == "TRUE" ? -1 : 0;
  if (changed(2)) record.files_uploaded = to_int16(text_value(texts[2]));
  if (changed(3)) record.bytes_uploaded = to_int32(text_value(texts[3]));
  if (changed(4)) record.active_files = to_int16(text_value(texts[4]));
  if (changed(5)) record.active_bytes = to_int32(text_value(texts[5]));
  if (changed(6)) record.files_downloaded = to_int16(text_value(texts[6]));
  if (changed(7)) record.bytes_downloaded = to_int32(text_value(texts[7]));
  record.deleted = 0;
}

int32_t search_user_record(Editor& ed, int32_t current, RecordFile& file) {
  editor_print(ed, "\r\nEnter Name To Search For: ");
  std::string name(30, ' ');
  input_search_name(ed, name, search_attr);
  proper_case(name);
  {
    RecordLock lock(file, LockMode::shared);
    const int32_t count = record_count(file);
    for (int32_t n = 1; n <= count; ++n) {
      auto r = read_user_record(file, n);
      if (r && r->user_name == name) return n;
    }
  }
  editor_print(ed, "\r\nCan't find: " + name + "\r\n");
  return current;
}

void browse_user_records(Editor& ed) {
  RecordFile file;
  if (!record_open(file, editor_path(ed, users_file_name), user_record_size)) {
    editor_print(ed, "MVUsers.Dat Can't Be Opened!\r\n");
    return;
  }
  {
    RecordLock lock(file, LockMode::exclusive);
    if (record_count(file) == 0) {
      editor_print(ed, "MVUsers.Dat File Not Found! - Creating. . .\r\n");
      report_write(ed, write_user_record(file, 1, new_user_record("")));
    }
  }
  UserRecord record;
  int32_t current = 1;
  for (bool browsing = true; browsing;) {
    int32_t count = 0;
    {
      // The count is taken afresh so records that doors appended show up.
      RecordLock lock(file, LockMode::shared);
      count = record_count(file);
      if (auto r = read_user_record(file, current)) record = *r;
    }
    show_user_record(ed, record, current, count);
    switch (browser_key(ed, "+-ADEUSQ")) {
      case '+':
        ++current;
        break;
      case '-':
        --current;
        break;
      case 'A': {
        editor_print(ed, "Adding Empty Record. . .\r\n");
        UserRecord added;  // name blank, counters 0, reserved bytes zero
        edit_user_record(ed, added);
        RecordLock lock(file, LockMode::exclusive);
        // Counted under the lock, so a record a door appended meanwhile stays.
        const int32_t n = record_count(file) + 1;
        report_write(ed, write_user_record(file, n, added));
        current = n;
        break;
      }
      case 'D':
        set_deleted(ed, file, current, -1, record);
        break;
      case 'U':
        set_deleted(ed, file, current, 0, record);
        break;
      case 'E': {
        const UserRecord before = record;
        edit_user_record(ed, record);
        RecordLock lock(file, LockMode::exclusive);
        auto fresh = read_user_record(file, current);
        if (!fresh) break;
        UserBytes b = encode_user_record(before), a = encode_user_record(record);
        UserBytes f = encode_user_record(*fresh);
        merge_fields(b.data(), a.data(), f.data(), user_fields, 10);
        record = decode_user_record(f.data());
        record.deleted = 0;
        report_write(ed, write_user_record(file, current, record));
        break;
      }
      case 'S':
        current = search_user_record(ed, current, file);
        break;
      case 'Q':
        browsing = false;
        break;
    }
    count = record_count(file);
    current = wrap_record_number(current, count);
  }
  record_close(file);
}

}  // namespace mv
