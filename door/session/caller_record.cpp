// The caller's own user record; see caller_record.h. Every access takes the
// user file's lock for its few reads and writes only.
#include "door/session/caller_record.h"

#include <cstring>
#include <optional>

#include "data/data_files.h"
#include "door/session/visit_end.h"
#include "records/values.h"

namespace mv {

namespace {

// The caller's record as stored, under a lock the caller holds.
UserRecord read_own_record(const RecordFile& file, const Session& session) {
  // The dereference at the end relies on fail_visit not returning when the read has failed. The
  // name is compared with session.user_record, so callers must leave that field alone until this
  // has run.
  Result<UserRecord> stored = read_user_record(file, session.user_record_number);
  if (!stored) fail_visit(renamed(stored.error(), users_file_name));
  // Another record now (the sysop renamed it, or it was never this caller's):
  // nothing of this visit may land in it.
  if (stored->user_name != session.user_record.user_name)
    fail_visit_with("   Error! - Your Record In MVUsers.Dat Has Changed!");
  return *stored;
}

void write_own_record(RecordFile& file, int32_t n, const UserRecord& record) {
  if (Result<> written = write_user_record(file, n, record); !written)
    fail_visit(renamed(written.error(), users_file_name));
}

// Carries the visit's own movement of a counter over to the stored value. With snapshot 10, visit
// 13 and stored 12, moved is 3 and the result is 15, so the 2 that another line added survive.
template <typename T>
T merge_counter(T stored, T snapshot, T visit) {
  if (visit == snapshot || stored == visit) return stored;
  // Widened before subtracting, because the difference of two 32-bit counters may not fit in 32
  // bits.
  int64_t moved = static_cast<int64_t>(visit) - snapshot;
  if constexpr (sizeof(T) == 2)
    return to_int16(stored + moved);
  else
    return to_int32(stored + moved);
}

// When both the visit and another line changed the field, the visit's value replaces the other
// one.
template <typename T>
T merge_value(const T& stored, const T& snapshot, const T& visit) {
  return visit == snapshot ? stored : visit;
}

}  // namespace

// One pass in large blocks: a board may hold a hundred thousand callers.
int32_t find_user_record(RecordFile& file, std::string_view name) {
  // The padding gives memcmp its full 30 bytes, and a shorter name matches only a record whose
  // remaining bytes hold the same padding.
  const std::string wanted = pad_to(name, 30);
  int32_t found = 0;
  Result<> read =
      record_walk(file, 1, record_count(file), 1024, false, [&](int32_t n, const uint8_t* bytes) {
        // Returning true goes on to the next record; false ends the walk at the first match, so a
        // later duplicate is not reached.
        if (std::memcmp(bytes, wanted.data(), 30) != 0) return true;
        found = n;
        return false;
      });
  // A failed read must not come back as 0, since find_or_add_caller takes 0 as a new caller and
  // would append a second record.
  if (!read) fail_visit(renamed(read.error(), users_file_name));
  return found;
}

void find_or_add_caller(Session& session, std::string_view name) {
  const std::string wanted = pad_to(name, 30);
  RecordFile file = open_data_file(session, users_file_name, user_record_size);
  // Exclusive for the whole search: two lines adding new callers at once
  // must not both append at the same count.
  DataLock lock(file, LockMode::exclusive, users_file_name);
  const int32_t count = record_count(file);
  int32_t number = find_user_record(file, wanted);
  UserRecord record;
  if (number > 0) {
    Result<UserRecord> stored = read_user_record(file, number);
    if (!stored) fail_visit(renamed(stored.error(), users_file_name));
    record = *stored;
  } else {
    // Records are numbered from 1, so with 5 in the file the new one becomes number 6.
    number = count + 1;
    record = new_user_record(wanted);
    write_own_record(file, number, record);
  }
  session.user_record_number = number;
  session.user_record = record;
  session.user_record_snapshot = record;
}

// Changes in user_record that were not yet written are discarded, as both copies are replaced by
// the stored record.
void reload_user_record(Session& session) {
  RecordFile file = open_data_file(session, users_file_name, user_record_size);
  DataLock lock(file, LockMode::shared, users_file_name);
  session.user_record = read_own_record(file, session);
  session.user_record_snapshot = session.user_record;
}

// The change is applied to the freshly read record, not to session.user_record, so anything
// altered only in the session is lost here. It runs while the exclusive lock is held and should be
// brief.
void update_user_record(Session& session, const std::function<void(UserRecord&)>& change) {
  RecordFile file = open_data_file(session, users_file_name, user_record_size);
  DataLock lock(file, LockMode::exclusive, users_file_name);
  UserRecord record = read_own_record(file, session);
  change(record);
  write_own_record(file, session.user_record_number, record);
  session.user_record = record;
  session.user_record_snapshot = record;
}

void write_back_user_record(Session& session) {
  if (session.user_record_number < 1) return;
  RecordFile file = open_data_file(session, users_file_name, user_record_size);
  DataLock lock(file, LockMode::exclusive, users_file_name);
  // Reading and writing under one exclusive lock leaves no gap in which another line's update
  // could be overwritten.
  UserRecord result = merge_user_record(read_own_record(file, session),
                                        session.user_record_snapshot, session.user_record);
  write_own_record(file, session.user_record_number, result);
  session.user_record = result;
  // With the snapshot equal to the result, a second call finds no difference and does not add the
  // counters again.
  session.user_record_snapshot = result;
}

UserRecord merge_user_record(const UserRecord& stored, const UserRecord& snapshot,
                             const UserRecord& visit) {
  // The result starts as a default record, so a field added to UserRecord needs its own merge line
  // here, or the write-back replaces its stored value with the default.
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
