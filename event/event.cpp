// MVEvent's configuration, passes and compaction; see event.h.
//
// Walks read the data files in blocks of records; single records are written
// back in place. Every pass holds the record lock of the file it walks
// (exclusive where it writes), besides the usage lock of the whole run.
#include "event/event.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/clock.h"
#include "platform/path.h"
#include "records/user_record.h"
#include "records/values.h"

namespace mv {

namespace {

constexpr int32_t block_records = 4096;

// A line on standard output, ended CR LF like every line the programs write.
void show(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputs("\r\n", stdout);
  std::fflush(stdout);
}

uint64_t name_hash(std::string_view text) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (char c : text) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  return h;
}

// Calls visit(record number, bytes) for every whole record of the file.
template <typename Visit>
void walk_records(const RecordFile& file, Visit visit) {
  const int32_t length = file.record_length;
  std::vector<uint8_t> block(static_cast<size_t>(block_records) * static_cast<size_t>(length));
  const int32_t count = record_count(file);
  for (int32_t first = 1; first <= count; first += block_records) {
    int32_t want = std::min(block_records, count - first + 1);
    int32_t got = record_read_many(file, first, want, block.data());
    for (int32_t i = 0; i < got; ++i) visit(first + i, block.data() + static_cast<size_t>(i) * length);
    if (got < want) break;
  }
}

size_t stored_name_slot(const StoredNameTable& table, const char* key) {
  size_t mask = table.slots.size() - 1;
  size_t i = name_hash(std::string_view(key, 12)) & mask;
  while (table.slots[i].value != -1 && std::memcmp(table.slots[i].key, key, 12) != 0) i = (i + 1) & mask;
  return i;
}

void stored_name_key(std::string_view stored_as, char* key) {
  std::string padded = pad_to(stored_as, 12);
  std::memcpy(key, padded.data(), 12);
}

}  // namespace

std::optional<EventConfiguration> read_configuration() {
  show("");
  show("MVEvent.Exe v1.0");
  auto lines = text_read_lines("Morvanto.Cfg", 8);
  if (!lines) {
    show("Error! - Can't Access Morvanto.Cfg!");
    show("");
    return std::nullopt;
  }
  EventConfiguration config;
  config.storage_dir = (*lines)[6];
  config.maximum_days = to_int16(text_value((*lines)[7]));
  return config;
}

UserNameIndex index_user_names(const RecordFile& users) {
  UserNameIndex index;
  walk_records(users, [&](int32_t n, const uint8_t* bytes) {
    index.entries.emplace_back(name_hash(user_record_name(bytes)), n);
  });
  std::sort(index.entries.begin(), index.entries.end());
  return index;
}

void debit_expired_sender(RecordFile& users, const UserNameIndex& index, const FileRecord& record) {
  std::string from = pad_to(record.from_name, 30);
  uint64_t hash = name_hash(from);
  auto it = std::lower_bound(index.entries.begin(), index.entries.end(), std::make_pair(hash, INT32_MIN));
  for (; it != index.entries.end() && it->first == hash; ++it) {
    UserBytes bytes{};
    if (!record_read(users, it->second, bytes.data()) || user_record_name(bytes.data()) != from) continue;
    UserRecord user = decode_user_record(bytes.data());
    user.active_files = to_int16(int64_t{user.active_files} - 1);
    user.active_bytes = to_int32(int64_t{user.active_bytes} - record.file_size);
    write_user_record(users, it->second, user);
  }
}

void expire_files(int16_t maximum_days) {
  const int32_t today = day_number(clock_date());
  // In 32 bits: a 16-bit product wraps negative above 10922 days, and every
  // expired record would then be taken as very old and its sender never told.
  const int32_t very_old = 3 * int32_t{maximum_days};
  RecordFile files;
  if (!record_open(files, files_file_name, file_record_size)) return;
  record_lock(files, LockMode::exclusive);
  RecordFile users;  // opened at the first expired record
  UserNameIndex index;
  walk_records(files, [&](int32_t n, const uint8_t* bytes) {
    if (file_record_downloaded(bytes) == -1) return;
    int32_t age = to_int32(int64_t{today} - day_number(file_record_date_uploaded(bytes)));
    if (age <= maximum_days) return;
    if (!record_is_open(users) && record_open(users, users_file_name, user_record_size)) {
      record_lock(users, LockMode::exclusive);
      index = index_user_names(users);
    }
    FileRecord record = decode_file_record(bytes);
    if (record_is_open(users)) debit_expired_sender(users, index, record);
    record.downloaded = -1;
    record.informed = age > very_old ? -1 : 3;
    write_file_record(files, n, record);
  });
  if (record_is_open(users)) {
    record_unlock(users);
    record_close(users);
  }
  record_unlock(files);
  record_close(files);
}

int32_t* stored_name_find(StoredNameTable& table, std::string_view stored_as) {
  if (table.slots.empty()) return nullptr;
  char key[12];
  stored_name_key(stored_as, key);
  size_t i = stored_name_slot(table, key);
  return table.slots[i].value == -1 ? nullptr : &table.slots[i].value;
}

int32_t& stored_name_entry(StoredNameTable& table, std::string_view stored_as) {
  if ((table.used + 1) * 2 > table.slots.size()) {
    std::vector<StoredNameTable::Slot> old = std::move(table.slots);
    table.slots.assign(std::max<size_t>(1024, old.size() * 2), StoredNameTable::Slot{{}, -1});
    for (const auto& slot : old) {
      if (slot.value != -1) table.slots[stored_name_slot(table, slot.key)] = slot;
    }
  }
  char key[12];
  stored_name_key(stored_as, key);
  size_t i = stored_name_slot(table, key);
  if (table.slots[i].value == -1) {
    std::memcpy(table.slots[i].key, key, 12);
    table.slots[i].value = 0;
    ++table.used;
  }
  return table.slots[i].value;
}

