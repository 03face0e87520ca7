// The redo journal of changes that span both data files; see journal.h.
//
// The journal file: "MVJ1", then one entry per changed byte range (file
// 'F' or 'U', record number u32, offset u16, length u16, the bytes before,
// the bytes after), then 'E', the number of entries u32 and an FNV-1a
// checksum u64 of everything before it; integers little-endian. It is
// written and read in blocks, so its length costs no memory.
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
#include <cerrno>
#include <cstring>

#include "records/file_record.h"
#include "records/user_record.h"

namespace mv {

namespace {

constexpr uint8_t magic[4] = {'M', 'V', 'J', '1'};
constexpr uint8_t end_mark = 'E';
constexpr uint64_t fnv_offset = 14695981039346656037ull;
constexpr uint64_t fnv_prime = 1099511628211ull;
constexpr size_t io_block = 64 * 1024;
constexpr int32_t span_records = 1024;
constexpr size_t sync_step = 4 * 1024 * 1024;

uint64_t checksum_of(uint64_t sum, const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) sum = (sum ^ bytes[i]) * fnv_prime;
  return sum;
}

void put_le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t get_le(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= uint64_t{in[i]} << (8 * i);
  return value;
}

int record_length_of(DataFile file) {
  return file == DataFile::files ? file_record_size : user_record_size;
}

const char* name_of(DataFile file) {
  return file == DataFile::files ? files_file_name : users_file_name;
}

bool set_error(DataError& error, DataError::Step step, std::string file) {
  error.step = step;
  error.file = std::move(file);
  return false;
}

// One entry of the journal as read back.
struct Entry {
  DataFile file = DataFile::files;
  int32_t record = 0;
  int offset = 0;
  std::vector<uint8_t> before, after;
};

// Reads the journal back in blocks, checking it as it goes.
class JournalReader {
 public:
  enum class Next { entry, end, invalid, failed };

  explicit JournalReader(int fd) : fd_(fd), buffer_(io_block) {}

  // The first call also checks the magic.
  Next next(Entry& entry) {
    if (!started_) {
      started_ = true;
      uint8_t head[4];
      Next got = take(head, 4);
      if (got != Next::entry) return got;
      if (std::memcmp(head, magic, 4) != 0) return Next::invalid;
    }
    uint8_t head[9];
    Next got = take(head, 1);
    if (got != Next::entry) return got;
    if (head[0] == end_mark) return finish();
    if (head[0] != 'F' && head[0] != 'U') return Next::invalid;
    if ((got = take(head + 1, 8)) != Next::entry) return got;
    entry.file = static_cast<DataFile>(head[0]);
    entry.record = static_cast<int32_t>(get_le(head + 1, 4));
    entry.offset = static_cast<int>(get_le(head + 5, 2));
    const int length = static_cast<int>(get_le(head + 7, 2));
    if (entry.record < 1 || length < 1 || entry.offset + length > record_length_of(entry.file))
      return Next::invalid;
    entry.before.resize(static_cast<size_t>(length));
    entry.after.resize(static_cast<size_t>(length));
    if ((got = take(entry.before.data(), entry.before.size())) != Next::entry) return got;
    if ((got = take(entry.after.data(), entry.after.size())) != Next::entry) return got;
    ++entries_;
    return Next::entry;
  }

 private:
  // The trailer: the count and the checksum, and nothing after them.
  Next finish() {
    uint8_t tail[4];
    Next got = take(tail, 4);
    if (got != Next::entry) return got;
    const uint64_t expected = sum_;
    uint8_t stored[8];
    if ((got = take(stored, 8)) != Next::entry) return got;
    if (get_le(tail, 4) != entries_ || get_le(stored, 8) != expected) return Next::invalid;
    uint8_t extra;
    got = take(&extra, 1);
    if (got == Next::failed) return got;
    return got == Next::invalid ? Next::end : Next::invalid;
  }

