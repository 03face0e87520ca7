// Record files, advisory locks and text files on the host.
//
// A record file is an fd read and written with pread/pwrite at
// (n - 1) x record length; the count is length / record length, so the bytes
// of an incomplete last record are never read and the next append overwrites
// them. Locks are open-file-description locks (F_OFD_SETLKW) on the whole
// file: exclusive around every read-modify-write and every append, shared
// around a walk of the whole file. They change nothing in the file format.
//
// The usage lock is held by every door and MVEdit (shared) for their whole run
// and by MVEvent (exclusive), so a compaction never renumbers records under a
// running program. It is an open-file-description lock on the lock file
// Morvanto.Lck in the board's directory: a regular file, created when missing
// and never replaced or renamed, so it keeps its inode while MVEvent replaces
// the data files. Byte-range locks on a regular file are what NFS carries to
// its server, so the lock holds between machines that share the board; no
// program uses flock(2).
//
// Every step that can fail returns a Result (platform/result.h) whose error
// names the step, the path and the system's reason.
//
// Text files follow the DOS line rules: a line ends at CR, an LF after it is
// skipped; a lone LF also ends a line, as files edited on Linux have them.
// Every line end written is CR LF.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace mv {

// An open record file, closed when it goes out of scope (move-only).
struct RecordFile {
  UniqueFd fd;
  int record_length = 0;
  std::string path;  // the host path, for what is told of a failure
};

// Opens for reading and writing, creating an empty file when it is missing.
// Only a regular file at the name itself is opened, and never waited on: a
// link (ELOOP), a FIFO, a device or a directory fails the open (EINVAL for
// what is not a regular file).
[[nodiscard]] Result<> record_open(RecordFile& file, std::string_view path, int record_length);
// The same for a file that must be there already: a missing one is an open
// error with ENOENT, and nothing is created (a check of the board's set-up).
[[nodiscard]] Result<> record_open_existing(RecordFile& file, std::string_view path,
                                            int record_length);
void record_close(RecordFile& file);
bool record_is_open(const RecordFile& file);
int record_fd(const RecordFile& file);
// File length / record length, taken afresh on every call; 0 when the file is
// not open.
[[nodiscard]] int32_t record_count(const RecordFile& file);
// Fills buffer with record n (from 1); a record beyond the end (an error
// without errno), or a failed read, leaves buffer as it was.
[[nodiscard]] Result<> record_read(const RecordFile& file, int32_t n, uint8_t* buffer);
// Writes record n (from 1); n = count + 1 appends.
[[nodiscard]] Result<> record_write(RecordFile& file, int32_t n, const uint8_t* buffer);
// Whole-file walks in one call per block instead of one per record: reads up
// to max records from record n on and gives how many whole ones it read
// (fewer at the end of the file).
[[nodiscard]] Result<int32_t> record_read_many(const RecordFile& file, int32_t n, int32_t max,
                                               uint8_t* buffer);
// Writes count records from record n on.
[[nodiscard]] Result<> record_write_many(RecordFile& file, int32_t n, int32_t count,
                                         const uint8_t* buffer);
// Cuts the file back to its first count records (an append taken back).
[[nodiscard]] Result<> record_truncate(RecordFile& file, int32_t count);
// Opens a file emptied (created when missing), for rewriting it whole.
[[nodiscard]] Result<> record_create(RecordFile& file, std::string_view path, int record_length);
// Flushes the file's data to disk.
[[nodiscard]] Result<> record_sync(RecordFile& file);
// Starts writing the file's data to disk without waiting, so that a long
// rewrite overlaps its writing with the final record_sync; fails when the
// kernel reports the file's writing failed.
[[nodiscard]] Result<> record_start_sync(RecordFile& file);
// Flushes a directory's entries (renames, links) to disk; "" is ".".
[[nodiscard]] Result<> directory_sync(std::string_view directory);

enum class LockMode { shared, exclusive };

// Whole-file lock on an open record file; waits until it is granted.
[[nodiscard]] Result<> record_lock(RecordFile& file, LockMode mode);
[[nodiscard]] Result<> record_unlock(RecordFile& file);
// The same lock tried once, without waiting: one that another holds is a
// lock error with EWOULDBLOCK; a mount without a lock manager gives ENOLCK.
[[nodiscard]] Result<> record_try_lock(RecordFile& file, LockMode mode);

