// release_uploader_counts: the Download command's counterpart on the sender's
// side, used by the Erase command too. A file record that has just been
// finished no longer counts among its sender's active files.
//
// The search, the change and the write happen under one exclusive lock of
// "MVUsers.Dat" with the count taken under it, so that lines finishing files
// of the same sender at once never lose a change. The caller's own session
// copy is not touched; his visit merges what is stored when it ends.
#include <algorithm>
#include <cstring>
#include <vector>

#include "data/data_files.h"
#include "door/exchange/download.h"
#include "platform/files.h"
#include "records/user_record.h"
#include "records/values.h"

namespace mv {

void release_uploader_counts(const FileRecord& record) {
  const std::string sender = pad_to(record.from_name, 30);
  RecordFile file;
  (void)record_open(file, users_file_name, user_record_size);  // UNCHECKED
  {
    RecordLock lock(file, LockMode::exclusive);
    const int32_t count = record_count(file);
    constexpr int32_t per_block = 1024;  // a board may hold a hundred thousand callers
    std::vector<uint8_t> block(static_cast<size_t>(per_block) * user_record_size);
    int32_t found = 0;
    for (int32_t first = 1; first <= count && found == 0; first += per_block) {
      int32_t got =
          record_read_many(file, first, std::min(per_block, count - first + 1), block.data());
      for (int32_t i = 0; i < got && found == 0; ++i)
        if (std::memcmp(block.data() + static_cast<size_t>(i) * user_record_size, sender.data(),
                        30) == 0)
          found = first + i;
      if (got <= 0) break;
    }
    if (found > 0) {
      if (auto user = read_user_record(file, found)) {
        // Worked out wide: a stored -32768 must reach the floor, not wrap
        // round to 32767.
        int32_t files = int32_t{user->active_files} - 1;
        if (files < 0) {
          user->active_files = 0;
          user->active_bytes = 0;
        } else {
          user->active_files = static_cast<int16_t>(files);
          user->active_bytes = to_int32(int64_t{user->active_bytes} - record.file_size);
        }
        (void)write_user_record(file, found, *user);  // UNCHECKED
      }
    }
  }
  record_close(file);
}

}  // namespace mv