StoredNameTable count_waiting_records(const RecordFile& files) {
  StoredNameTable waiting;
  walk_records(files, [&](int32_t, const uint8_t* bytes) {
    if (file_record_downloaded(bytes) != -1) ++stored_name_entry(waiting, file_record_stored_as(bytes));
  });
  return waiting;
}

int32_t count_waiting_by_stored_name(StoredNameTable& waiting, std::string_view stored_as) {
  int32_t* count = stored_name_find(waiting, stored_as);
  return count ? *count : 0;
}

void delete_finished_stored_files(const std::string& storage_dir) {
  RecordFile files;
  if (!record_open(files, files_file_name, file_record_size)) return;
  record_lock(files, LockMode::shared);
  // The waiting records are counted once; nothing changes the file during
  // the walk, so each count is the one a fresh walk would give.
  StoredNameTable waiting = count_waiting_records(files);
  StoredNameTable tried;  // a name already gone needs no second attempt
  std::map<std::string, DirectoryIndex> directories;
  walk_records(files, [&](int32_t, const uint8_t* bytes) {
    if (file_record_downloaded(bytes) == 0) return;
    std::string_view stored_as = file_record_stored_as(bytes);
    if (count_waiting_by_stored_name(waiting, stored_as) != 0) return;
    int32_t& seen = stored_name_entry(tried, stored_as);
    if (seen) return;
    seen = 1;
    // The directory text is a prefix: the name follows it directly.
    std::string path = storage_dir + trim_right(stored_as);
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') cut = 1;
    std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    auto [entry, fresh] = directories.try_emplace(dir);
    if (fresh) directory_index(entry->second, dir);
    directory_delete(entry->second, name);
  });
  record_unlock(files);
  record_close(files);
}

namespace {

using KeepRecord = bool (*)(const uint8_t* bytes);

bool keep_file_record(const uint8_t* bytes) {
  return !(file_record_downloaded(bytes) == -1 && file_record_informed(bytes) == -1);
}
bool keep_user_record(const uint8_t* bytes) { return user_record_deleted(bytes) != -1; }

// Writes the records of from that keep accepts, in order, to the emptied
// file at path and flushes it to disk.
bool write_kept_records(const RecordFile& from, const char* path, KeepRecord keep) {
  RecordFile out;
  if (!record_create(out, path, from.record_length)) return false;
  const auto length = static_cast<size_t>(from.record_length);
  std::vector<uint8_t> block(static_cast<size_t>(block_records) * length);
  int32_t in_block = 0;
  int32_t next = 1;
  bool ok = true;
  auto flush = [&] {
    ok = ok && record_write_many(out, next, in_block, block.data());
    next += in_block;
    in_block = 0;
  };
  walk_records(from, [&](int32_t, const uint8_t* bytes) {
    if (!keep(bytes)) return;
    std::memcpy(block.data() + static_cast<size_t>(in_block) * length, bytes, length);
    if (++in_block == block_records) flush();
  });
  flush();
  ok = ok && record_sync(out);
  record_close(out);
  return ok;
}

// Rewrites one data file through fresh_name. At every instant the data name
// holds a complete file: the new one appears there only by a rename, after
// the old one has become the backup through a second name (old_name), which
// also keeps a backup in place throughout.
void compact_one(const char* data_name, const char* backup_name, const char* fresh_name, const char* old_name,
                 int record_length, KeepRecord keep) {
  RecordFile old;
  if (!record_open(old, data_name, record_length)) {
    show(std::string("Error! - Can't Access ") + data_name + "!");
    return;
  }
  record_lock(old, LockMode::exclusive);
  bool ok = write_kept_records(old, fresh_name, keep);
  if (ok) {
    record_sync(old);  // the expiry pass's changes, before they become the backup
    file_delete(old_name);
    // Without hard links (a FAT volume) the backup is a flushed copy instead.
    ok = file_link(data_name, old_name) || write_kept_records(old, old_name, [](const uint8_t*) { return true; });
    ok = ok && file_rename(old_name, backup_name);
    // Renaming one name of a file onto another name of the same file leaves
    // both (a run killed just before the last rename leaves .Dat = .Bak).
    file_delete(old_name);
    ok = ok && file_rename(fresh_name, data_name);
    directory_sync("");
  }
  if (!ok) {
    file_delete(fresh_name);
    file_delete(old_name);
    show(std::string("Error! - Can't Rewrite ") + data_name + "!");
  }
  record_unlock(old);
  record_close(old);
}

}  // namespace

void compact_data_files() {
  compact_one(files_file_name, files_backup_name, files_new_name, files_old_name, file_record_size,
              keep_file_record);
  compact_one(users_file_name, users_backup_name, users_new_name, users_old_name, user_record_size,
              keep_user_record);
}

void remove_leftover_files() {
  for (const char* name : {files_new_name, files_old_name, users_new_name, users_old_name}) file_delete(name);
}

void run_event(int usage_wait_ms) {
  std::optional<EventConfiguration> config = read_configuration();
  if (!config) return;
  UsageLock usage;
  if (!usage_lock(usage, ".", LockMode::exclusive, usage_wait_ms)) {
    show("Error! - Morvanto Or MVEdit Is Running, Nothing Was Changed!");
    show("");
    return;
  }
  remove_leftover_files();
  expire_files(config->maximum_days);
  delete_finished_stored_files(config->storage_dir);
  compact_data_files();
  usage_unlock(usage);
}

}  // namespace mv
