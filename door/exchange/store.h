// The store of sent files and the helpers the Upload and Download commands
// share: copies, stored names, plain file names, the owner of a file a
// command made, and file record access under the lock of "MVFiles.Dat".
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

#include "platform/files.h"
#include "records/file_record.h"

namespace mv {

// Copies the source's bytes to the destination (created or replaced); false
// when the source is missing or a read or write failed.
[[nodiscard]] bool copy_file(std::string_view source, std::string_view destination);
// The directory and the name with one "\" between them.
std::string join_path(std::string_view directory, std::string_view name);

struct StoredName {
  std::string name;  // "n.MVN"
  std::string path;  // storage directory + name
};
// The lowest free stored name, its file created exclusively so no other line
// can take it; empty when all 30000 are taken. The created file is the
// caller's to keep or delete.
[[nodiscard]] StoredName next_stored_name(std::string_view storage_dir);

// A file a command made and must not leave behind (a claimed stored name, a
// staged copy): deleted when the owner goes out of scope, also when a guard
// ends the visit and unwinds through the command, unless kept.
class OwnedFile {
 public:
  explicit OwnedFile(std::string path) : path_(std::move(path)) {}
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile();
  const std::string& path() const { return path_; }
  // The file stays: it is no longer this owner's to delete.
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

// What follows the last "\", "/" or ":", without blanks at either end; empty
// for "." and "..", or when a NUL is left, so it can never leave its directory.
std::string plain_file_name(std::string_view text);

// Both paths name one existing file (the same file reached two ways).
bool same_file(std::string_view a, std::string_view b);

// Record n of an open file, read under a shared lock; the visit fails when
// the lock cannot be had or the record cannot be read.
FileRecord read_file_record_locked(RecordFile& file, int32_t n);

// Under the exclusive lock: reads record n afresh; when still_wanted accepts
// it, change is applied and the record written back. False when it was no
// longer wanted; the visit fails when the lock, the read or the write fails.
[[nodiscard]] bool update_file_record(RecordFile& file, int32_t n,
                                      const std::function<bool(const FileRecord&)>& still_wanted,
                                      const std::function<void(FileRecord&)>& change);

// Same name, whole 30-character fields, letter case ignored.
bool same_name_any_case(std::string_view a, std::string_view b);

}  // namespace mv
