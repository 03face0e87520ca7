// The sender's active counters, lowered when one of his records is finished.
#include "door/exchange/download.h"
#include "records/user_record.h"
#include "records/values.h"

namespace mv {

// The whole search and the change run under the exclusive lock, so two
// recipients finishing files of one sender at once both count.
void release_uploader_counts(const FileRecord& record) {
  RecordFile users;
  if (!record_open(users, users_file_name, user_record_size)) return;
  {
    RecordLock lock(users, LockMode::exclusive);
    int32_t count = record_count(users);
    for (int32_t n = 1; n <= count; ++n) {
      std::optional<UserRecord> user = read_user_record(users, n);
      if (!user || user->user_name != record.from_name) continue;
      user->active_files = static_cast<int16_t>(user->active_files - 1);
      user->active_bytes = to_int32(int64_t{user->active_bytes} - record.file_size);
      if (user->active_files < 0) {
        user->active_files = 0;
        user->active_bytes = 0;
      }
      write_user_record(users, n, *user);
      break;
    }
  }
  record_close(users);
}

}  // namespace mv
