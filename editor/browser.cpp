// The browser's visit of one data file, its keys, and the screen conventions
// both record kinds share.
#include "editor/browser.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "data/journal.h"
#include "records/values.h"

namespace mv {

namespace {

using Bytes = std::vector<uint8_t>;

// A failure of the file under its own name, wherever it lies on the host.
void report(Editor& ed, const BrowsedFile& b, const DataError& error) {
  report_data_error(ed, renamed(error, b.file_name));
}

void show(Editor& ed, const BrowsedFile& b, const Bytes& record, int32_t current, int32_t count) {
  std::string out =
      "\r\n\r\nRecord: [" + browser_number(current) + "of" + browser_number(count) + "]\r\n";
  out += b.lines(record.data());
  out += "\r\n<+> Next Record, <-> Last Record, <Q>uit, <A>dd A Record\r\n";
  out += b.menu;
  editor_print(ed, out);
}

// Writes the first record of an empty file; false when there is nothing to
// browse.
bool create_first_record(Editor& ed, const BrowsedFile& b, RecordFile& file) {
  DataFileLock lock(file, LockMode::exclusive, ed.directory, b.file_name);
  if (!lock.held()) {
    report_data_error(ed, lock.error());
    return false;
  }
  if (record_count(file) != 0) return true;
  editor_print(ed, std::string(b.file_name) + " File Not Found! - Creating. . .\r\n");
  Bytes first(static_cast<size_t>(b.record_size));
  b.blank(first.data());
  for (const Field& f : b.fields)
    if (f.kind == FieldKind::reserved)
      std::memset(first.data() + f.offset, ' ', static_cast<size_t>(f.width));
  if (Result<> written = record_write(file, 1, first.data()); !written) {
    report(ed, b, written.error());
    return false;
  }
  return true;
}

// Appends a record filled in by the form; the number to show next.
int32_t add_record(Editor& ed, const BrowsedFile& b, RecordFile& file, int32_t current) {
  editor_print(ed, "Adding Empty Record. . .\r\n");
  Bytes added(static_cast<size_t>(b.record_size));
  b.blank(added.data());
  edit_record(ed, b, added.data());
  DataFileLock lock(file, LockMode::exclusive, ed.directory, b.file_name);
  if (!lock.held()) {
    report_data_error(ed, lock.error());
    return current;
  }
  // Counted under the lock, so records a door appended meanwhile stay.
  const int32_t n = record_count(file) + 1;
  if (Result<> written = record_write(file, n, added.data()); !written) {
    report(ed, b, written.error());
    return current;
  }
  return n;
}

// Record n as it stands in the file, changed by `change` and written back.
template <typename Change>
void change_in_file(Editor& ed, const BrowsedFile& b, RecordFile& file, int32_t n,
                    Change&& change) {
  DataFileLock lock(file, LockMode::exclusive, ed.directory, b.file_name);
  if (!lock.held()) {
    report_data_error(ed, lock.error());
    return;
  }
  Bytes fresh(static_cast<size_t>(b.record_size));
  if (Result<> read = record_read(file, n, fresh.data()); !read) {
    report(ed, b, read.error());
    return;
  }
  change(fresh.data());
  if (Result<> written = record_write(file, n, fresh.data()); !written)
    report(ed, b, written.error());
}

}  // namespace

void edit_record(Editor& ed, const BrowsedFile& b, uint8_t* record) {
  edit_form(ed, b.form, record);
  if (b.saved) b.saved(record);
}

void browse_records(Editor& ed, const BrowsedFile& b) {
  RecordFile file;
  if (Result<> opened = record_open(file, editor_path(ed, b.file_name), b.record_size); !opened) {
    report(ed, b, opened.error());
    return;
  }
  browse_open_file(ed, b, file);
}

void browse_open_file(Editor& ed, const BrowsedFile& b, RecordFile& file) {
  if (!create_first_record(ed, b, file)) return;
  Bytes record(static_cast<size_t>(b.record_size));
  int32_t current = 1;
  for (bool browsing = true; browsing;) {
    int32_t count = 0;
    {
      // The count is taken afresh so records that doors appended show up.
      DataFileLock lock(file, LockMode::shared, ed.directory, b.file_name);
      if (!lock.held()) {
        report_data_error(ed, lock.error());
        return;
      }
      // Wrapped here, against the count of this lock: a count from before
      // it may be stale (on a shared board, a cached length).
      count = record_count(file);
      current = wrap_record_number(current, count);
      if (Result<> read = record_read(file, current, record.data()); !read) {
        report(ed, b, read.error());
        return;
      }
    }
    show(ed, b, record, current, count);
    const char key = browser_key(ed, b.keys);
    switch (key) {
      case '+':
        ++current;
        break;
      case '-':
        --current;
        break;
      case 'A':
        current = add_record(ed, b, file, current);
        break;
      case 'E': {
        const Bytes before = record;
        edit_record(ed, b, record.data());
        change_in_file(ed, b, file, current, [&](uint8_t* fresh) {
          merge_fields(before.data(), record.data(), fresh, b.fields);
          if (b.saved) b.saved(fresh);
        });
        break;
      }
      case 'S':
        if (b.search) current = b.search(ed, current, file);
        break;
      case 'Q':
        browsing = false;
        break;
      default:
        change_in_file(ed, b, file, current, [&](uint8_t* fresh) { b.state_key(key, fresh); });
    }
  }
}

std::string browser_line(std::string_view label, std::string_view value) {
  return pad_to(label, 28) + std::string(value) + "\r\n";
}

std::string browser_number(int64_t value) {
  return number_with_blank(value) + " ";
}

char browser_key(Editor& ed, std::string_view wanted) {
  for (;;) {
    int key = editor_key(ed);
    if (key == key_esc) return 'Q';
    if (key >= 'a' && key <= 'z') key = key - 'a' + 'A';
    if (key > 0 && key < 128 && wanted.find(static_cast<char>(key)) != std::string_view::npos) {
      return static_cast<char>(key);
    }
  }
}

void merge_fields(const uint8_t* before, const uint8_t* after, uint8_t* fresh,
                  std::span<const Field> fields) {
  for (const Field& f : fields) {
    const auto off = static_cast<size_t>(f.offset);
    const auto width = static_cast<size_t>(f.width);
    if (std::memcmp(before + off, after + off, width) != 0)
      std::memcpy(fresh + off, after + off, width);
  }
}

}  // namespace mv
