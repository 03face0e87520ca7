// Helpers the Upload and Download commands share: plain file names and file
// record access under the lock of "MVFiles.Dat".
//
// Each read-modify-write of "MVFiles.Dat" or "MVUsers.Dat" happens under the
// file's exclusive lock with the record read afresh, so doors on several lines
// never lose a change. No lock is ever held across a wait for a key.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/data_files.h"
#include "door/session/session.h"
#include "records/file_record.h"

namespace mv {

// What follows the last "\", "/" or ":", without blanks at either end; empty
// for "." and "..", or when a NUL is left, so it can never leave its directory.
std::string plain_file_name(std::string_view text);

// Both paths name one existing file (the same file reached two ways).
bool same_file(std::string_view a, std::string_view b);

// Record n of an open file, read under a shared lock.
std::optional<FileRecord> read_file_record_locked(RecordFile& file, int32_t n);

// Under the exclusive lock: reads record n afresh; when still_wanted accepts
// it, change is applied and the record written back. True when it was written.
bool update_file_record(RecordFile& file, int32_t n,
                        const std::function<bool(const FileRecord&)>& still_wanted,
                        const std::function<void(FileRecord&)>& change);

// Same name, whole 30-character fields, letter case ignored.
bool same_name_any_case(std::string_view a, std::string_view b);

}  // namespace mv
