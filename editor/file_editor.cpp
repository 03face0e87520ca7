// The browser of "MVFiles.Dat": browse with wrap-around, add, edit and the
// state keys D, N, I, F, which change only (downloaded, informed).
//
// As in the user browser, every change is written under the file's exclusive
// lock onto the record as it stands in the file at that moment.
#include <string>

#include "data/data_files.h"
#include "editor/editor.h"
#include "platform/clock.h"
#include "records/values.h"

namespace mv {

namespace {

constexpr FieldSpan file_fields[] = {{0, 30},  {30, 30},  {60, 12},  {72, 12}, {84, 4}, {88, 10},
                                     {98, 40}, {138, 40}, {178, 74}, {252, 2}, {254, 2}};

void show_file_record(Editor& ed, const FileRecord& r, int32_t current, int32_t count) {
  std::string out =
      "\r\n\r\nRecord: [" + browser_number(current) + "of" + browser_number(count) + "]\r\n";
  out += browser_line("From: ", r.from_name);
  out += browser_line("To: ", r.to_name);
  out += browser_line("File Name: ", r.file_name);
  out += browser_line("Stored As: ", r.stored_as);
  out += browser_line("File Size:", browser_number(r.file_size));
  out += browser_line("Date Uploaded:", r.date_uploaded);
  out += browser_line("File Description: ", r.description_line1);
  out += browser_line("                : ", r.description_line2);
  if (r.downloaded != 0) {
    out += "Already Downloaded!\r\n";
    out += r.informed == -1 ? "Uploader Informed!\r\n" : "Uploader Not Informed!\r\n";
  } else {
    out += "Not Downloaded Yet!\r\n";
  }
  out += "\r\n<+> Next Record, <-> Last Record, <Q>uit, <A>dd A Record\r\n";
  out += "<D>elete This Record, <E>dit This Record, <N>ot Downloaded\r\n";
  out += "<I>nformed, <F> Not Informed\r\n";
  editor_print(ed, out);
}

void report_write(Editor& ed, bool ok) {
  if (!ok) editor_print(ed, "MVFiles.Dat Write Error!\r\n");
}

// A record with every text blank, the size 0 and today's date.
FileRecord empty_file_record() {
  FileRecord r;
  r.date_uploaded = pad_to(clock_date(), 10);
  return r;
}

// Applies one state key to record n as it stands in the file now.
void set_state(Editor& ed, RecordFile& file, int32_t n, char key, FileRecord& buffer) {
  RecordLock lock(file, LockMode::exclusive);
  auto fresh = read_file_record(file, n);
  if (!fresh) return;
  buffer = *fresh;
  switch (key) {
    case 'D':
      buffer.downloaded = -1;
      buffer.informed = -1;
      break;
    case 'N':
      buffer.downloaded = 0;
      break;
    case 'I':
      buffer.informed = -1;
      break;
    case 'F':
      buffer.informed = 0;
      break;
  }
  report_write(ed, write_file_record(file, n, buffer));
}

}  // namespace

void edit_file_record(Editor& ed, FileRecord& record) {
  static constexpr std::string_view labels[8] = {"From:",
                                                 "To:",
                                                 "File Name:",
                                                 "Stored As:",
                                                 "File Size:",
                                                 "Date Uploaded:",
                                                 "File Description:",
                                                 "                :"};
  const std::string start[8] = {
      pad_to(record.from_name, 30),         pad_to(record.to_name, 30),
      pad_to(record.file_name, 12),         pad_to(record.stored_as, 12),
      form_number(record.file_size, 8),     pad_to(record.date_uploaded, 10),
      pad_to(record.description_line1, 40), pad_to(record.description_line2, 40),
  };
  std::string texts[8];
  for (int i = 0; i < 8; ++i) texts[i] = start[i];
  run_form(ed, labels, texts, 8);

  // A line the sysop left as it was keeps the field's bytes.
  auto changed = [&](int i) { return texts[i] != start[i]; };
  if (changed(0)) record.from_name = proper_cased(texts[0]);
  if (changed(1)) record.to_name = proper_cased(texts[1]);
  if (changed(2)) record.file_name = to_upper(texts[2]);
  if (changed(3)) record.stored_as = to_upper(texts[3]);
  if (changed(4)) record.file_size = to_int32(text_value(texts[4]));
  if (changed(5)) record.date_uploaded = texts[5];
  if (changed(6)) record.description_line1 = proper_cased(texts[6]);
  if (changed(7)) record.description_line2 = proper_cased(texts[7]);
}

void browse_file_records(Editor& ed) {
  RecordFile file;
  if (!record_open(file, editor_path(ed, files_file_name), file_record_size)) {
    editor_print(ed, "MVFiles.Dat Can't Be Opened!\r\n");
    return;
  }
  {
    RecordLock lock(file, LockMode::exclusive);
    if (record_count(file) == 0) {
      editor_print(ed, "MVFiles.Dat File Not Found! - Creating. . .\r\n");
      FileRecord first = empty_file_record();
      first.reserved.fill(' ');
      report_write(ed, write_file_record(file, 1, first));
    }
  }
  FileRecord record;
  int32_t current = 1;
  for (bool browsing = true; browsing;) {
    int32_t count = 0;
    {
      // The count is taken afresh so records that doors appended show up.
      RecordLock lock(file, LockMode::shared);
      count = record_count(file);
      if (auto r = read_file_record(file, current)) record = *r;
    }
    show_file_record(ed, record, current, count);
    const char key = browser_key(ed, "+-ADEFINQ");
    switch (key) {
      case '+':
        ++current;
        break;
      case '-':
        --current;
        break;
      case 'A': {
        editor_print(ed, "Adding Empty Record. . .\r\n");
        FileRecord added = empty_file_record();  // reserved bytes zero
        edit_file_record(ed, added);
        RecordLock lock(file, LockMode::exclusive);
        // Counted under the lock, so records a door appended meanwhile stay.
        const int32_t n = record_count(file) + 1;
        report_write(ed, write_file_record(file, n, added));
        current = n;
        break;
      }
      case 'D':
      case 'N':
      case 'I':
      case 'F':
        set_state(ed, file, current, key, record);
        break;
      case 'E': {
        const FileRecord before = record;
        edit_file_record(ed, record);
        RecordLock lock(file, LockMode::exclusive);
        auto fresh = read_file_record(file, current);
        if (!fresh) break;
        FileBytes b = encode_file_record(before), a = encode_file_record(record);
        FileBytes f = encode_file_record(*fresh);
        merge_fields(b.data(), a.data(), f.data(), file_fields, 11);
        record = decode_file_record(f.data());
        report_write(ed, write_file_record(file, current, record));
        break;
      }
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
