// MVEvent's configuration, passes and compaction; see event.h.
//
// Walks read the data files in blocks of records; single records are written
// back in place. Every pass holds the record lock of the file it walks
// (exclusive where it writes), besides the usage lock of the whole run.
#include "event/event.h"

#include <algorithm>
#include <array>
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

// A second hash independent of the first (polynomial, odd multiplier, mixed).
uint64_t name_check(std::string_view text) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (char c : text)
    h = (h ^ static_cast<uint8_t>(c)) * 0xD6E8FEB86659FD93ull + 0x632BE59BD9B4E019ull;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 29);
}

// Calls visit(record number, bytes) for every whole record of the file;
// false when a read failed before the last one.
template <typename Visit>
bool walk_records(const RecordFile& file, Visit visit) {
  const int32_t length = file.record_length;
  std::vector<uint8_t> block(static_cast<size_t>(block_records) * static_cast<size_t>(length));
  const int32_t count = record_count(file);
  for (int32_t first = 1; first <= count; first += block_records) {
    int32_t want = std::min(block_records, count - first + 1);
    int32_t got = record_read_many(file, first, want, block.data());
    for (int32_t i = 0; i < got; ++i)
      visit(first + i, block.data() + static_cast<size_t>(i) * length);
    if (got < want) return false;
  }
  return true;
}

