// Record access on the two shared data files, "MVUsers.Dat" and
// "MVFiles.Dat": one record read or written at its number and decoded or
// encoded through its layout. The layouts themselves know nothing of files
// (records/); the files know nothing of layouts (platform/files.h).
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "records/file_record.h"
#include "records/user_record.h"

namespace mv {

// Record n (from 1); an error when it lies beyond the end or the read failed.
[[nodiscard]] Result<UserRecord> read_user_record(const RecordFile& file, int32_t n);
[[nodiscard]] Result<> write_user_record(RecordFile& file, int32_t n, const UserRecord& record);

[[nodiscard]] Result<FileRecord> read_file_record(const RecordFile& file, int32_t n);
[[nodiscard]] Result<> write_file_record(RecordFile& file, int32_t n, const FileRecord& record);

}  // namespace mv
