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
// running program. It is a flock on the data directory itself.
//
// Text files follow the DOS line rules: a line ends at CR, an LF after it is
// skipped; a lone LF also ends a line, as files edited on Linux have them.
// Every line end written is CR LF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

struct RecordFile {
  int fd = -1;
  int record_length = 0;
};

// Opens for reading and writing, creating an empty file when it is missing.
bool record_open(RecordFile& file, std::string_view path, int record_length);
void record_close(RecordFile& file);
bool record_is_open(const RecordFile& file);
// File length / record length, taken afresh on every call.
int32_t record_count(const RecordFile& file);
// Fills buffer with record n (from 1); a record beyond the end leaves buffer as
// it was and returns false.
bool record_read(const RecordFile& file, int32_t n, uint8_t* buffer);
// Writes record n (from 1); n = count + 1 appends.
bool record_write(RecordFile& file, int32_t n, const uint8_t* buffer);
// Whole-file walks in one call per block instead of one per record: reads up
// to max records from record n on and gives how many whole ones it read.
int32_t record_read_many(const RecordFile& file, int32_t n, int32_t max, uint8_t* buffer);
// Writes count records from record n on.
bool record_write_many(RecordFile& file, int32_t n, int32_t count, const uint8_t* buffer);
// Opens a file emptied (created when missing), for rewriting it whole.
bool record_create(RecordFile& file, std::string_view path, int record_length);
// Flushes the file's data to disk.
bool record_sync(RecordFile& file);
// Starts writing the file's data to disk without waiting, so that a long
// rewrite overlaps its writing with the final record_sync.
void record_start_sync(RecordFile& file);
// Flushes a directory's entries (renames, links) to disk; "" is ".".
bool directory_sync(std::string_view directory);

enum class LockMode { shared, exclusive };

// Whole-file lock on an open record file; waits until it is granted.
bool record_lock(RecordFile& file, LockMode mode);
void record_unlock(RecordFile& file);

// Holds a whole-file lock for one scope.
class RecordLock {
 public:
  RecordLock(RecordFile& file, LockMode mode) : file_(file) { record_lock(file_, mode); }
  ~RecordLock() { record_unlock(file_); }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  RecordFile& file_;
};

struct UsageLock {
  int fd = -1;
};

// Takes the usage lock of the directory (normally "."): shared for a door or
// MVEdit, exclusive for MVEvent. Waits at most wait_ms milliseconds (a negative
// wait: without limit); false when it was not granted in time.
bool usage_lock(UsageLock& lock, std::string_view directory, LockMode mode, int wait_ms);
void usage_unlock(UsageLock& lock);

struct TextReader {
  std::FILE* file = nullptr;
  bool at_end = true;
};

// Opens a text file for reading; false when it cannot be opened.
bool text_open(TextReader& reader, std::string_view path);
// Reads the next line without its line end. At the end of the file it returns
// false and leaves line empty: a missing line reads as empty text.
bool text_read_line(TextReader& reader, std::string& line);
// True once no byte is left to read.
bool text_at_end(const TextReader& reader);
void text_close(TextReader& reader);

// Reads up to max_lines lines (missing lines are empty text, so the result
// always holds max_lines entries); nothing when the file cannot be opened.
std::optional<std::vector<std::string>> text_read_lines(std::string_view path, size_t max_lines);

// Appends bytes to a text file, creating it when missing; opened and closed
// for each call.
bool text_append(std::string_view path, std::string_view bytes);

}  // namespace mv