// A quick hash of a 12-character key: walks hash one per record.
uint64_t stored_name_hash(const char* key) {
  uint64_t a = 0;
  uint32_t b = 0;
  std::memcpy(&a, key, 8);
  std::memcpy(&b, key + 8, 4);
  uint64_t h = (a ^ (uint64_t{b} * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

size_t stored_name_slot(const StoredNameTable& table, const char* key) {
  size_t mask = table.slots.size() - 1;
  size_t i = stored_name_hash(key) & mask;
  while (table.slots[i].value != -1 && std::memcmp(table.slots[i].key, key, 12) != 0)
    i = (i + 1) & mask;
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

SenderDebits index_user_names(const RecordFile& users) {
  SenderDebits debits;
  walk_records(users, [&](int32_t n, const uint8_t* bytes) {
    std::string_view name = user_record_name(bytes);
    debits.entries.push_back({name_hash(name), name_check(name), n, 0, 0});
  });
  std::sort(debits.entries.begin(), debits.entries.end(), [](const auto& x, const auto& y) {
    return x.hash != y.hash ? x.hash < y.hash : x.record_number < y.record_number;
  });
  size_t size = 1024;
  while (size < debits.entries.size() * 2) size *= 2;
  debits.first_of_hash.assign(size, -1);
  for (size_t i = 0; i < debits.entries.size(); ++i) {
    uint64_t hash = debits.entries[i].hash;
    if (i > 0 && debits.entries[i - 1].hash == hash) continue;
    size_t slot = hash & (size - 1);
    while (debits.first_of_hash[slot] != -1) slot = (slot + 1) & (size - 1);
    debits.first_of_hash[slot] = static_cast<int32_t>(i);
  }
  return debits;
}

void debit_expired_sender(SenderDebits& debits, const FileRecord& record) {
  debit_expired_sender(debits, pad_to(record.from_name, 30), record.file_size);
}

void debit_expired_sender(SenderDebits& debits, std::string_view from, int32_t file_size) {
  uint64_t hash = name_hash(from);
  uint64_t check = name_check(from);
  if (debits.first_of_hash.empty()) return;
  size_t mask = debits.first_of_hash.size() - 1;
  size_t slot = hash & mask;
  while (debits.first_of_hash[slot] != -1 &&
         debits.entries[static_cast<size_t>(debits.first_of_hash[slot])].hash != hash)
    slot = (slot + 1) & mask;
  if (debits.first_of_hash[slot] == -1) return;
  for (auto it = debits.entries.begin() + debits.first_of_hash[slot];
       it != debits.entries.end() && it->hash == hash; ++it) {
    if (it->check != check) continue;
    it->files += 1;
    it->bytes += file_size;
  }
}

void write_sender_debits(RecordFile& users, const SenderDebits& debits) {
  // Record number order, so the file is walked once from the start.
  std::vector<const SenderDebits::Entry*> due;
  for (const auto& e : debits.entries) {
    if (e.files != 0) due.push_back(&e);
  }
  std::sort(due.begin(), due.end(),
            [](auto* x, auto* y) { return x->record_number < y->record_number; });
  std::vector<uint8_t> block(static_cast<size_t>(block_records) * user_record_size);
  for (size_t i = 0; i < due.size();) {
    int32_t first = due[i]->record_number;
    int32_t got = record_read_many(users, first, block_records, block.data());
    int32_t end = first + got;
    for (; i < due.size() && due[i]->record_number < end; ++i) {
      uint8_t* bytes =
          block.data() + static_cast<size_t>(due[i]->record_number - first) * user_record_size;
      UserRecord user = decode_user_record(bytes);
      // Both counters wrap like their fields, as one subtraction per record would.
      user.active_files = to_int16(int64_t{user.active_files} - due[i]->files);
      user.active_bytes = to_int32(int64_t{user.active_bytes} - due[i]->bytes);
      UserBytes changed = encode_user_record(user);
      std::memcpy(bytes, changed.data(), changed.size());
    }
    if (got > 0) (void)record_write_many(users, first, got, block.data());  // UNCHECKED
    if (got == 0) ++i;  // gone from the file meanwhile: nothing to debit
  }
}

namespace {

// The state the expiry gives a waiting record of the given age, or nothing
// when it is not old enough.
std::optional<int16_t> expiry_informed(int32_t age, int16_t maximum_days) {
  if (age <= maximum_days) return std::nullopt;
  // In 32 bits: a 16-bit product wraps negative above 10922 days, and every
  // expired record would then be taken as very old and its sender never told.
  return age > 3 * int32_t{maximum_days} ? int16_t{-1} : int16_t{3};
}

}  // namespace

void expire_files(int16_t maximum_days) {
  const int32_t today = day_number(clock_date());
  // Most records share a few dates: remember the day numbers of recent ones.
  std::array<std::pair<std::string, int32_t>, 64> recent_days;
  auto day_of = [&](std::string_view date) {
    auto& slot = recent_days[name_hash(date) % recent_days.size()];
    if (slot.first != date) slot = {std::string(date), day_number(date)};
    return slot.second;
  };
  auto expiry = [&](const uint8_t* bytes) -> std::optional<int16_t> {
    if (file_record_downloaded(bytes) == -1) return std::nullopt;
    return expiry_informed(to_int32(int64_t{today} - day_of(file_record_date_uploaded(bytes))),
                           maximum_days);
  };
  RecordFile files;
  if (!record_open(files, files_file_name, file_record_size)) return;
  (void)record_lock(files, LockMode::exclusive);  // UNCHECKED

  // The senders are debited first, then the records are finished, in the
  // order of a debit before its record: a run killed between the two can only
  // repeat debits, never leave a finished record's sender undebited.
  RecordFile users;
  if (record_open(users, users_file_name, user_record_size)) {
    (void)record_lock(users, LockMode::exclusive);  // UNCHECKED
    SenderDebits debits;
    bool indexed = false;
    bool complete = walk_records(files, [&](int32_t, const uint8_t* bytes) {
      if (!expiry(bytes)) return;
      if (!indexed) {
        debits = index_user_names(users);
        indexed = true;
      }
      debit_expired_sender(debits, file_record_from_name(bytes), file_record_file_size(bytes));
    });
    if (complete) write_sender_debits(users, debits);
    record_unlock(users);
    record_close(users);
    if (!complete) {  // a failed read: expire nothing rather than leave senders undebited
      record_unlock(files);
      record_close(files);
      return;
    }
  }

  std::vector<uint8_t> block(static_cast<size_t>(block_records) * file_record_size);
  const int32_t count = record_count(files);
  for (int32_t first = 1; first <= count; first += block_records) {
    int32_t got =
        record_read_many(files, first, std::min(block_records, count - first + 1), block.data());
    int32_t changed_from = got,
            changed_to = 0;  // the block's changed records, to write back at once
    for (int32_t i = 0; i < got; ++i) {
      uint8_t* bytes = block.data() + static_cast<size_t>(i) * file_record_size;
      std::optional<int16_t> informed = expiry(bytes);
      if (!informed) continue;
      set_file_record_state(bytes, -1, *informed);
      changed_from = std::min(changed_from, i);
      changed_to = i + 1;
    }
    if (changed_to > 0) {
      (void)record_write_many(files, first + changed_from, changed_to - changed_from,  // UNCHECKED
                        block.data() + static_cast<size_t>(changed_from) * file_record_size);
    }
    if (got < block_records) break;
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
    if (file_record_downloaded(bytes) != -1)
      ++stored_name_entry(waiting, file_record_stored_as(bytes));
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
  (void)record_lock(files, LockMode::shared);  // UNCHECKED
  // One walk notes the waiting records per stored name and the names of the
  // finished ones. Nothing changes the file meanwhile, so each count is the
  // one a walk per finished record would give, and deleting a name once is
  // all that repeated attempts on a name already gone would achieve.
  StoredNameTable waiting;
  StoredNameTable finished;
  std::vector<std::string> finished_names;  // in record order
  bool complete = walk_records(files, [&](int32_t, const uint8_t* bytes) {
    std::string_view stored_as = file_record_stored_as(bytes);
    if (file_record_downloaded(bytes) != -1) ++stored_name_entry(waiting, stored_as);
    if (file_record_downloaded(bytes) != 0 && stored_name_entry(finished, stored_as)++ == 0)
      finished_names.emplace_back(stored_as);
  });
  record_unlock(files);
  record_close(files);
  if (!complete) return;  // counts from part of the file could delete a file still waited for

  std::map<std::string, DirectoryIndex> directories;
  for (const std::string& stored_as : finished_names) {
    if (count_waiting_by_stored_name(waiting, stored_as) != 0) continue;
    // The directory text is a prefix: the name follows it directly.
    std::string path = storage_dir + trim_right(stored_as);
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') cut = 1;
    std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    auto [entry, fresh] = directories.try_emplace(dir);
    if (fresh) directory_index(entry->second, dir);
    directory_delete(entry->second, name);
  }
}

namespace {

using KeepRecord = bool (*)(const uint8_t* bytes);

bool keep_file_record(const uint8_t* bytes) {
  return !(file_record_downloaded(bytes) == -1 && file_record_informed(bytes) == -1);
}
bool keep_user_record(const uint8_t* bytes) {
  return user_record_deleted(bytes) != -1;
}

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
    if ((next - 1) % (16 * block_records) == 0) record_start_sync(out);
    in_block = 0;
  };
  // A copy cut short by a failed read must never replace the file.
  bool complete = walk_records(from, [&](int32_t, const uint8_t* bytes) {
    if (!keep(bytes)) return;
    std::memcpy(block.data() + static_cast<size_t>(in_block) * length, bytes, length);
    if (++in_block == block_records) flush();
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
void compact_one(const char* data_name, const char* backup_name, const char* fresh_name,
                 const char* old_name, int record_length, KeepRecord keep) {
  RecordFile old;
  if (!record_open(old, data_name, record_length)) {
    show(std::string("Error! - Can't Access ") + data_name + "!");
    return;
  }
  (void)record_lock(old, LockMode::exclusive);  // UNCHECKED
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
    (void)directory_sync("");  // UNCHECKED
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
  for (const char* name : {files_new_name, files_old_name, users_new_name, users_old_name})
    file_delete(name);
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
