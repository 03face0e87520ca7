// Both record layouts encoded and decoded through their tables.
#include "records/file_record.h"
#include "records/user_record.h"
#include "records/values.h"

namespace mv {

namespace {

// Offsets and widths come from the tables at compile time, so moving a field there moves these
// readers too, and a member that no entry holds stops the build.
constexpr Field user_deleted = layout_field(user_layout, &UserRecord::deleted);
constexpr Field user_name = layout_field(user_layout, &UserRecord::user_name);

constexpr Field file_from_name = layout_field(file_layout, &FileRecord::from_name);
constexpr Field file_stored_as = layout_field(file_layout, &FileRecord::stored_as);
constexpr Field file_size = layout_field(file_layout, &FileRecord::file_size);
constexpr Field file_date_uploaded = layout_field(file_layout, &FileRecord::date_uploaded);
constexpr Field file_informed = layout_field(file_layout, &FileRecord::informed);
constexpr Field file_downloaded = layout_field(file_layout, &FileRecord::downloaded);

}  // namespace

UserBytes encode_user_record(const UserRecord& r) {
  UserBytes b{};
  // No byte of b keeps its initial zero: user_layout is asserted to cover the whole record without
  // a gap.
  encode_by_layout<user_layout>(r, b.data());
  return b;
}

UserRecord decode_user_record(const uint8_t* b) {
  UserRecord r;
  decode_by_layout<user_layout>(b, r);
  return r;
}

UserRecord new_user_record(std::string_view name) {
  UserRecord r;
  r.user_name = pad_to(name, user_name.width);
  // Without this the reserved bytes would stay at the struct's default of zero, and the codec
  // copies them out as they are.
  r.reserved.fill(' ');
  return r;
}

int16_t user_record_deleted(const uint8_t* bytes) {
  return static_cast<int16_t>(field_number(bytes, user_deleted));
}
std::string_view user_record_name(const uint8_t* bytes) {
  // The view points into the caller's bytes, so it lasts only as long as they do, and it still
  // carries the blank filling.
  return field_bytes(bytes, user_name);
}

FileBytes encode_file_record(const FileRecord& r) {
  FileBytes b{};
  encode_by_layout<file_layout>(r, b.data());
  return b;
}

FileRecord decode_file_record(const uint8_t* b) {
  FileRecord r;
  decode_by_layout<file_layout>(b, r);
  return r;
}

FileState file_state(const FileRecord& record) {
  // Informed has a fixed int16_t base, so a stored value outside its enumerators, say 7, passes
  // through the cast and set_file_state unchanged.
  return {record.downloaded, static_cast<Informed>(record.informed)};
}
void set_file_state(FileRecord& record, FileState state) {
  record.downloaded = state.downloaded;
  record.informed = static_cast<int16_t>(state.informed);
}

namespace {
bool names_match(std::string_view field, std::string_view name, NameMatch match) {
  // The exact comparison includes the length: a 30-character field never equals an unpadded "Bob",
  // so callers pad the name first. The other comparison takes missing characters as blanks and
  // needs no padding.
  return match == NameMatch::exact ? field == name : same_name_any_case(field, name);
}
}  // namespace

bool waiting_for(const FileRecord& record, std::string_view name, NameMatch match) {
  return file_state(record).waiting() && names_match(record.to_name, name, match);
}
bool waiting_from(const FileRecord& record, std::string_view name, NameMatch match) {
  return file_state(record).waiting() && names_match(record.from_name, name, match);
}

FileState file_record_state(const uint8_t* bytes) {
  // The bytes FF FF are sign-extended to -1, the value that waiting() and closed() test for.
  return {static_cast<int16_t>(field_number(bytes, file_downloaded)),
          static_cast<Informed>(field_number(bytes, file_informed))};
}
std::string_view file_record_stored_as(const uint8_t* bytes) {
  return field_bytes(bytes, file_stored_as);
}
std::string_view file_record_date_uploaded(const uint8_t* bytes) {
  return field_bytes(bytes, file_date_uploaded);
}
std::string_view file_record_from_name(const uint8_t* bytes) {
  return field_bytes(bytes, file_from_name);
}
int32_t file_record_file_size(const uint8_t* bytes) {
  return field_number(bytes, file_size);
}
void set_file_record_state(uint8_t* bytes, FileState state) {
  // Each call writes only its field's two bytes; -1 is stored as FF FF.
  set_field_number(bytes, file_informed, static_cast<int16_t>(state.informed));
  set_field_number(bytes, file_downloaded, state.downloaded);
}

}  // namespace mv
