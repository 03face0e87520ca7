// The user record of "MVUsers.Dat": 64 bytes, little-endian, no header.
//
//   0 user_name (30)  30 expert_mode  32 files_uploaded  34 bytes_uploaded (4)
//  38 active_files    40 active_bytes (4)  44 files_downloaded
//  46 bytes_downloaded (4)  50 reserved (12)  62 deleted
//
// Encoded and decoded field by field; any 64 bytes decode.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mv {

inline constexpr int user_record_size = 64;
inline constexpr const char* users_file_name = "MVUsers.Dat";
inline constexpr const char* users_backup_name = "MVUsers.Bak";

struct UserRecord {
  std::string user_name = std::string(30, ' ');  // always 30 characters
  int16_t expert_mode = 0;
  int16_t files_uploaded = 0;
  int32_t bytes_uploaded = 0;
  int16_t active_files = 0;
  int32_t active_bytes = 0;
  int16_t files_downloaded = 0;
  int32_t bytes_downloaded = 0;
  std::array<uint8_t, 12> reserved = {};
  int16_t deleted = 0;
};

using UserBytes = std::array<uint8_t, user_record_size>;

UserBytes encode_user_record(const UserRecord& record);
UserRecord decode_user_record(const uint8_t* bytes);

// The record the door appends for a new caller: the name padded to 30, all
// counters 0, the reserved bytes blank.
UserRecord new_user_record(std::string_view name);

// Single fields read straight from an encoded record (see file_record.h).
int16_t user_record_deleted(const uint8_t* bytes);
std::string_view user_record_name(const uint8_t* bytes);  // 30 characters


}  // namespace mv
