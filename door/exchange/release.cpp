// release_uploader_counts: the Download command's counterpart on the sender's
// side, used by the Erase command too. A file record that has just been
// finished no longer counts among its sender's active files.
//
// The search, the change and the write happen under one exclusive lock of
// "MVUsers.Dat" with the count taken under it, so that lines finishing files
// of the same sender at once never lose a change. The caller's own session
// copy is not touched; his visit merges what is stored when it ends.
#include "door/exchange/release.h"

#include <optional>

#include "data/data_files.h"
#include "door/session/caller_record.h"
#include "door/session/visit_end.h"
#include "records/user_record.h"
#include "records/values.h"

namespace mv {

void release_uploader_counts(const FileRecord& record) {
  RecordFile file = open_data_file(users_file_name, user_record_size);
  DataLock lock(file, LockMode::exclusive, users_file_name);
  const int32_t found = find_user_record(file, record.from_name);
  if (found == 0) return;
  std::optional<UserRecord> user = read_user_record(file, found);
  if (!user) fail_visit("Read", users_file_name);
  // Worked out wide: a stored -32768 must reach the floor, not wrap round to
  // 32767.
  int32_t files = int32_t{user->active_files} - 1;
  if (files < 0) {
    user->active_files = 0;
    user->active_bytes = 0;
  } else {
    user->active_files = static_cast<int16_t>(files);
    user->active_bytes = to_int32(int64_t{user->active_bytes} - record.file_size);
  }
  if (!write_user_record(file, found, *user)) fail_visit("Write", users_file_name);
}

}  // namespace mv
