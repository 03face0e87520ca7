// MVEvent's output; see common.h.
#include "event/common.h"

#include <cstdio>
#include <string>

#include "data/journal.h"

namespace mv {

void event_show(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputs("\r\n", stdout);
  std::fflush(stdout);
}

void show_cannot_access(std::string_view file_name) {
  event_show("Error! - Can't Access " + std::string(file_name) + "!");
}

void show_cannot_rewrite(std::string_view file_name) {
  event_show("Error! - Can't Rewrite " + std::string(file_name) + "!");
}

void show_data_error(const DataError& error) {
  if (error.step == DataError::Step::write)
    show_cannot_rewrite(error.file);
  else
    show_cannot_access(error.file);
}

bool open_locked(RecordFile& file, std::optional<DataFileLock>& lock, std::string_view board_dir,
                 const char* name, int record_length, LockMode mode) {
  if (!record_open(file, data_path(board_dir, name), record_length)) {
    show_cannot_access(name);
    return false;
  }
  lock.emplace(file, mode, board_dir, name);
  if (lock->held()) return true;
  show_data_error(lock->error());
  lock.reset();
  return false;
}

}  // namespace mv
