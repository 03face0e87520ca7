// MVEvent's output; see common.h.
#include "event/common.h"

#include <cstdio>
#include <string>

#include "data/journal.h"
#include "platform/board_log.h"
#include "records/file_record.h"
#include "records/user_record.h"

namespace mv {

// Writes MVEvent's messages and opens its data files under lock. The functions that report a
// DataError choose the wording and pass it down to the show_failure that takes two texts, which
// prints one for the user and logs the other. open_locked reports its own failures this way, so a
// caller only has to stop when it returns false.
void event_show(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputs("\r\n", stdout);
  std::fflush(stdout);
}

std::string summary_line(const EventTally& t) {
  auto n = [](int32_t count) { return std::to_string(count); };
  return "Done! - " + n(t.expired) + " Expired, " + n(t.stored_deleted) +
         " Stored Files Deleted, " + files_file_name + " " + n(t.files_dropped) + " Dropped " +
         n(t.files_kept) + " Kept, " + users_file_name + " " + n(t.users_dropped) + " Dropped " +
         n(t.users_kept) + " Kept";
}

void show_failure(std::string_view text, std::string_view logged) {
  event_show("Error! - " + std::string(text));
  BoardLog log{.program = "MVEvent"};
  log_line(log, logged);
}

void show_failure(std::string_view text, const DataError& error) {
  show_failure(text, failure_text(error));
}

void show_cannot_access(const DataError& error) {
  show_failure("Can't Access " + error.file + "!", error);
}

void show_data_error(const DataError& error) {
  // Only a failed write is told as a rewrite error; a failure at any other step, such as the lock,
  // is told as no access.
  if (error.step == DataError::Step::write)
    show_failure("Can't Rewrite " + error.file + "!", error);
  else
    show_cannot_access(error);
}

bool open_locked(RecordFile& file, std::optional<DataFileLock>& lock, std::string_view board_dir,
                 const char* name, int record_length, LockMode mode) {
  if (Result<> opened = record_open(file, data_path(board_dir, name), record_length); !opened) {
    show_cannot_access(renamed(opened.error(), name));
    return false;
  }
  // The lock is built in the caller's optional so that it outlives this call. It refers to file,
  // so the caller declares file first, as compact_one does, and the lock is destroyed before it.
  lock.emplace(file, mode, board_dir, name);
  if (lock->held()) return true;
  show_data_error(lock->error());
  lock.reset();
  return false;
}

}  // namespace mv