  // Exactly length bytes; invalid when the file ends first.
  Next take(uint8_t* out, size_t length) {
    while (length > 0) {
      if (at_ == filled_) {
        ssize_t n;
        do n = pread(fd_, buffer_.data(), buffer_.size(), offset_);
        while (n < 0 && errno == EINTR);
        if (n < 0) return Next::failed;
        if (n == 0) return Next::invalid;
        offset_ += n;
        at_ = 0;
        filled_ = static_cast<size_t>(n);
      }
      size_t part = std::min(length, filled_ - at_);
      std::memcpy(out, buffer_.data() + at_, part);
      sum_ = checksum_of(sum_, out, part);
      at_ += part;
      out += part;
      length -= part;
    }
    return Next::entry;
  }

  int fd_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, filled_ = 0;
  off_t offset_ = 0;
  uint64_t sum_ = fnv_offset;
  uint32_t entries_ = 0;
  bool started_ = false;
};

// Changes records of one file in spans (see atop this file): a span is read
// whole when its first change comes, and written back from its first record
// to its last changed one.
class SpanPatcher {
 public:
  explicit SpanPatcher(RecordFile& file)
      : file_(file), length_(static_cast<size_t>(file.record_length)) {}

  // Bytes offset.. of record n become bytes; a record beyond the end of the
  // file (cut short by hand) is passed over: there is nothing to change.
  bool patch(int32_t n, int offset, const std::vector<uint8_t>& bytes) {
    if (loaded_ && (n < first_ || n >= first_ + span_records) && !flush()) return false;
    if (!loaded_) {
      if (buffer_.empty()) buffer_.resize(static_cast<size_t>(span_records) * length_);
      count_ = record_read_many(file_, n, span_records, buffer_.data());
      if (count_ < 0) {
        read_failed_ = true;
        return false;
      }
      first_ = n;
      loaded_ = true;
    }
    if (n >= first_ + count_) return true;
    std::memcpy(
        buffer_.data() + static_cast<size_t>(n - first_) * length_ + static_cast<size_t>(offset),
        bytes.data(), bytes.size());
    changed_ = std::max(changed_, n - first_ + 1);
    return true;
  }
  bool flush() {
    bool ok = changed_ == 0 || record_write_many(file_, first_, changed_, buffer_.data());
    // Writing to disk starts while later spans are still being changed, so
    // the flush at the end has less to wait for.
    unsynced_ += static_cast<size_t>(changed_) * length_;
    if (unsynced_ >= sync_step) {
      ok = record_start_sync(file_) && ok;
      unsynced_ = 0;
    }
    loaded_ = false;
    changed_ = 0;
    return ok;
  }
  bool read_failed() const { return read_failed_; }

 private:
  RecordFile& file_;
  size_t length_;
  std::vector<uint8_t> buffer_;
  int32_t first_ = 0;
  int32_t count_ = 0;    // records read into the span
  int32_t changed_ = 0;  // records from the first up to the last changed one
  size_t unsynced_ = 0;  // bytes written since writing to disk was last started
  bool loaded_ = false;
  bool read_failed_ = false;
};

enum class Side { before, after };

// Writes one side of every entry of the journal at path into the records.
// With check, a journal that is not complete changes nothing and gives
// `incomplete`.
enum class Applied { done, incomplete, failed };
Applied apply_journal(BothDataFiles& both, const std::string& path, Side side, bool check,
                      DataError& error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    set_error(error, DataError::Step::open, journal_file_name);
    return Applied::failed;
  }
  Entry entry;
  if (check) {
    JournalReader reader(fd);
    JournalReader::Next next;
    while ((next = reader.next(entry)) == JournalReader::Next::entry) {
    }
    if (next != JournalReader::Next::end) {
      close(fd);
      if (next == JournalReader::Next::invalid) return Applied::incomplete;
      set_error(error, DataError::Step::read, journal_file_name);
      return Applied::failed;
    }
  }
  SpanPatcher files(both.files), users(both.users);
  JournalReader reader(fd);
  JournalReader::Next next = JournalReader::Next::failed;
  bool ok = true;
  while (ok && (next = reader.next(entry)) == JournalReader::Next::entry) {
    SpanPatcher& patcher = entry.file == DataFile::files ? files : users;
    if (!patcher.patch(entry.record, entry.offset,
                       side == Side::after ? entry.after : entry.before)) {
      set_error(error, patcher.read_failed() ? DataError::Step::read : DataError::Step::write,
                name_of(entry.file));
      ok = false;
    }
  }
  close(fd);
  if (ok && next != JournalReader::Next::end) {
    set_error(error, DataError::Step::read, journal_file_name);
    ok = false;
  }
  if (ok && !files.flush()) ok = set_error(error, DataError::Step::write, files_file_name);
  if (ok && !users.flush()) ok = set_error(error, DataError::Step::write, users_file_name);
  return ok ? Applied::done : Applied::failed;
}

