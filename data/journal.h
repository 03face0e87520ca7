// Changes that span both data files, made so that a kill at any instant, or
// a failed read or write, never leaves half of one behind.
//
// Such a change (a download: the file record finished, the recipient's
// download counters and the sender's active counters moved; an erase; an
// expiry pass of MVEvent) is made under the exclusive locks of both files,
// taken in one order everywhere, MVFiles.Dat first. It goes through a redo
// journal, "MVData.Jnl" beside the data files:
//
//   1. the journal is written: for each changed byte range of a record, its
//      bytes before and after, and a checksum at the end; flushed to disk,
//      with its directory entry;
//   2. the after bytes are written into the records; both files flushed;
//   3. the journal is removed, and the removal flushed.
//
// A journal that is still there, complete, is a change that its program did
// not finish: the after bytes are written again (they are absolute values,
// so twice is as once), then the journal goes. An incomplete one (its
// checksum does not match) was cut off while being written, before any
// record changed, and is only removed. A read or write that fails while the
// records change puts the before bytes back and removes the journal, so the
// files are as they were; only when that fails too does the journal stay to
// be finished later.
//
// Why a journal, and not an order of writes that can be repaired: the
// recipient's download counters have no other record of the download (the
// finished file record is dropped once its sender has been told), so a kill
// between the file record and the counters could never be put right; and
// recomputing the senders' active counters from the file records would
// change what the sysop sees (MVEvent's expiry lets them go below zero, the
// editor's keys move no counter, the sysop may set them by hand).
//
// Why every lock checks for it: the after bytes overwrite whatever the
// records hold, so a leftover journal must be finished before anyone reads
// or changes those records. Every lock on a data file is therefore taken
// through lock_data_file below, which finishes a leftover journal first; the
// journal only ever appears while both exclusive locks are held, so a lock
// that found none cannot meet one while it is held.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/journal_format.h"
#include "platform/files.h"
#include "platform/result.h"

namespace mv {

inline constexpr const char* journal_file_name = "MVData.Jnl";

// The path of a data file (or the journal) in directory ("" or "." for the
// current directory).
std::string data_path(std::string_view directory, std::string_view name);

// What a killed program left in directory, looked at as the lock that
// finishes it would find it, without changing anything: no journal, a whole
// one (entries: its byte ranges) or one cut off while it was written. An
// open error with EINVAL is a journal that is no regular file.
struct LeftJournal {
  enum class State { none, whole, cut_off };
  State state = State::none;
  int entries = 0;
};
[[nodiscard]] Result<LeftJournal> look_at_journal(std::string_view directory);

// Finishes or removes a journal that a killed program left in directory,
// under the exclusive locks of both data files; fine when there was none.
// Errors name a data file or the journal as the programs call them.
[[nodiscard]] Result<> finish_interrupted_change(std::string_view directory);

// Locks the open data file `name` of directory, first finishing a change a
// killed program left (so that nobody reads or builds on half of it). The
// caller must hold no lock on the other data file: finishing takes both.
[[nodiscard]] Result<> lock_data_file(RecordFile& file, LockMode mode, std::string_view directory,
                                      std::string_view name);

// The lock of lock_data_file for one scope.
class DataFileLock {
 public:
  DataFileLock(RecordFile& file, LockMode mode, std::string_view directory, std::string_view name)
      : file_(file), result_(lock_data_file(file, mode, directory, name)) {}
  // As RecordLock's: a lock that cannot be let go goes when the file closes.
  ~DataFileLock() {
    if (result_) static_cast<void>(record_unlock(file_));
  }
  DataFileLock(const DataFileLock&) = delete;
  DataFileLock& operator=(const DataFileLock&) = delete;
  [[nodiscard]] bool held() const { return result_.ok(); }
  const DataError& error() const { return result_.error(); }

 private:
  RecordFile& file_;
  Result<> result_;
};

// Both data files of a directory, open and held under their exclusive locks
// for one change that spans them.
struct BothDataFiles {
  std::string directory;
  RecordFile files, users;
  std::optional<RecordLock> files_lock, users_lock;

  RecordFile& operator[](DataFile which) { return which == DataFile::files ? files : users; }
};

// Opens both data files of directory and takes their exclusive locks,
// MVFiles.Dat first, after finishing a change a killed program left.
[[nodiscard]] Result<> lock_both_data_files(BothDataFiles& both, std::string_view directory);

// One change spanning both files, under the locks of a BothDataFiles. Changes
// are noted in any order (each record at most once) and reach the records
// only through commit; a change never committed leaves the files as they
// were. The journal is written as changes are noted, so memory stays small
// whatever their number.
class DataChange {
 public:
  explicit DataChange(BothDataFiles& both);
  ~DataChange();
  DataChange(const DataChange&) = delete;
  DataChange& operator=(const DataChange&) = delete;

  // Bytes offset.. of record n (from 1) are to become after; before is what
  // they hold now.
  void change(DataFile file, int32_t n, int offset, std::span<const uint8_t> before,
              std::span<const uint8_t> after);
  // Record n is to become after (whole records; only the bytes that differ
  // are noted).
  void change_record(DataFile file, int32_t n, const uint8_t* before, const uint8_t* after);
  bool empty() const { return entries_ == 0; }

  // Writes the change into the records as described atop this file. When it
  // fails the records are as they were, unless even putting them back
  // failed (then the journal stays, and the next lock finishes the change).
  [[nodiscard]] Result<> commit();

 private:
  void write_out(const uint8_t* bytes, size_t length);
  void flush_buffer();
  void fail(DataError error);

  BothDataFiles& both_;
  std::string path_;
  UniqueFd fd_;
  std::vector<uint8_t> buffer_;
  uint64_t checksum_;
  uint32_t entries_ = 0;
  std::optional<DataError> failed_;
  bool done_ = false;
};

}  // namespace mv
