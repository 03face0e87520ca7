// The store of sent files and the shared record helpers; see store.h.
#include "door/exchange/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "data/data_files.h"
#include "door/output/local_ansi.h"
#include "door/session/end.h"
#include "door/session/visit_end.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

namespace {

constexpr int stored_name_limit = 30000;
constexpr size_t copy_block = 64 * 1024;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The source's length is taken once. The kernel copies (a clone where the
// file system shares blocks); where it cannot, the bytes go through one
// buffer. A source that ends early is a failure.
bool copy_bytes(int in, int64_t length, int out) {
  while (length > 0) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(length), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      length -= n;
      continue;
    }
    if (n == 0) return false;  // the source shrank under us
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
        errno != EPERM)
      return false;
    break;
  }
  std::vector<char> buffer(length > 0 ? copy_block : 0);
  while (length > 0) {
    size_t want =
        length < static_cast<int64_t>(copy_block) ? static_cast<size_t>(length) : copy_block;
    ssize_t n = read(in, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (!write_all(out, buffer.data(), static_cast<size_t>(n))) return false;
    length -= n;
  }
  return true;
}

// A regular file opened for reading, or -1; with no_follow a link is refused.
int open_source(const std::string& path, bool no_follow, struct stat& st) {
  int in = open(path.c_str(), O_RDONLY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0));
  if (in < 0) return -1;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return -1;
  }
  return in;
}

// Both name one inode.
bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// A missing source is a failure, never created: a waiting record whose stored
// file is gone must not deliver an empty file as if it were the one sent.
bool copy_file(std::string_view source, std::string_view destination, CopyTarget target) {
  std::string from = host_path(source);
  std::string to = host_path(destination);
  if (from.empty() || to.empty()) return false;
  struct stat st;
  int in = open_source(from, false, st);
  if (in < 0) return false;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (target == CopyTarget::create) {
    flags |= O_EXCL | O_NOFOLLOW;
  } else {
    // A file copied onto itself already holds its bytes; truncating the
    // destination would destroy the source.
    struct stat existing;
    if (stat(to.c_str(), &existing) == 0 && existing.st_dev == st.st_dev &&
        existing.st_ino == st.st_ino) {
      close(in);
      return true;
    }
    flags |= O_TRUNC;
  }
  int out = open(to.c_str(), flags, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = copy_bytes(in, static_cast<int64_t>(st.st_size), out);
  close(in);
  if (close(out) != 0) ok = false;
  return ok;
}

std::string join_path(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.empty() || out.back() != '\\') out += '\\';
  out += name;
  return out;
}

// Names already present are listed once (the directory is matched without
// regard to letter case, as a DOS directory would be); each candidate is then
// created with O_EXCL, so two doors never take the same number.
StoredName next_stored_name(std::string_view storage_dir) {
  // The storage text is a prefix: split it into its directory and the start
  // of the file name (normally empty, the line ends in "\").
  size_t cut = storage_dir.find_last_of("\\/:");
  std::string dir_part =
      cut == std::string_view::npos ? "" : std::string(storage_dir.substr(0, cut + 1));
  std::string prefix(cut == std::string_view::npos ? storage_dir : storage_dir.substr(cut + 1));
  std::string host_dir;
  if (!dir_part.empty()) host_dir = host_path(dir_part);
  if (host_dir.empty()) host_dir.assign(1, '.');
  if (host_dir.size() > 1 && host_dir.back() == '/') host_dir.pop_back();

  std::unordered_set<std::string> taken;
  DIR* d = opendir(host_dir.c_str());
  if (!d) return {};
  while (dirent* e = readdir(d)) taken.insert(lower(e->d_name));
  closedir(d);

  for (int n = 1; n <= stored_name_limit; ++n) {
    std::string name = std::to_string(n) + ".MVN";
    std::string file = prefix + name;
    if (taken.count(lower(file))) continue;
    std::string host = host_dir;
    if (host != "/") host += '/';
    host += file;
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return StoredName(name, std::string(storage_dir) + name, host, fd);
    if (errno != EEXIST) return {};
  }
  return {};
}

StoredName::StoredName(std::string name, std::string path, std::string host, int fd)
    : name_(std::move(name)), path_(std::move(path)), host_(std::move(host)), fd_(fd) {}

