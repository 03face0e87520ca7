// The file record of "MVFiles.Dat": 256 bytes, no header; its fields are in
// file_layout below. Any 256 bytes decode, and encode back unchanged.
//
// State pair (downloaded, informed): (0, 0) new; (-1, 1) downloaded, (-1, 2)
// erased, (-1, 3) expired, each not yet told to the sender; informed -1:
// nothing (more) to tell.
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

using FileBytes = std::array<uint8_t, file_record_size>;

FileBytes encode_file_record(const FileRecord& record);
FileRecord decode_file_record(const uint8_t* bytes);

// Single fields read straight from an encoded record, for walks over a whole
// file that look at a few fields of every record.
int16_t file_record_informed(const uint8_t* bytes);
int16_t file_record_downloaded(const uint8_t* bytes);
std::string_view file_record_stored_as(const uint8_t* bytes);      // 12 characters
std::string_view file_record_date_uploaded(const uint8_t* bytes);  // 10 characters
std::string_view file_record_from_name(const uint8_t* bytes);      // 30 characters
int32_t file_record_file_size(const uint8_t* bytes);
// Sets the state pair in place, leaving every other byte as it is.
void set_file_record_state(uint8_t* bytes, int16_t downloaded, int16_t informed);

}  // namespace mv
