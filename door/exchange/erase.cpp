// The Erase command: the caller refuses waiting files one by one; a refused
// record is finished with informed 2 and the sender's counters go down. The
// stored file stays for the maintenance event.
#include "door/exchange/erase.h"

#include "door/exchange/download.h"
#include "door/exchange/store.h"
#include "door/session/end.h"
#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "records/values.h"

namespace mv {

namespace {

// Exact, case-sensitive match: this command does not see a name that differs
// in letter case, though the Download command does.
bool waiting_for(const FileRecord& record, const Session& session) {
  return record.downloaded != -1 && record.to_name == session.user_record.user_name;
}

}  // namespace

void erase_files(Session& session) {
  set_colour(session, 15, 0);
  print_text(session, "", true);
  print_text(session, "<<<<<<<<<<<<<<< Erase Files >>>>>>>>>>>>>>>", true);

  RecordFile files;
  record_open(files, files_file_name, file_record_size);
  const int32_t count = record_count(files);
  bool found = false;
  for (int32_t n = 1; n <= count; ++n) {
    std::optional<FileRecord> read = read_file_record_locked(files, n);
    if (!read || !waiting_for(*read, session)) continue;
    FileRecord record = *read;
    found = true;
    set_colour(session, 10, 0);
    print_text(session, trim_right(record.from_name), false);
    set_colour(session, 11, 0);
    print_text(session, " sent you ", false);
    set_colour(session, 14, 0);
    print_text(session, record.file_name, false);
    set_colour(session, 11, 0);
    print_text(session, "  Delete? [y/N]: ", false);
    // The space bar (and no key) folds to 0 and is ignored; any other key answers.
    int key;
    do {
      key = get_key(session);
    } while ((key & 223) == 0);
    set_colour(session, 13, 0);
    if ((key & 223) != 'Y') {
      print_text(session, "No", true);
      continue;
    }
    print_text(session, "Yes", true);
    bool erased = update_file_record(
        files, n, [&](const FileRecord& fresh) { return waiting_for(fresh, session); },
        [&](FileRecord& fresh) {
          fresh.informed = 2;
          fresh.downloaded = -1;
          record = fresh;
        });
    if (!erased) continue;  // another line finished it meanwhile
    append_caller_log(session, "Erased File -", false);
    append_caller_log(session, trim_right(record.file_name), true);
    release_uploader_counts(record);
    refresh_caller_record(session);
  }
  record_close(files);

  if (!found) {
    set_colour(session, 12, 0);
    print_text(session, "There are no files waiting for you to download!", true);
  }
}

}  // namespace mv
