// MVEvent's compaction and the cleanup after a killed run; see compaction.h.
//
// The old file is read in blocks under its exclusive lock, the kept records
// are written in blocks to the temporary file, which is flushed to disk
// before any name changes.
#include "event/compaction.h"

#include <cstring>
#include <string>
#include <vector>

#include "data/journal.h"
#include "event/common.h"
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
// file at path and flushes it to disk.
bool write_kept_records(RecordFile& from, const char* path, KeepRecord keep) {
  RecordFile out;
  if (!record_create(out, path, from.record_length)) return false;
  const auto length = static_cast<size_t>(from.record_length);
  std::vector<uint8_t> block(static_cast<size_t>(event_block_records) * length);
  int32_t in_block = 0;
  int32_t next = 1;
  bool ok = true;
  auto flush = [&] {
    ok = ok && record_write_many(out, next, in_block, block.data());
    next += in_block;
    if ((next - 1) % (16 * event_block_records) == 0) ok = ok && record_start_sync(out);
    in_block = 0;
    return ok;
  };
  // A copy cut short by a failed read must never replace the file.
  bool complete = record_walk(
      from, 1, record_count(from), event_block_records, false, [&](int32_t, const uint8_t* bytes) {
        if (!keep(bytes)) return true;
        std::memcpy(block.data() + static_cast<size_t>(in_block) * length, bytes, length);
        return ++in_block < event_block_records || flush();
      });
  flush();
  ok = ok && complete && record_sync(out);
  record_close(out);
  return ok;
}

// Rewrites one data file through fresh_name. At every instant the data name
// holds a complete file: the new one appears there only by a rename, after
// the old one has become the backup through a second name (old_name), which
// also keeps a backup in place throughout.
bool compact_one(const char* data_name, const char* backup_name, const char* fresh_name,
                 const char* old_name, int record_length, KeepRecord keep) {
  RecordFile old;
  std::optional<DataFileLock> lock;
  if (!open_locked(old, lock, data_name, record_length, LockMode::exclusive)) return false;
  bool ok = write_kept_records(old, fresh_name, keep);
  if (ok) {
    file_delete(old_name);
    // Without hard links (a FAT volume) the backup is a flushed copy instead.
    ok = file_link(data_name, old_name) ||
         write_kept_records(old, old_name, [](const uint8_t*) { return true; });
    ok = ok && file_rename(old_name, backup_name);
    // Renaming one name of a file onto another name of the same file leaves
    // both (a run killed just before the last rename leaves .Dat = .Bak).
    file_delete(old_name);
    ok = ok && file_rename(fresh_name, data_name);
    // Until the directory is on disk, a power cut may bring back the old
    // names: the rewrite is not done before the flush is.
    ok = ok && directory_sync("");
  }
  if (!ok) {
    file_delete(fresh_name);
    file_delete(old_name);
    show_cannot_rewrite(data_name);
  }
  return ok;
}

}  // namespace

bool compact_data_files() {
  bool files = compact_one(files_file_name, files_backup_name, files_new_name, files_old_name,
                           file_record_size, keep_file_record);
  bool users = compact_one(users_file_name, users_backup_name, users_new_name, users_old_name,
                           user_record_size, keep_user_record);
  return files && users;
}

void remove_leftover_files() {
  for (const char* name : {files_new_name, files_old_name, users_new_name, users_old_name})
    file_delete(name);
}

}  // namespace mv