StoredName::StoredName(StoredName&& other) noexcept
    : name_(std::move(other.name_)),
      path_(std::move(other.path_)),
      host_(std::move(other.host_)),
      fd_(std::exchange(other.fd_, -1)),
      kept_(other.kept_) {
  other.name_.clear();
}

StoredName& StoredName::operator=(StoredName&& other) noexcept {
  if (this != &other) {
    release();
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
    host_ = std::move(other.host_);
    fd_ = std::exchange(other.fd_, -1);
    kept_ = other.kept_;
    other.name_.clear();
  }
  return *this;
}

StoredName::~StoredName() {
  release();
}

bool StoredName::held() const {
  struct stat mine, there;
  return fd_ >= 0 && fstat(fd_, &mine) == 0 && lstat(host_.c_str(), &there) == 0 &&
         same_inode(mine, there);
}

// Nothing can be told from here; a file that will not go is the same as one
// left by a crash, and the store's numbers skip it.
void StoredName::release() {
  if (fd_ < 0) return;
  if (!kept_ && held()) unlink(host_.c_str());
  close(fd_);
  fd_ = -1;
}

StoreResult store_file(std::string_view source, StoredName& stored, bool take) {
  std::string from = host_path(source);
  if (from.empty() || stored.fd_ < 0) return StoreResult::failed;
  const std::string& to = stored.host_;
  struct stat st;
  int in = open_source(from, take, st);
  if (in < 0) return StoreResult::failed;
  if (!stored.held()) {
    close(in);
    return StoreResult::claim_lost;
  }
  if (take && renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat out, claim;
    if (lstat(from.c_str(), &out) == 0 && fstat(stored.fd_, &claim) == 0 &&
        same_inode(out, claim)) {
      // The claim now holds the stored file; its empty one goes with the
      // staging directory should this fail.
      unlink(from.c_str());
      close(stored.fd_);
      stored.fd_ = in;
      return StoreResult::stored;
    }
    // Someone else's file had taken the name: it goes back, untouched.
    bool back = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0;
    close(in);
    return back ? StoreResult::claim_lost : StoreResult::failed;
  }
  // Other file systems, or one without the exchange: the bytes are copied
  // into the claim's own file, which must still be the one at the name.
  if (take && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EPERM) {
    close(in);
    return StoreResult::failed;
  }
  bool ok =
      ftruncate(stored.fd_, 0) == 0 && copy_bytes(in, static_cast<int64_t>(st.st_size), stored.fd_);
  close(in);
  if (!ok) return StoreResult::failed;
  return stored.held() ? StoreResult::stored : StoreResult::claim_lost;
}

StagingDir::StagingDir(std::string_view work_dir) {
  if (work_dir.empty()) return;
  std::string dir = host_path(work_dir);
  if (dir.empty()) return;
  if (dir.back() != '/') dir += '/';
  std::string pattern = dir + ".mvstage-XXXXXX";
  if (mkdtemp(pattern.data())) path_ = std::move(pattern);
}

StagingDir::~StagingDir() {
  if (path_.empty()) return;
  // Links inside are removed, never followed.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

bool same_file(std::string_view a, std::string_view b) {
  std::string first = host_path(a);
  std::string second = host_path(b);
  struct stat x, y;
  return !first.empty() && !second.empty() && stat(first.c_str(), &x) == 0 &&
         stat(second.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::string plain_file_name(std::string_view text) {
  size_t cut = text.find_last_of("\\/:");
  std::string name = trim(cut == std::string_view::npos ? text : text.substr(cut + 1));
  if (name == "." || name == ".." || name.find('\0') != std::string::npos) return {};
  return name;
}

FileRecord read_file_record_locked(RecordFile& file, int32_t n) {
  DataLock lock(file, LockMode::shared, files_file_name);
  Result<FileRecord> record = read_file_record(file, n);
  if (!record) fail_visit(renamed(record.error(), files_file_name));
  return *record;
}

void tell_sysop(Session& session, std::string_view text) {
  local_ansi_write(session.ansi, session.console, std::string(text) + session.line_end);
  console_refresh(session.console);
  append_caller_log(session, text, true);
}

}  // namespace mv