// Holds a whole-file lock for one scope; test held() before relying on it,
// and error() tells why it is not (the lock call's own error).
class RecordLock {
 public:
  RecordLock(RecordFile& file, LockMode mode) : file_(file), result_(record_lock(file_, mode)) {}
  // A lock that cannot be let go here goes with the file's descriptor when
  // it is closed; a destructor has no one to tell.
  ~RecordLock() {
    if (result_) static_cast<void>(record_unlock(file_));
  }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  [[nodiscard]] bool held() const { return result_.ok(); }
  const DataError& error() const { return result_.error(); }

 private:
  RecordFile& file_;
  Result<> result_;
};

// Calls visit(n, bytes) for records first..last in order, read in blocks of
// per_block records, until visit returns false. With lock_each_block every
// block is read under the file's shared lock, let go again before visit sees
// its records (no lock is held while visit waits for anything); otherwise the
// caller holds whatever lock it needs. A file that ends before `last` simply
// ends the walk: walk_to_end as `last` walks what the file holds, its length
// read under each block's lock.
inline constexpr int32_t walk_to_end = INT32_MAX;

template <typename Visit>
[[nodiscard]] Result<> record_walk(RecordFile& file, int32_t first, int32_t last, int32_t per_block,
                                   bool lock_each_block, Visit&& visit) {
  if (first < 1) first = 1;
  if (last < first) return {};
  std::vector<uint8_t> block(static_cast<size_t>(per_block) *
                             static_cast<size_t>(file.record_length));
  for (int32_t at = first; at <= last;) {
    int32_t want = std::min(per_block, last - at + 1);
    std::optional<RecordLock> lock;
    if (lock_each_block) {
      lock.emplace(file, LockMode::shared);
      if (!lock->held()) return lock->error();
    }
    Result<int32_t> read = record_read_many(file, at, want, block.data());
    lock.reset();
    if (!read) return read.error();
    const int32_t got = *read;
    for (int32_t i = 0; i < got; ++i)
      if (!visit(at + i,
                 block.data() + static_cast<size_t>(i) * static_cast<size_t>(file.record_length)))
        return {};
    if (got < want) return {};
    at += got;
  }
  return {};
}

// The usage lock, let go when it goes out of scope (move-only).
struct UsageLock {
  UniqueFd fd;
};

inline constexpr const char* usage_lock_file_name = "Morvanto.Lck";

// Takes the usage lock of the directory (normally "."): shared for a door or
// MVEdit, exclusive for MVEvent. Waits at most wait_ms milliseconds (a negative
// wait: without limit). Not granted in time: a lock error with EWOULDBLOCK;
// a lock file that is not a regular file: an open error with EINVAL; any
// other failure (ENOLCK: no lock manager on the mount) with its errno.
[[nodiscard]] Result<> usage_lock(UsageLock& lock, std::string_view directory, LockMode mode,
                                  int wait_ms);
void usage_unlock(UsageLock& lock);

// Move-only owner of a text file open for reading.
struct TextReader {
  std::FILE* file = nullptr;
  bool at_end = true;
  int error = 0;  // errno of the read that failed (text_failed)

  TextReader() = default;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;
  TextReader(TextReader&& other) noexcept
      : file(std::exchange(other.file, nullptr)),
        at_end(std::exchange(other.at_end, true)),
        error(std::exchange(other.error, 0)) {}
  TextReader& operator=(TextReader&& other) noexcept;
  ~TextReader();
};

// Opens a text file for reading (a regular file only); the error tells why not.
[[nodiscard]] Result<> text_open(TextReader& reader, std::string_view path);
// Reads the next line without its line end. At the end of the file it returns
// false and leaves line empty: a missing line reads as empty text. A read
// error ends the file too; text_failed tells the two apart.
bool text_read_line(TextReader& reader, std::string& line);
// True once no byte is left to read.
bool text_at_end(const TextReader& reader);
// True when reading the file failed (as opposed to reaching its end).
bool text_failed(const TextReader& reader);
void text_close(TextReader& reader);

// Reads up to max_lines lines (missing lines are empty text, so the result
// always holds max_lines entries); the error when the file cannot be opened
// or read.
[[nodiscard]] Result<std::vector<std::string>> text_read_lines(std::string_view path,
                                                               size_t max_lines);

// Appends bytes to a text file, creating it when missing; opened and closed
// for each call.
[[nodiscard]] Result<> text_append(std::string_view path, std::string_view bytes);

}  // namespace mv
