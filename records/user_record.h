// The user record of "MVUsers.Dat": 64 bytes, no header; its fields are in
// user_layout below. Any 64 bytes decode, and encode back unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/layout.h"

namespace mv {

inline constexpr int user_record_size = 64;
inline constexpr const char* users_file_name = "MVUsers.Dat";
inline constexpr const char* users_backup_name = "MVUsers.Bak";
// MVEvent's rewrite goes through these, as files_new_name and files_old_name.
inline constexpr const char* users_new_name = "MVUsers.New";
inline constexpr const char* users_old_name = "MVUsers.Old";

struct UserRecord {
  std::string user_name = std::string(30, ' ');  // always 30 characters
  int16_t expert_mode = 0;                       // flag: -1 on, 0 off
  int16_t files_uploaded = 0;
  int32_t bytes_uploaded = 0;
  int16_t active_files = 0;
  int32_t active_bytes = 0;
  int16_t files_downloaded = 0;
  int32_t bytes_downloaded = 0;
  std::array<uint8_t, 12> reserved = {};
  int16_t deleted = 0;  // flag: -1 marked deleted by the sysop
};

inline constexpr FieldOf<UserRecord> user_layout[] = {
    {"user_name", 0, 30, FieldKind::text, &UserRecord::user_name},
    {"expert_mode", 30, 2, FieldKind::int16, &UserRecord::expert_mode},
    {"files_uploaded", 32, 2, FieldKind::int16, &UserRecord::files_uploaded},
    {"bytes_uploaded", 34, 4, FieldKind::int32, &UserRecord::bytes_uploaded},
    {"active_files", 38, 2, FieldKind::int16, &UserRecord::active_files},
    {"active_bytes", 40, 4, FieldKind::int32, &UserRecord::active_bytes},
    {"files_downloaded", 44, 2, FieldKind::int16, &UserRecord::files_downloaded},
    {"bytes_downloaded", 46, 4, FieldKind::int32, &UserRecord::bytes_downloaded},
    {"reserved", 50, 12, FieldKind::reserved, &UserRecord::reserved},
    {"deleted", 62, 2, FieldKind::int16, &UserRecord::deleted},
};
static_assert(layout_covers(user_layout, user_record_size));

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
