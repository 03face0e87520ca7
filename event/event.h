// MVEvent: the maintenance event. In the current directory it expires file
// records that waited longer than the configured days, deletes stored files
// that no waiting record needs, and rewrites both data files without their
// dropped records, keeping the previous versions as ".Bak".
//
// Every pass streams the data files in blocks, so memory stays bounded by the
// block size plus one small table entry per distinct stored name and per user
// record, whatever the files' lengths. The rewrite goes through a temporary
// file in the same directory, so a complete "MVFiles.Dat" and "MVUsers.Dat"
// exist at every instant, and a run killed anywhere loses nothing that the
// next run cannot finish.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "records/file_record.h"

namespace mv {

struct EventConfiguration {
  std::string storage_dir;   // line 7: the prefix of every stored file's path
  int16_t maximum_days = 0;  // line 8
};

// The banner and the two configuration values; nothing when "Morvanto.Cfg"
// cannot be opened (its error message is shown then).
std::optional<EventConfiguration> read_configuration();

// Finishes every waiting record older than maximum_days.
void expire_files(int16_t maximum_days);

// The senders' debits of one expiry pass, gathered before any is written:
// every user record by two independent 64-bit hashes of its user_name
// (sorted by the first, then record number; the pair stands for the whole
// name, so no record is read again per expired file) with what the pass takes
// off its active counters.
struct SenderDebits {
  struct Entry {
    uint64_t hash;
    uint64_t check;
    int32_t record_number;
    int32_t files;  // active_files to take off
    int64_t bytes;  // active_bytes to take off
  };
  std::vector<Entry> entries;
  std::vector<int32_t> first_of_hash;  // open addressing: index of a hash's first entry, -1 empty
};
SenderDebits index_user_names(const RecordFile& users);

// Lowers active_files by 1 and active_bytes by file_size on every user record
// named like the record's from_name (whole 30-character fields); no floor.
// The debit is noted in debits and reaches the file by write_sender_debits.
void debit_expired_sender(SenderDebits& debits, const FileRecord& record);
void debit_expired_sender(SenderDebits& debits, std::string_view from_name, int32_t file_size);
// Writes the noted debits into "MVUsers.Dat" in one walk of the file.
void write_sender_debits(RecordFile& users, const SenderDebits& debits);

// A table keyed by the 12 characters of a stored name.
struct StoredNameTable {
  struct Slot {
    char key[12];
    int32_t value;  // -1: empty slot
  };
  std::vector<Slot> slots;
  size_t used = 0;
};
int32_t* stored_name_find(StoredNameTable& table, std::string_view stored_as);
int32_t& stored_name_entry(StoredNameTable& table, std::string_view stored_as);  // inserts 0

// Waiting records (downloaded not -1) per stored name, in one walk of the file.
StoredNameTable count_waiting_records(const RecordFile& files);
// The number of waiting records whose stored_as equals the given 12 characters.
int32_t count_waiting_by_stored_name(StoredNameTable& waiting, std::string_view stored_as);

// Deletes the stored file of every finished record that no waiting record names.
void delete_finished_stored_files(const std::string& storage_dir);

// Rewrites both data files without their dropped records; the old ones become ".Bak".
void compact_data_files();

// Temporary names of the rewrite, removed again by the next run when a run was killed.
inline constexpr const char* files_new_name = "MVFiles.New";
inline constexpr const char* files_old_name = "MVFiles.Old";
inline constexpr const char* users_new_name = "MVUsers.New";
inline constexpr const char* users_old_name = "MVUsers.Old";
void remove_leftover_files();

// The whole run; usage_wait_ms bounds the wait for doors and MVEdit to end.
void run_event(int usage_wait_ms);

}  // namespace mv
