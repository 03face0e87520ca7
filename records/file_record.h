// The file record of "MVFiles.Dat": 256 bytes, no header; its fields are in
// file_layout below. Any 256 bytes decode, and encode back unchanged.
//
// State pair (downloaded, informed): (0, 0) new; (-1, 1) downloaded, (-1, 2)
// erased, (-1, 3) expired, each not yet told to the sender; informed -1:
// nothing (more) to tell. FileState below names it; the stored values are
// kept whatever they are (the sysop may write any in MVEdit), and each of its
// tests is the one the programs make.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/layout.h"

namespace mv {

inline constexpr int file_record_size = 256;
inline constexpr const char* files_file_name = "MVFiles.Dat";
inline constexpr const char* files_backup_name = "MVFiles.Bak";
// MVEvent's rewrite goes through these; a run that was killed leaves them
// for the next run to remove.
inline constexpr const char* files_new_name = "MVFiles.New";
inline constexpr const char* files_old_name = "MVFiles.Old";

struct FileRecord {
  std::string from_name = std::string(30, ' ');
  std::string to_name = std::string(30, ' ');
  std::string file_name = std::string(12, ' ');
  std::string stored_as = std::string(12, ' ');
  int32_t file_size = 0;
  std::string date_uploaded = std::string(10, ' ');
  std::string description_line1 = std::string(40, ' ');
  std::string description_line2 = std::string(40, ' ');
  std::array<uint8_t, 74> reserved = {};
  int16_t informed = 0;
  int16_t downloaded = 0;  // flag: 0 waiting, -1 finished
};

inline constexpr FieldOf<FileRecord> file_layout[] = {
    {"from_name", 0, 30, FieldKind::text, &FileRecord::from_name},
    {"to_name", 30, 30, FieldKind::text, &FileRecord::to_name},
    {"file_name", 60, 12, FieldKind::text, &FileRecord::file_name},
    {"stored_as", 72, 12, FieldKind::text, &FileRecord::stored_as},
    {"file_size", 84, 4, FieldKind::int32, &FileRecord::file_size},
    {"date_uploaded", 88, 10, FieldKind::text, &FileRecord::date_uploaded},
    {"description_line1", 98, 40, FieldKind::text, &FileRecord::description_line1},
    {"description_line2", 138, 40, FieldKind::text, &FileRecord::description_line2},
    {"reserved", 178, 74, FieldKind::reserved, &FileRecord::reserved},
    {"informed", 252, 2, FieldKind::int16, &FileRecord::informed},
    {"downloaded", 254, 2, FieldKind::int16, &FileRecord::downloaded},
};
static_assert(layout_covers(file_layout, file_record_size));

enum class Informed : int16_t { told = -1, nothing = 0, downloaded = 1, erased = 2, expired = 3 };

struct FileState {
  int16_t downloaded = 0;  // 0 waiting, -1 finished
  Informed informed = Informed::nothing;

  static constexpr FileState fresh() { return {0, Informed::nothing}; }
  static constexpr FileState finished(Informed how) { return {-1, how}; }
  // Still offered to its recipient: any value of downloaded but -1.
  constexpr bool waiting() const { return downloaded != -1; }
  // Something to tell the sender: any value of downloaded but 0, not yet told.
  constexpr bool to_tell() const { return downloaded != 0 && informed != Informed::told; }
  // Finished and told: nothing is left to do with it, compaction drops it.
  constexpr bool closed() const { return downloaded == -1 && informed == Informed::told; }
  // The same pair with the sender told.
  constexpr FileState told() const { return {downloaded, Informed::told}; }
  bool operator==(const FileState&) const = default;
};

FileState file_state(const FileRecord& record);
void set_file_state(FileRecord& record, FileState state);

// How a caller's name is compared with a record's: the Download command, the
// logon check for waiting files and the sent list ignore letter case; the
// Erase command and the waiting list compare exactly.
enum class NameMatch { any_case, exact };

// The record waits for the caller of that name (to_name against name).
bool waiting_for(const FileRecord& record, std::string_view name, NameMatch match);
// The record was sent by the caller of that name and still waits (from_name).
bool waiting_from(const FileRecord& record, std::string_view name, NameMatch match);

using FileBytes = std::array<uint8_t, file_record_size>;

FileBytes encode_file_record(const FileRecord& record);
FileRecord decode_file_record(const uint8_t* bytes);

// Single fields read straight from an encoded record, for walks over a whole
// file that look at a few fields of every record.
FileState file_record_state(const uint8_t* bytes);
std::string_view file_record_stored_as(const uint8_t* bytes);      // 12 characters
std::string_view file_record_date_uploaded(const uint8_t* bytes);  // 10 characters
std::string_view file_record_from_name(const uint8_t* bytes);      // 30 characters
int32_t file_record_file_size(const uint8_t* bytes);
// Sets the state pair in place, leaving every other byte as it is.
void set_file_record_state(uint8_t* bytes, FileState state);

}  // namespace mv
