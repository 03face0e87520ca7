// Record access on the shared data files; see data_files.h.
#include "data/data_files.h"

namespace mv {

Result<UserRecord> read_user_record(const RecordFile& file, int32_t n) {
  // record_read gets a bare pointer without a length, so file must have records of UserBytes'
  // size; the types would not catch a file of FileRecords passed here.
  UserBytes b{};
  if (Result<> read = record_read(file, n, b.data()); !read) return read.error();
  return decode_user_record(b.data());
}

Result<> write_user_record(RecordFile& file, int32_t n, const UserRecord& record) {
  // All the bytes are encoded anew from record, so to change one field, pass the other fields as
  // read.
  UserBytes b = encode_user_record(record);
  return record_write(file, n, b.data());
}

Result<FileRecord> read_file_record(const RecordFile& file, int32_t n) {
  FileBytes b{};
  if (Result<> read = record_read(file, n, b.data()); !read) return read.error();
  return decode_file_record(b.data());
}

Result<> write_file_record(RecordFile& file, int32_t n, const FileRecord& record) {
  FileBytes b = encode_file_record(record);
  return record_write(file, n, b.data());
}

}  // namespace mv