// Both files flushed, then the journal removed and the removal flushed.
bool settle(BothDataFiles& both, const std::string& path, DataError& error) {
  if (!record_sync(both.files)) return set_error(error, DataError::Step::write, files_file_name);
  if (!record_sync(both.users)) return set_error(error, DataError::Step::write, users_file_name);
  if (unlink(path.c_str()) != 0 && errno != ENOENT)
    return set_error(error, DataError::Step::write, journal_file_name);
  if (!directory_sync(both.directory))
    return set_error(error, DataError::Step::write, journal_file_name);
  return true;
}

bool journal_present(const std::string& path) {
  return access(path.c_str(), F_OK) == 0 || errno != ENOENT;
}

bool open_and_lock_both(BothDataFiles& both, std::string_view directory, DataError& error) {
  both.directory = std::string(directory);
  both.users_lock.reset();
  both.files_lock.reset();
  for (DataFile which : {DataFile::files, DataFile::users}) {
    if (!record_open(both[which], data_path(directory, name_of(which)), record_length_of(which)))
      return set_error(error, DataError::Step::open, name_of(which));
  }
  both.files_lock.emplace(both.files, LockMode::exclusive);
  if (!both.files_lock->held()) {
    both.files_lock.reset();
    return set_error(error, DataError::Step::lock, files_file_name);
  }
  both.users_lock.emplace(both.users, LockMode::exclusive);
  if (!both.users_lock->held()) {
    both.users_lock.reset();
    both.files_lock.reset();
    return set_error(error, DataError::Step::lock, users_file_name);
  }
  return true;
}

// Under both locks: finishes the journal at path, or removes it when it is
// incomplete.
bool finish_under_locks(BothDataFiles& both, const std::string& path, DataError& error) {
  if (!journal_present(path)) return true;
  switch (apply_journal(both, path, Side::after, true, error)) {
    case Applied::failed:
      return false;
    case Applied::incomplete:
      if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return set_error(error, DataError::Step::write, journal_file_name);
      if (!directory_sync(both.directory))
        return set_error(error, DataError::Step::write, journal_file_name);
      return true;
    case Applied::done:
      return settle(both, path, error);
  }
  return false;
}

}  // namespace

std::string data_path(std::string_view directory, std::string_view name) {
  if (directory.empty() || directory == ".") return std::string(name);
  std::string path(directory);
  if (path.back() != '/' && path.back() != '\\') path += '/';
  return path + std::string(name);
}

bool finish_interrupted_change(std::string_view directory, DataError& error) {
  const std::string path = data_path(directory, journal_file_name);
  if (!journal_present(path)) return true;
  BothDataFiles both;
  return open_and_lock_both(both, directory, error) && finish_under_locks(both, path, error);
}

bool lock_data_file(RecordFile& file, LockMode mode, std::string_view directory,
                    std::string_view name, DataError& error) {
  const std::string path = data_path(directory, journal_file_name);
  for (;;) {
    if (!record_lock(file, mode)) return set_error(error, DataError::Step::lock, std::string(name));
    if (!journal_present(path)) return true;
    if (!record_unlock(file)) return set_error(error, DataError::Step::lock, std::string(name));
    if (!finish_interrupted_change(directory, error)) return false;
  }
}

