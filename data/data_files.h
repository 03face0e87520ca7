// Record access on the two shared data files, "MVUsers.Dat" and
// "MVFiles.Dat": one record read or written at its number and decoded or
// encoded through its layout. The layouts themselves know nothing of files
// (records/); the files know nothing of layouts (platform/files.h).
#pragma once

#include <cstdint>
#include <optional>

#include "platform/files.h"
#include "records/file_record.h"
#include "records/user_record.h"

namespace mv {

// Record n (from 1); nothing when it lies beyond the end or the read failed.
[[nodiscard]] std::optional<UserRecord> read_user_record(const RecordFile& file, int32_t n);
[[nodiscard]] bool write_user_record(RecordFile& file, int32_t n, const UserRecord& record);

[[nodiscard]] std::optional<FileRecord> read_file_record(const RecordFile& file, int32_t n);
[[nodiscard]] bool write_file_record(RecordFile& file, int32_t n, const FileRecord& record);

}  // namespace mv
