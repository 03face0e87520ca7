// The caller's own user record; see caller_record.h. Every access takes the
// user file's lock for its few reads and writes only.
#include "data/data_files.h"
#include "door/session/caller_record.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "records/values.h"

namespace mv {

namespace {

// Number of the first record named `name`, or 0. The file is read in large
// blocks: a board may hold a hundred thousand callers.
int32_t find_by_name(const RecordFile& file, int32_t count, std::string_view name) {
  constexpr int32_t per_block = 1024;
  std::vector<uint8_t> block(static_cast<size_t>(per_block) * user_record_size);
  for (int32_t first = 1; first <= count; first += per_block) {
    int32_t got =
        record_read_many(file, first, std::min(per_block, count - first + 1), block.data());
    for (int32_t i = 0; i < got; ++i) {
      if (std::memcmp(block.data() + static_cast<size_t>(i) * user_record_size, name.data(), 30) ==
          0)
        return first + i;
    }
    if (got <= 0) break;
  }
  return 0;
}

template <typename T>
T merge_counter(T stored, T snapshot, T visit) {
  if (visit == snapshot || stored == visit) return stored;
  int64_t moved = static_cast<int64_t>(visit) - snapshot;
  if constexpr (sizeof(T) == 2)
    return to_int16(stored + moved);
  else
    return to_int32(stored + moved);
}

template <typename T>
T merge_value(const T& stored, const T& snapshot, const T& visit) {
  return visit == snapshot ? stored : visit;
}

}  // namespace

void find_or_add_caller(Session& session, std::string_view name) {
  std::string wanted = pad_to(name, 30);
  RecordFile file;
  (void)record_open(file, users_file_name, user_record_size);  // UNCHECKED
  {
    // Exclusive for the whole search: two lines adding new callers at once
    // must not both append at the same count.
    RecordLock lock(file, LockMode::exclusive);
    int32_t count = record_count(file);
    int32_t found = find_by_name(file, count, wanted);
    std::optional<UserRecord> record;
    if (found > 0) record = read_user_record(file, found);
    if (record) {
      session.user_record_number = found;
      session.user_record = *record;
    } else {
      session.user_record_number = count + 1;
      session.user_record = new_user_record(wanted);
      (void)write_user_record(file, session.user_record_number, session.user_record);  // UNCHECKED
    }
  }
  record_close(file);
  session.user_record_snapshot = session.user_record;
}

void reload_user_record(Session& session) {
  RecordFile file;
  (void)record_open(file, users_file_name, user_record_size);  // UNCHECKED
  {
    RecordLock lock(file, LockMode::shared);
    // A failed read leaves the record as it was.
    if (auto r = read_user_record(file, session.user_record_number)) session.user_record = *r;
  }
  record_close(file);
  session.user_record_snapshot = session.user_record;
}

void update_user_record(Session& session, const std::function<void(UserRecord&)>& change) {
  RecordFile file;
  (void)record_open(file, users_file_name, user_record_size);  // UNCHECKED
  {
    RecordLock lock(file, LockMode::exclusive);
    if (auto r = read_user_record(file, session.user_record_number)) session.user_record = *r;
    change(session.user_record);
    (void)write_user_record(file, session.user_record_number, session.user_record);  // UNCHECKED
  }
  record_close(file);
  session.user_record_snapshot = session.user_record;
}

void write_back_user_record(Session& session) {
  if (session.user_record_number < 1) return;
  RecordFile file;
  (void)record_open(file, users_file_name, user_record_size);  // UNCHECKED
  {
    RecordLock lock(file, LockMode::exclusive);
    UserRecord result = session.user_record;
    if (auto stored = read_user_record(file, session.user_record_number))
      result = merge_user_record(*stored, session.user_record_snapshot, session.user_record);
    (void)write_user_record(file, session.user_record_number, result);  // UNCHECKED
    session.user_record = result;
  }
  record_close(file);
  session.user_record_snapshot = session.user_record;
}

UserRecord merge_user_record(const UserRecord& stored, const UserRecord& snapshot,
                             const UserRecord& visit) {
  UserRecord r;
  r.user_name = merge_value(stored.user_name, snapshot.user_name, visit.user_name);
  r.expert_mode = merge_value(stored.expert_mode, snapshot.expert_mode, visit.expert_mode);
  r.files_uploaded =
      merge_counter(stored.files_uploaded, snapshot.files_uploaded, visit.files_uploaded);
  r.bytes_uploaded =
      merge_counter(stored.bytes_uploaded, snapshot.bytes_uploaded, visit.bytes_uploaded);
  r.active_files = merge_counter(stored.active_files, snapshot.active_files, visit.active_files);
  r.active_bytes = merge_counter(stored.active_bytes, snapshot.active_bytes, visit.active_bytes);
  r.files_downloaded =
      merge_counter(stored.files_downloaded, snapshot.files_downloaded, visit.files_downloaded);
  r.bytes_downloaded =
      merge_counter(stored.bytes_downloaded, snapshot.bytes_downloaded, visit.bytes_downloaded);
  r.reserved = merge_value(stored.reserved, snapshot.reserved, visit.reserved);
  r.deleted = merge_value(stored.deleted, snapshot.deleted, visit.deleted);
  return r;
}

}  // namespace mv
