// Field-by-field encoding of both record layouts.
#include <cstring>

#include "records/file_record.h"
#include "records/user_record.h"
#include "records/values.h"

namespace mv {

namespace {

void put_text(uint8_t* out, size_t offset, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i)
    out[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}
std::string get_text(const uint8_t* in, size_t offset, size_t width) {
  return std::string(reinterpret_cast<const char*>(in + offset), width);
}
void put16(uint8_t* out, size_t offset, int16_t v) {
  auto u = static_cast<uint16_t>(v);
  out[offset] = static_cast<uint8_t>(u & 0xFF);
  out[offset + 1] = static_cast<uint8_t>(u >> 8);
}
void put32(uint8_t* out, size_t offset, int32_t v) {
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i)
    out[offset + static_cast<size_t>(i)] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
}
int16_t get16(const uint8_t* in, size_t offset) {
  return static_cast<int16_t>(static_cast<uint16_t>(in[offset] | (in[offset + 1] << 8)));
}
int32_t get32(const uint8_t* in, size_t offset) {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | in[offset + static_cast<size_t>(i)];
  return static_cast<int32_t>(u);
}

}  // namespace

static_assert(user_record_size == 30 + 2 + 2 + 4 + 2 + 4 + 2 + 4 + 12 + 2);
static_assert(file_record_size == 30 + 30 + 12 + 12 + 4 + 10 + 40 + 40 + 74 + 2 + 2);

UserBytes encode_user_record(const UserRecord& r) {
  UserBytes b{};
  put_text(b.data(), 0, 30, r.user_name);
  put16(b.data(), 30, r.expert_mode);
  put16(b.data(), 32, r.files_uploaded);
  put32(b.data(), 34, r.bytes_uploaded);
  put16(b.data(), 38, r.active_files);
  put32(b.data(), 40, r.active_bytes);
  put16(b.data(), 44, r.files_downloaded);
  put32(b.data(), 46, r.bytes_downloaded);
  std::memcpy(b.data() + 50, r.reserved.data(), r.reserved.size());
  put16(b.data(), 62, r.deleted);
  return b;
}

UserRecord decode_user_record(const uint8_t* b) {
  UserRecord r;
  r.user_name = get_text(b, 0, 30);
  r.expert_mode = get16(b, 30);
  r.files_uploaded = get16(b, 32);
  r.bytes_uploaded = get32(b, 34);
  r.active_files = get16(b, 38);
  r.active_bytes = get32(b, 40);
  r.files_downloaded = get16(b, 44);
  r.bytes_downloaded = get32(b, 46);
  std::memcpy(r.reserved.data(), b + 50, r.reserved.size());
  r.deleted = get16(b, 62);
  return r;
}

UserRecord new_user_record(std::string_view name) {
  UserRecord r;
  r.user_name = pad_to(name, 30);
  r.reserved.fill(' ');
  return r;
}

int16_t user_record_deleted(const uint8_t* bytes) {
  return get16(bytes, 62);
}
std::string_view user_record_name(const uint8_t* bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes), 30);
}

FileBytes encode_file_record(const FileRecord& r) {
  FileBytes b{};
  put_text(b.data(), 0, 30, r.from_name);
  put_text(b.data(), 30, 30, r.to_name);
  put_text(b.data(), 60, 12, r.file_name);
  put_text(b.data(), 72, 12, r.stored_as);
  put32(b.data(), 84, r.file_size);
  put_text(b.data(), 88, 10, r.date_uploaded);
  put_text(b.data(), 98, 40, r.description_line1);
  put_text(b.data(), 138, 40, r.description_line2);
  std::memcpy(b.data() + 178, r.reserved.data(), r.reserved.size());
  put16(b.data(), 252, r.informed);
  put16(b.data(), 254, r.downloaded);
  return b;
}

FileRecord decode_file_record(const uint8_t* b) {
  FileRecord r;
  r.from_name = get_text(b, 0, 30);
  r.to_name = get_text(b, 30, 30);
  r.file_name = get_text(b, 60, 12);
  r.stored_as = get_text(b, 72, 12);
  r.file_size = get32(b, 84);
  r.date_uploaded = get_text(b, 88, 10);
  r.description_line1 = get_text(b, 98, 40);
  r.description_line2 = get_text(b, 138, 40);
  std::memcpy(r.reserved.data(), b + 178, r.reserved.size());
  r.informed = get16(b, 252);
  r.downloaded = get16(b, 254);
  return r;
}

int16_t file_record_informed(const uint8_t* bytes) {
  return get16(bytes, 252);
}
int16_t file_record_downloaded(const uint8_t* bytes) {
  return get16(bytes, 254);
}
std::string_view file_record_stored_as(const uint8_t* bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes) + 72, 12);
}
std::string_view file_record_date_uploaded(const uint8_t* bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes) + 88, 10);
}

std::string_view file_record_from_name(const uint8_t* bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes), 30);
}
int32_t file_record_file_size(const uint8_t* bytes) {
  return get32(bytes, 84);
}
void set_file_record_state(uint8_t* bytes, int16_t downloaded, int16_t informed) {
  put16(bytes, 252, informed);
  put16(bytes, 254, downloaded);
}

}  // namespace mv
