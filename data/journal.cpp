// The redo journal of changes that span both data files; see journal.h, and
// journal_format.h for the file's bytes. It is written and read in blocks,
// so its length costs no memory.
//
// The journal's own name is used as it is, not resolved without regard to
// letter case: every lock looks for it, and one access(2) is all that costs.
//
// The records are changed in spans: the records from the first changed one
// of a block to the last are read, changed in memory and written back in one
// write. The locks of both files are held throughout, so the unchanged
// records in a span are written back as they are.
#include "data/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/path.h"
#include "records/file_record.h"
#include "records/user_record.h"

namespace mv {

namespace {

using Step = DataError::Step;

constexpr size_t io_block = size_t{64} * 1024;
constexpr int32_t span_records = 1024;
constexpr size_t sync_step = size_t{4} * 1024 * 1024;

void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put_le(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A failure on the journal itself, with the errno of the call that failed.
DataError journal_error(Step step, std::string_view directory, int error = errno) {
  return DataError{step, journal_file_name, data_path(directory, journal_file_name), error};
}

// The journal opened as a regular file at its own name, never waited on: a
// FIFO put there would block the open for ever, and a link would point the
// change elsewhere. Anything else is an open failure (EINVAL when it is not
// a regular file, as for the data files).
Result<UniqueFd> open_journal(const std::string& path, int flags, std::string_view directory) {
  UniqueFd fd = open_regular(AT_FDCWD, path, flags, false);
  if (!fd) return journal_error(Step::open, directory);
  return fd;
}

// Changes records of one file in spans (see atop this file): a span is read
// whole when its first change comes, and written back from its first record
// to its last changed one.
class SpanPatcher {
 public:
  SpanPatcher(RecordFile& file, DataFile which)
      : file_(file), which_(which), length_(static_cast<size_t>(file.record_length)) {}

  // Bytes offset.. of record n become bytes; a record beyond the end of the
  // file (cut short by hand) is passed over: there is nothing to change.
  Result<> patch(int32_t n, int offset, const std::vector<uint8_t>& bytes) {
    if (loaded_ && (n < first_ || n >= first_ + span_records)) {
      if (Result<> flushed = flush(); !flushed) return flushed;
    }
    if (!loaded_) {
      if (buffer_.empty()) buffer_.resize(static_cast<size_t>(span_records) * length_);
      Result<int32_t> read = record_read_many(file_, n, span_records, buffer_.data());
      if (!read) return renamed(read.error(), name_of(which_));
      count_ = *read;
      first_ = n;
      loaded_ = true;
    }
    if (n >= first_ + count_) return {};
    std::memcpy(
        buffer_.data() + static_cast<size_t>(n - first_) * length_ + static_cast<size_t>(offset),
        bytes.data(), bytes.size());
    changed_ = std::max(changed_, n - first_ + 1);
    return {};
  }
  Result<> flush() {
    Result<> written;
    if (changed_ > 0) written = record_write_many(file_, first_, changed_, buffer_.data());
    // Writing to disk starts while later spans are still being changed, so
    // the flush at the end has less to wait for.
    unsynced_ += static_cast<size_t>(changed_) * length_;
    if (unsynced_ >= sync_step) {
      Result<> started = record_start_sync(file_);
      if (written) written = started;
      unsynced_ = 0;
    }
    loaded_ = false;
    changed_ = 0;
    if (!written) return renamed(written.error(), name_of(which_));
    return {};
  }

 private:
  RecordFile& file_;
  DataFile which_;
  size_t length_;
  std::vector<uint8_t> buffer_;
  int32_t first_ = 0;
  int32_t count_ = 0;    // records read into the span
  int32_t changed_ = 0;  // records from the first up to the last changed one
  size_t unsynced_ = 0;  // bytes written since writing to disk was last started
  bool loaded_ = false;
};

enum class Side { before, after };

// Whether a journal is whole: read through once without changing anything.
Result<bool> journal_complete(int fd, std::string_view directory) {
  JournalReader reader(fd);
  JournalEntry entry;
  JournalReader::Next next;
  while ((next = reader.next(entry)) == JournalReader::Next::entry) {
  }
  if (next == JournalReader::Next::failed) return journal_error(Step::read, directory);
  return next == JournalReader::Next::end;
}

// Writes one side of every entry of the journal at path into the records.
// With check, a journal that is not complete changes nothing and gives
// false.
Result<bool> apply_journal(BothDataFiles& both, const std::string& path, Side side, bool check) {
  Result<UniqueFd> opened = open_journal(path, O_RDONLY, both.directory);
  if (!opened) return opened.error();
  const UniqueFd fd = std::move(*opened);
  if (check) {
    Result<bool> complete = journal_complete(fd.get(), both.directory);
    if (!complete || !*complete) return complete;
  }
  SpanPatcher files(both.files, DataFile::files), users(both.users, DataFile::users);
  JournalReader reader(fd.get());
  JournalEntry entry;
  JournalReader::Next next;
  while ((next = reader.next(entry)) == JournalReader::Next::entry) {
    SpanPatcher& patcher = entry.file == DataFile::files ? files : users;
    Result<> patched =
        patcher.patch(entry.record, entry.offset, side == Side::after ? entry.after : entry.before);
    if (!patched) return patched.error();
  }
  if (next != JournalReader::Next::end)
    return journal_error(Step::read, both.directory,
                         next == JournalReader::Next::failed ? errno : 0);
  if (Result<> flushed = files.flush(); !flushed) return flushed.error();
  if (Result<> flushed = users.flush(); !flushed) return flushed.error();
  return true;
}

// The journal removed and the removal flushed.
Result<> remove_journal(const std::string& path, std::string_view directory) {
  if (unlink(path.c_str()) != 0 && errno != ENOENT) return journal_error(Step::write, directory);
  if (Result<> synced = directory_sync(directory); !synced)
    return renamed(synced.error(), journal_file_name);
  return {};
}

// Both files flushed, then the journal removed and the removal flushed.
Result<> settle(BothDataFiles& both, const std::string& path) {
  if (Result<> synced = record_sync(both.files); !synced)
    return renamed(synced.error(), files_file_name);
  if (Result<> synced = record_sync(both.users); !synced)
    return renamed(synced.error(), users_file_name);
  return remove_journal(path, both.directory);
}

bool journal_present(const std::string& path) {
  return access(path.c_str(), F_OK) == 0 || errno != ENOENT;
}

Result<> open_and_lock_both(BothDataFiles& both, std::string_view directory) {
  both.directory = std::string(directory);
  both.users_lock.reset();
  both.files_lock.reset();
  for (DataFile which : {DataFile::files, DataFile::users}) {
    Result<> opened =
        record_open(both[which], data_path(directory, name_of(which)), record_length_of(which));
    if (!opened) return renamed(opened.error(), name_of(which));
  }
  for (DataFile which : {DataFile::files, DataFile::users}) {
    std::optional<RecordLock>& lock = which == DataFile::files ? both.files_lock : both.users_lock;
    lock.emplace(both[which], LockMode::exclusive);
    if (!lock->held()) {
      DataError error = renamed(lock->error(), name_of(which));
      both.users_lock.reset();
      both.files_lock.reset();
      return error;
    }
  }
  return {};
}

// Under both locks: finishes the journal at path, or removes it when it is
// incomplete.
Result<> finish_under_locks(BothDataFiles& both, const std::string& path) {
  if (!journal_present(path)) return {};
  Result<bool> applied = apply_journal(both, path, Side::after, true);
  if (!applied) return applied.error();
  if (!*applied) return remove_journal(path, both.directory);
  return settle(both, path);
}

}  // namespace

std::string data_path(std::string_view directory, std::string_view name) {
  if (directory.empty() || directory == ".") return std::string(name);
  std::string path(directory);
  if (path.back() != '/' && path.back() != '\\') path += '/';
  return path + std::string(name);
}

Result<LeftJournal> look_at_journal(std::string_view directory) {
  const std::string path = data_path(directory, journal_file_name);
  LeftJournal left;
  if (!journal_present(path)) return left;
  Result<UniqueFd> opened = open_journal(path, O_RDONLY, directory);
  if (!opened) return opened.error();
  JournalReader reader(opened->get());
  JournalEntry entry;
  JournalReader::Next next;
  while ((next = reader.next(entry)) == JournalReader::Next::entry) ++left.entries;
  if (next == JournalReader::Next::failed) return journal_error(Step::read, directory);
  left.state =
      next == JournalReader::Next::end ? LeftJournal::State::whole : LeftJournal::State::cut_off;
  return left;
}

Result<> finish_interrupted_change(std::string_view directory) {
  const std::string path = data_path(directory, journal_file_name);
  if (!journal_present(path)) return {};
  BothDataFiles both;
  if (Result<> locked = open_and_lock_both(both, directory); !locked) return locked;
  return finish_under_locks(both, path);
}

Result<> lock_data_file(RecordFile& file, LockMode mode, std::string_view directory,
                        std::string_view name) {
  const std::string path = data_path(directory, journal_file_name);
  for (;;) {
    if (Result<> locked = record_lock(file, mode); !locked)
      return renamed(locked.error(), std::string(name));
    if (!journal_present(path)) return {};
    if (Result<> unlocked = record_unlock(file); !unlocked)
      return renamed(unlocked.error(), std::string(name));
    if (Result<> finished = finish_interrupted_change(directory); !finished) return finished;
  }
}

Result<> lock_both_data_files(BothDataFiles& both, std::string_view directory) {
  if (Result<> locked = open_and_lock_both(both, directory); !locked) return locked;
  Result<> finished = finish_under_locks(both, data_path(directory, journal_file_name));
  if (finished) return finished;
  both.users_lock.reset();
  both.files_lock.reset();
  return finished;
}

DataChange::DataChange(BothDataFiles& both)
    : both_(both),
      path_(data_path(both.directory, journal_file_name)),
      checksum_(journal_checksum_start) {}

DataChange::~DataChange() {
  if (!fd_) return;
  // Never committed: no record has changed, and the journal must not change
  // them later; emptied first, it is harmless even where it cannot go.
  if (!done_) (void)!ftruncate(fd_.get(), 0);
  fd_.reset();
  if (!done_) unlink(path_.c_str());
}

void DataChange::fail(DataError error) {
  if (!failed_) failed_ = std::move(error);
}

void DataChange::write_out(const uint8_t* bytes, size_t length) {
  checksum_ = journal_checksum(checksum_, bytes, length);
  buffer_.insert(buffer_.end(), bytes, bytes + length);
  if (buffer_.size() >= io_block) flush_buffer();
}

void DataChange::flush_buffer() {
  if (!failed_ && !write_all(fd_.get(), buffer_.data(), buffer_.size()))
    fail(journal_error(Step::write, both_.directory));
  buffer_.clear();
}

void DataChange::change(DataFile file, int32_t n, int offset, std::span<const uint8_t> before,
                        std::span<const uint8_t> after) {
  if (failed_ || done_ || before.size() != after.size() || before.empty()) return;
  if (std::memcmp(before.data(), after.data(), before.size()) == 0) return;
  if (!fd_) {
    Result<UniqueFd> opened = open_journal(path_, O_WRONLY | O_CREAT | O_TRUNC, both_.directory);
    if (!opened) return fail(opened.error());
    fd_ = std::move(*opened);
    write_out(journal_magic, sizeof journal_magic);
  }
  // On the stack: an expiry pass notes hundreds of thousands of these.
  std::array<uint8_t, 9> head;
  head[0] = static_cast<uint8_t>(file);
  put_le(head.data() + 1, static_cast<uint32_t>(n), 4);
  put_le(head.data() + 5, static_cast<uint16_t>(offset), 2);
  put_le(head.data() + 7, static_cast<uint16_t>(before.size()), 2);
  write_out(head.data(), head.size());
  write_out(before.data(), before.size());
  write_out(after.data(), after.size());
  ++entries_;
}

void DataChange::change_record(DataFile file, int32_t n, const uint8_t* before,
                               const uint8_t* after) {
  const int length = record_length_of(file);
  int first = 0, last = length - 1;
  // Eight bytes at a time first: most of a record is the same on both sides.
  while (first + 8 <= length && std::memcmp(before + first, after + first, 8) == 0) first += 8;
  while (first < length && before[first] == after[first]) ++first;
  if (first == length) return;
  while (last - 8 >= first && std::memcmp(before + last - 7, after + last - 7, 8) == 0) last -= 8;
  while (before[last] == after[last]) --last;
  const size_t span = static_cast<size_t>(last) - static_cast<size_t>(first) + 1;
  change(file, n, first, {before + first, span}, {after + first, span});
}

Result<> DataChange::commit() {
  if (done_) return journal_error(Step::write, both_.directory, EINVAL);
  if (!failed_ && entries_ == 0) {
    done_ = true;
    return {};
  }
  if (!failed_) {
    std::vector<uint8_t> tail;
    tail.push_back(journal_end_mark);
    put_le(tail, entries_, 4);
    checksum_ = journal_checksum(checksum_, tail.data(), tail.size());
    put_le(tail, checksum_, 8);
    buffer_.insert(buffer_.end(), tail.begin(), tail.end());
    flush_buffer();
  }
  // Until the journal is on disk with its name, no record may change.
  if (!failed_ && fsync(fd_.get()) != 0) fail(journal_error(Step::write, both_.directory));
  if (!failed_) {
    if (Result<> synced = directory_sync(both_.directory); !synced)
      fail(renamed(synced.error(), journal_file_name));
  }
  if (failed_) return *failed_;  // the destructor removes what was written of the journal
  // Flushed already: nothing a close could still fail to write.
  fd_.reset();
  done_ = true;
  Result<bool> applied = apply_journal(both_, path_, Side::after, false);
  if (!applied) {
    // Put back what was written; if that fails too, the journal stays and
    // the next lock finishes the change instead.
    Result<bool> undone = apply_journal(both_, path_, Side::before, false);
    if (undone) (void)settle(both_, path_);
    return applied.error();
  }
  return settle(both_, path_);
}

}  // namespace mv
