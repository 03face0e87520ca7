// MVEvent's compaction and the cleanup after a killed run; see compaction.h.
//
// The old file is read in blocks under its exclusive lock, the kept records
// are written in blocks to the temporary file, which is flushed to disk
// before any name changes.
#include "event/compaction.h"

#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "data/journal.h"
#include "event/common.h"
#include "platform/board_log.h"
#include "platform/files.h"
#include "platform/path.h"
#include "records/file_record.h"
#include "records/user_record.h"

namespace mv {

namespace {

using KeepRecord = bool (*)(const uint8_t* bytes);

bool keep_file_record(const uint8_t* bytes) {
  return !file_record_state(bytes).closed();
}
bool keep_user_record(const uint8_t* bytes) {
  return user_record_deleted(bytes) != -1;
}

// Writes the records of from that keep accepts, in order, to the emptied
// file at path and flushes it to disk; how many it wrote.
Result<int32_t> write_kept_records(RecordFile& from, const std::string& path, KeepRecord keep) {
  RecordFile out;
  if (Result<> created = record_create(out, path, from.record_length); !created)
    return created.error();
  const auto length = static_cast<size_t>(from.record_length);
  std::vector<uint8_t> block(static_cast<size_t>(event_block_records) * length);
  int32_t in_block = 0;
  int32_t next = 1;
  std::optional<DataError> failed;
  auto flush = [&] {
    if (!failed)
      if (Result<> written = record_write_many(out, next, in_block, block.data()); !written)
        failed = written.error();
    next += in_block;
    if (!failed && (next - 1) % (16 * event_block_records) == 0)
      if (Result<> started = record_start_sync(out); !started) failed = started.error();
    in_block = 0;
    return !failed;
  };
  // A copy cut short by a failed read must never replace the file.
  Result<> complete = record_walk(
      from, 1, record_count(from), event_block_records, false, [&](int32_t, const uint8_t* bytes) {
        if (!keep(bytes)) return true;
        std::memcpy(block.data() + static_cast<size_t>(in_block) * length, bytes, length);
        return ++in_block < event_block_records || flush();
      });
  if (!failed) flush();
  if (!complete) return complete.error();
  if (failed) return *failed;
  if (Result<> synced = record_sync(out); !synced) return synced.error();
  record_close(out);
  return next - 1;
}

// The names one data file's rewrite goes through, and what it keeps.
struct Rewrite {
  const char* data_name;
  const char* backup_name;
  const char* fresh_name;  // the new file until it becomes the data file
  const char* old_name;    // the old file on its way to the backup
  int record_length;
  KeepRecord keep;
};

constexpr Rewrite files_rewrite = {files_file_name, files_backup_name, files_new_name,
                                   files_old_name,  file_record_size,  keep_file_record};
constexpr Rewrite users_rewrite = {users_file_name, users_backup_name, users_new_name,
                                   users_old_name,  user_record_size,  keep_user_record};

// What a rename that failed tells the board's log.
std::string rename_failure(const std::string& from, const std::string& to, const DataError& error) {
  return failure_text("rename " + absolute_path(from) + " to", to, error.error);
}

// Rewrites one data file through its fresh name; the records kept and
// dropped, or nothing with the failure shown. At every instant the data
// name holds a complete file: the new one appears there only by a rename,
// after the old one has become the backup through a second name (old_name),
// which also keeps a backup in place throughout.
std::optional<std::pair<int32_t, int32_t>> compact_one(std::string_view board_dir,
                                                       const Rewrite& r) {
  RecordFile old;
  std::optional<DataFileLock> lock;
  if (!open_locked(old, lock, board_dir, r.data_name, r.record_length, LockMode::exclusive))
    return std::nullopt;
  const std::string data = data_path(board_dir, r.data_name);
  const std::string backup = data_path(board_dir, r.backup_name);
  const std::string fresh = data_path(board_dir, r.fresh_name);
  const std::string old_path = data_path(board_dir, r.old_name);
  const int32_t count = record_count(old);
  std::string failed;  // what the board's log is told
  Result<int32_t> kept = write_kept_records(old, fresh, r.keep);
  if (!kept) {
    failed = failure_text(kept.error());
  } else {
    (void)file_delete(old_path);
    // Without hard links (a FAT volume) the backup is a flushed copy instead.
    if (!file_link(data, old_path))
      if (Result<int32_t> copied =
              write_kept_records(old, old_path, [](const uint8_t*) { return true; });
          !copied)
        failed = failure_text(copied.error());
    if (failed.empty())
      if (Result<> moved = file_rename(old_path, backup); !moved)
        failed = rename_failure(old_path, backup, moved.error());
    // Renaming one name of a file onto another name of the same file leaves
    // both (a run killed just before the last rename leaves .Dat = .Bak).
    (void)file_delete(old_path);
    if (failed.empty())
      if (Result<> moved = file_rename(fresh, data); !moved)
        failed = rename_failure(fresh, data, moved.error());
    // Until the directory is on disk, a power cut may bring back the old
    // names: the rewrite is not done before the flush is.
    if (failed.empty())
      if (Result<> synced = directory_sync(board_dir); !synced)
        failed = failure_text(synced.error());
  }
  if (!failed.empty()) {
    (void)file_delete(fresh);
    (void)file_delete(old_path);
    show_failure("Can't Rewrite " + std::string(r.data_name) + "!", failed);
    return std::nullopt;
  }
  return std::pair{*kept, count - *kept};
}

}  // namespace

bool compact_data_files(std::string_view board_dir, EventTally& tally) {
  auto files = compact_one(board_dir, files_rewrite);
  auto users = compact_one(board_dir, users_rewrite);
  if (files) std::tie(tally.files_kept, tally.files_dropped) = *files;
  if (users) std::tie(tally.users_kept, tally.users_dropped) = *users;
  return files && users;
}

void remove_leftover_files(std::string_view board_dir) {
  // Most runs find none; one that cannot go makes this run's rewrite fail.
  for (const char* name : {files_new_name, files_old_name, users_new_name, users_old_name})
    (void)file_delete(data_path(board_dir, name));
}

}  // namespace mv
