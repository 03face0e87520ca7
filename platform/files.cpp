// Record files, locks and text files on the host; see files.h.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/path.h"

namespace mv {

TextReader& TextReader::operator=(TextReader&& other) noexcept {
  if (this != &other) {
    text_close(*this);
    file = std::exchange(other.file, nullptr);
    at_end = std::exchange(other.at_end, true);
    error = std::exchange(other.error, 0);
  }
  return *this;
}

TextReader::~TextReader() {
  text_close(*this);
}

namespace {

using Step = DataError::Step;

// A failure of step on the file, with the errno of the call that just failed.
DataError failure(Step step, const RecordFile& file, int error = errno) {
  return DataError{step, file.path, file.path, error};
}

// A data file is a regular file at its own name: a FIFO there would block
// the open (or the first read) for ever, a device is no file of records,
// and a link as the last component is refused (O_NOFOLLOW: ELOOP), for
// MVEvent replaces the files by renaming, which would leave a link's target
// behind. Anything else is told as an open failure with EINVAL, as the
// usage lock's file is.
Result<> open_record_file(RecordFile& file, std::string_view path, int record_length, int flags) {
  record_close(file);
  std::string p = host_path(path);
  if (p.empty() || record_length <= 0) return DataError{Step::open, std::string(path), p, ENOENT};
  UniqueFd fd = open_regular(AT_FDCWD, p, flags, false);
  if (!fd) return DataError{Step::open, std::string(path), p, errno};
  file.fd = std::move(fd);
  file.record_length = record_length;
  file.path = std::move(p);
  return {};
}

}  // namespace

Result<> record_open(RecordFile& file, std::string_view path, int record_length) {
  return open_record_file(file, path, record_length, O_RDWR | O_CREAT);
}

Result<> record_open_existing(RecordFile& file, std::string_view path, int record_length) {
  return open_record_file(file, path, record_length, O_RDWR);
}

void record_close(RecordFile& file) {
  file.fd.reset();
}

bool record_is_open(const RecordFile& file) {
  return static_cast<bool>(file.fd);
}

int record_fd(const RecordFile& file) {
  return file.fd.get();
}

int32_t record_count(const RecordFile& file) {
  struct stat st;
  if (!file.fd || fstat(file.fd.get(), &st) != 0) return 0;
  int64_t count = static_cast<int64_t>(st.st_size) / file.record_length;
  return count > INT32_MAX ? INT32_MAX : static_cast<int32_t>(count);
}

namespace {

// Bytes read from offset on, up to length; stops early at the end of the
// file; -1 when a read failed.
ssize_t read_some(int fd, uint8_t* buffer, size_t length, off_t offset) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, buffer + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// As write_all (path.h), at offset: a write that took nothing is ENOSPC.
bool pwrite_all(int fd, const uint8_t* buffer, size_t length, off_t offset) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(fd, buffer + done, length - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool set_lock(int fd, short type, bool wait) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

Result<> record_read(const RecordFile& file, int32_t n, uint8_t* buffer) {
  if (!file.fd) return failure(Step::read, file, EBADF);
  if (n < 1) return failure(Step::read, file, 0);
  // Read into a scratch buffer first: a record cut short by the end of the
  // file must leave the caller's buffer as it was.
  uint8_t small[256];
  std::vector<uint8_t> large;
  auto length = static_cast<size_t>(file.record_length);
  uint8_t* tmp = small;
  if (length > sizeof small) {
    large.resize(length);
    tmp = large.data();
  }
  off_t offset = static_cast<off_t>(n - 1) * file.record_length;
  ssize_t got = read_some(file.fd.get(), tmp, length, offset);
  if (got < 0) return failure(Step::read, file);
  // Cut short by the end of the file: no system error, the record is not there.
  if (got != static_cast<ssize_t>(length)) return failure(Step::read, file, 0);
  std::copy(tmp, tmp + length, buffer);
  return {};
}

Result<int32_t> record_read_many(const RecordFile& file, int32_t n, int32_t max, uint8_t* buffer) {
  if (!file.fd) return failure(Step::read, file, EBADF);
  if (n < 1) return failure(Step::read, file, 0);
  if (max < 1) return 0;
  auto length = static_cast<size_t>(file.record_length);
  off_t offset = static_cast<off_t>(n - 1) * file.record_length;
  ssize_t got = read_some(file.fd.get(), buffer, length * static_cast<size_t>(max), offset);
  if (got < 0) return failure(Step::read, file);
  return static_cast<int32_t>(static_cast<size_t>(got) / length);
}

Result<> record_write(RecordFile& file, int32_t n, const uint8_t* buffer) {
  return record_write_many(file, n, 1, buffer);
}

Result<> record_write_many(RecordFile& file, int32_t n, int32_t count, const uint8_t* buffer) {
  if (!file.fd) return failure(Step::write, file, EBADF);
  if (n < 1 || count < 0) return failure(Step::write, file, EINVAL);
  off_t offset = static_cast<off_t>(n - 1) * file.record_length;
  if (!pwrite_all(file.fd.get(), buffer,
                  static_cast<size_t>(file.record_length) * static_cast<size_t>(count), offset))
    return failure(Step::write, file);
  return {};
}

Result<> record_truncate(RecordFile& file, int32_t count) {
  if (!file.fd) return failure(Step::write, file, EBADF);
  if (count < 0) return failure(Step::write, file, EINVAL);
  if (ftruncate(file.fd.get(), static_cast<off_t>(count) * file.record_length) != 0)
    return failure(Step::write, file);
  return {};
}

Result<> record_create(RecordFile& file, std::string_view path, int record_length) {
  return open_record_file(file, path, record_length, O_RDWR | O_CREAT | O_TRUNC);
}

Result<> directory_sync(std::string_view directory) {
  std::string dir = directory.empty() ? std::string(".") : host_path(directory);
  if (dir.empty()) dir = ".";
  UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return DataError{Step::open, std::string(directory), dir, errno};
  if (fsync(fd.get()) != 0) return DataError{Step::write, std::string(directory), dir, errno};
  return {};
}

Result<> record_sync(RecordFile& file) {
  if (!file.fd) return failure(Step::write, file, EBADF);
  if (fsync(file.fd.get()) != 0) return failure(Step::write, file);
  return {};
}

Result<> record_start_sync(RecordFile& file) {
  if (!file.fd) return failure(Step::write, file, EBADF);
  if (sync_file_range(file.fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0)
    return failure(Step::write, file);
  return {};
}

Result<> record_lock(RecordFile& file, LockMode mode) {
  if (!file.fd) return failure(Step::lock, file, EBADF);
  if (!set_lock(file.fd.get(), mode == LockMode::shared ? F_RDLCK : F_WRLCK, true))
    return failure(Step::lock, file);
  return {};
}

Result<> record_try_lock(RecordFile& file, LockMode mode) {
  if (!file.fd) return failure(Step::lock, file, EBADF);
  if (!set_lock(file.fd.get(), mode == LockMode::shared ? F_RDLCK : F_WRLCK, false))
    return failure(Step::lock, file, errno == EACCES || errno == EAGAIN ? EWOULDBLOCK : errno);
  return {};
}

Result<> record_unlock(RecordFile& file) {
  if (!file.fd) return failure(Step::lock, file, EBADF);
  if (!set_lock(file.fd.get(), F_UNLCK, false)) return failure(Step::lock, file);
  return {};
}

namespace {

// The lock file, opened for writing (an exclusive byte-range lock over NFS
// needs that), or for reading where a shared lock is all that is wanted and
// the file may not be written; never through a link, never a FIFO's wait.
UniqueFd open_lock_file(const std::string& path, LockMode mode) {
  UniqueFd fd = open_regular(AT_FDCWD, path, O_RDWR | O_CREAT, false);
  if (!fd && mode == LockMode::shared && (errno == EACCES || errno == EROFS))
    fd = open_regular(AT_FDCWD, path, O_RDONLY, false);
  return fd;
}

}  // namespace

Result<> usage_lock(UsageLock& lock, std::string_view directory, LockMode mode, int wait_ms) {
  usage_unlock(lock);
  std::string dir = host_path(directory);
  if (dir.empty()) dir = ".";
  const std::string path = dir + "/" + usage_lock_file_name;
  const auto fail = [&](Step step, int error) {
    return DataError{step, usage_lock_file_name, path, error};
  };
  UniqueFd fd = open_lock_file(path, mode);
  if (!fd) return fail(Step::open, errno);
  const short type = mode == LockMode::shared ? F_RDLCK : F_WRLCK;
  if (wait_ms < 0) {
    if (!set_lock(fd.get(), type, true)) return fail(Step::lock, errno);
    lock.fd = std::move(fd);
    return {};
  }
  // A bounded wait: F_OFD_SETLKW has no time-out, so the lock is tried
  // twenty times a second until the deadline.
  const int64_t deadline = monotonic_ms() + wait_ms;
  for (;;) {
    if (set_lock(fd.get(), type, false)) {
      lock.fd = std::move(fd);
      return {};
    }
    if (errno != EAGAIN && errno != EACCES) return fail(Step::lock, errno);
    if (monotonic_ms() >= deadline) return fail(Step::lock, EWOULDBLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void usage_unlock(UsageLock& lock) {
  lock.fd.reset();
}

namespace {

// The next byte or EOF; a read that failed keeps its errno for the caller.
int next_byte(TextReader& reader) {
  int c = std::getc(reader.file);
  if (c == EOF && std::ferror(reader.file) && reader.error == 0) reader.error = errno;
  return c;
}

}  // namespace

Result<> text_open(TextReader& reader, std::string_view path) {
  text_close(reader);
  std::string p = host_path(path);
  const auto failed = [&](int error) { return DataError{Step::open, std::string(path), p, error}; };
  if (p.empty()) return failed(ENOENT);
  // One lookup of the name: the file checked is the file read.
  struct stat st;
  UniqueFd fd = open_regular(AT_FDCWD, p, O_RDONLY, true, &st);
  if (!fd) return failed(S_ISDIR(st.st_mode) ? EISDIR : errno);
  reader.file = fdopen(fd.get(), "rb");
  if (!reader.file) return failed(errno);
  static_cast<void>(fd.release());  // the stream owns it now
  int c = next_byte(reader);
  reader.at_end = c == EOF;
  if (c != EOF) std::ungetc(c, reader.file);
  return {};
}

bool text_read_line(TextReader& reader, std::string& line) {
  line.clear();
  if (!reader.file || reader.at_end) return false;
  for (;;) {
    int c = next_byte(reader);
    if (c == EOF) break;
    if (c == '\r') {
      int next = next_byte(reader);
      if (next != '\n' && next != EOF) std::ungetc(next, reader.file);
      break;
    }
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  int c = next_byte(reader);
  reader.at_end = c == EOF;
  if (c != EOF) std::ungetc(c, reader.file);
  return true;
}

bool text_at_end(const TextReader& reader) {
  return !reader.file || reader.at_end;
}

bool text_failed(const TextReader& reader) {
  return reader.file && std::ferror(reader.file);
}

void text_close(TextReader& reader) {
  if (reader.file) std::fclose(reader.file);
  reader.file = nullptr;
  reader.at_end = true;
  reader.error = 0;
}

Result<std::vector<std::string>> text_read_lines(std::string_view path, size_t max_lines) {
  TextReader reader;
  if (Result<> opened = text_open(reader, path); !opened) return opened.error();
  std::vector<std::string> lines(max_lines);
  for (size_t i = 0; i < max_lines; ++i) {
    if (!text_read_line(reader, lines[i])) break;
  }
  if (text_failed(reader))
    return DataError{Step::read, std::string(path), host_path(path), reader.error};
  return lines;
}

Result<> text_append(std::string_view path, std::string_view bytes) {
  std::string p = host_path(path);
  if (p.empty()) return DataError{Step::open, std::string(path), p, ENOENT};
  UniqueFd fd(open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return DataError{Step::open, std::string(path), p, errno};
  if (!write_all(fd.get(), bytes.data(), bytes.size()))
    return DataError{Step::write, std::string(path), p, errno};
  if (!fd.close()) return DataError{Step::write, std::string(path), p, errno};
  return {};
}

}  // namespace mv
