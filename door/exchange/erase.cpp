// The Erase command: the caller refuses files waiting for him, one question
// per file, No by default. An erased record is finished with informed 2 so
// that its sender is told at his next logon; the stored file stays for the
// maintenance event to delete.
//
// The answer may take minutes, so no lock is held while the question waits:
// the record is read afresh under the exclusive lock once the caller has said
// Yes, and changed only when it is still waiting (the same caller on another
// line may have taken it meanwhile).
#include "data/data_files.h"
#include "door/exchange/erase.h"

#include "door/exchange/download.h"
#include "door/exchange/walk.h"
#include "door/session/end.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "records/values.h"

namespace mv {

namespace {

// Any key but the space bar ends the wait; true for Y or y.
bool ask_delete(Session& session) {
  for (;;) {
    int key = get_key(session);
    if (key == 0 || key == ' ') continue;
    return key == 'Y' || key == 'y';
  }
}

// Finishes record n as erased when it is still waiting; false when another
// line finished it first.
bool finish_as_erased(RecordFile& file, int32_t n, FileRecord& record) {
  RecordLock lock(file, LockMode::exclusive);
  auto fresh = read_file_record(file, n);
  if (!fresh || fresh->downloaded == -1) return false;
  record = *fresh;
  record.informed = 2;
  record.downloaded = -1;
  (void)write_file_record(file, n, record);  // UNCHECKED
  return true;
}

}  // namespace

void erase_files(Session& session) {
  set_colour(session, 15, 0);
  print_text(session, "", true);
  print_text(session, "<<<<<<<<<<<<<<< Erase Files >>>>>>>>>>>>>>>", true);

  RecordFile file;
  (void)record_open(file, files_file_name, file_record_size);  // UNCHECKED
  bool found = false;
  const std::string& me = session.user_record.user_name;
  walk_file_records(file, file_records_count(file), [&](int32_t n, const uint8_t* bytes) {
    FileRecord record = decode_file_record(bytes);
    // Exact letter case here, unlike the Download command.
    if (record.downloaded == -1 || record.to_name != me) return true;
    {
      // Its block may have been read before an earlier question: ask about
      // the record as it stands now.
      RecordLock lock(file, LockMode::shared);
      if (auto fresh = read_file_record(file, n)) record = *fresh;
    }
    if (record.downloaded == -1) return true;
    found = true;
    set_colour(session, 10, 0);
    print_text(session, trim_right(record.from_name), false);
    set_colour(session, 11, 0);
    print_text(session, " sent you ", false);
    set_colour(session, 14, 0);
    print_text(session, record.file_name, false);
    set_colour(session, 11, 0);
    print_text(session, "  Delete? [y/N]: ", false);
    bool yes = ask_delete(session);
    set_colour(session, 13, 0);
    if (!yes) {
      print_text(session, "No", true);
      return true;
    }
    print_text(session, "Yes", true);
    if (finish_as_erased(file, n, record)) {
      append_caller_log(session, "Erased File -", false);
      append_caller_log(session, trim_right(record.file_name), true);
      release_uploader_counts(record);
    }
    return true;
  });
  record_close(file);

  if (!found) {
    set_colour(session, 12, 0);
    print_text(session, "There are no files waiting for you to download!", true);
  }
}

}  // namespace mv