bool lock_both_data_files(BothDataFiles& both, std::string_view directory, DataError& error) {
  if (!open_and_lock_both(both, directory, error)) return false;
  if (finish_under_locks(both, data_path(directory, journal_file_name), error)) return true;
  both.users_lock.reset();
  both.files_lock.reset();
  return false;
}

DataChange::DataChange(BothDataFiles& both)
    : both_(both), path_(data_path(both.directory, journal_file_name)), checksum_(fnv_offset) {}

DataChange::~DataChange() {
  if (fd_ < 0) return;
  // Never committed: no record has changed, and the journal must not change
  // them later; emptied first, it is harmless even where it cannot go.
  if (!done_) (void)!ftruncate(fd_, 0);
  close(fd_);
  if (!done_) unlink(path_.c_str());
}

void DataChange::fail(DataError::Step step, const std::string& file) {
  if (!failed_) failed_ = DataError{step, file};
}

void DataChange::write_out(const uint8_t* bytes, size_t length) {
  checksum_ = checksum_of(checksum_, bytes, length);
  buffer_.insert(buffer_.end(), bytes, bytes + length);
  if (buffer_.size() >= io_block) flush_buffer();
}

void DataChange::flush_buffer() {
  size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    ssize_t n = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail(DataError::Step::write, journal_file_name);
    if (n > 0) done += static_cast<size_t>(n);
  }
  buffer_.clear();
}

void DataChange::change(DataFile file, int32_t n, int offset, std::span<const uint8_t> before,
                        std::span<const uint8_t> after) {
  if (failed_ || done_ || before.size() != after.size() || before.empty()) return;
  if (std::memcmp(before.data(), after.data(), before.size()) == 0) return;
  if (fd_ < 0) {
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) return fail(DataError::Step::open, journal_file_name);
    write_out(magic, sizeof magic);
  }
  std::vector<uint8_t> head;
  head.push_back(static_cast<uint8_t>(file));
  put_le(head, static_cast<uint32_t>(n), 4);
  put_le(head, static_cast<uint16_t>(offset), 2);
  put_le(head, static_cast<uint16_t>(before.size()), 2);
  write_out(head.data(), head.size());
  write_out(before.data(), before.size());
  write_out(after.data(), after.size());
  ++entries_;
}

void DataChange::change_record(DataFile file, int32_t n, const uint8_t* before,
                               const uint8_t* after) {
  const int length = record_length_of(file);
  int first = 0, last = length - 1;
  while (first < length && before[first] == after[first]) ++first;
  if (first == length) return;
  while (before[last] == after[last]) --last;
  const auto span = static_cast<size_t>(last - first + 1);
  change(file, n, first, {before + first, span}, {after + first, span});
}

bool DataChange::commit(DataError& error) {
  if (done_) return set_error(error, DataError::Step::write, journal_file_name);
  if (!failed_ && entries_ == 0) {
    done_ = true;
    return true;
  }
  if (!failed_) {
    std::vector<uint8_t> tail;
    tail.push_back(end_mark);
    put_le(tail, entries_, 4);
    checksum_ = checksum_of(checksum_, tail.data(), tail.size());
    put_le(tail, checksum_, 8);
    buffer_.insert(buffer_.end(), tail.begin(), tail.end());
    flush_buffer();
  }
  // Until the journal is on disk with its name, no record may change.
  if (!failed_ && fsync(fd_) != 0) fail(DataError::Step::write, journal_file_name);
  if (!failed_ && !directory_sync(both_.directory)) fail(DataError::Step::write, journal_file_name);
  if (failed_) {
    error = *failed_;
    return false;  // the destructor removes what was written of the journal
  }
  close(fd_);
  fd_ = -1;
  done_ = true;
  if (apply_journal(both_, path_, Side::after, false, error) == Applied::failed) {
    DataError undo;
    // Put back what was written; if that fails too, the journal stays and
    // the next lock finishes the change instead.
    if (apply_journal(both_, path_, Side::before, false, undo) == Applied::done)
      (void)settle(both_, path_, undo);
    return false;
  }
  return settle(both_, path_, error);
}

}  // namespace mv
