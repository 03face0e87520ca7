// The store of sent files; see store.h.
#include "door/exchange/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <utility>

#include "platform/board_log.h"
#include "platform/path.h"

namespace mv {

namespace {

constexpr int stored_name_limit = 30000;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A regular file opened for reading, or none; with no_follow a link is refused.
UniqueFd open_source(const std::string& path, bool no_follow, struct stat& st) {
  UniqueFd in(open(path.c_str(), O_RDONLY | O_CLOEXEC | (no_follow ? O_NOFOLLOW : 0)));
  if (in && (fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))) in.reset();
  return in;
}

// Both name one inode.
bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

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
    UniqueFd fd(open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd) return StoredName(name, std::string(storage_dir) + name, host, std::move(fd));
    if (errno != EEXIST) return {};
  }
  return {};
}

StoredName::StoredName(std::string name, std::string path, std::string host, UniqueFd fd)
    : name_(std::move(name)), path_(std::move(path)), host_(std::move(host)), fd_(std::move(fd)) {}

StoredName::StoredName(StoredName&& other) noexcept
    : name_(std::exchange(other.name_, {})),
      path_(std::move(other.path_)),
      host_(std::move(other.host_)),
      fd_(std::move(other.fd_)),
      kept_(other.kept_) {}

StoredName& StoredName::operator=(StoredName&& other) noexcept {
  if (this != &other) {
    release();
    name_ = std::exchange(other.name_, {});
    path_ = std::move(other.path_);
    host_ = std::move(other.host_);
    fd_ = std::move(other.fd_);
    kept_ = other.kept_;
  }
  return *this;
}

StoredName::~StoredName() {
  release();
}

bool StoredName::held() const {
  struct stat mine, there;
  return fd_ && fstat(fd_.get(), &mine) == 0 && lstat(host_.c_str(), &there) == 0 &&
         same_inode(mine, there);
}

// Nothing can be told from here; a file that will not go is the same as one
// left by a crash, and the store's numbers skip it.
void StoredName::release() {
  if (!fd_) return;
  if (!kept_ && held()) unlink(host_.c_str());
  fd_.reset();
}

StoreResult store_file(std::string_view source, StoredName& stored, bool take) {
  std::string from = host_path(source);
  if (from.empty() || !stored.fd_) return StoreResult::failed;
  const std::string& to = stored.host_;
  struct stat st;
  UniqueFd in = open_source(from, take, st);
  if (!in) return StoreResult::failed;
  if (!stored.held()) return StoreResult::claim_lost;
  if (take && renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat out, claim;
    if (lstat(from.c_str(), &out) == 0 && fstat(stored.fd_.get(), &claim) == 0 &&
        same_inode(out, claim)) {
      // The claim now holds the stored file; its empty one goes with the
      // staging directory should this fail.
      unlink(from.c_str());
      stored.fd_ = std::move(in);
      return StoreResult::stored;
    }
    // Someone else's file had taken the name: it goes back, untouched.
    bool back = renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0;
    return back ? StoreResult::claim_lost : StoreResult::failed;
  }
  // Other file systems, or one without the exchange: the bytes are copied
  // into the claim's own file, which must still be the one at the name.
  if (take && errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EPERM)
    return StoreResult::failed;
  bool ok = ftruncate(stored.fd_.get(), 0) == 0 &&
            copy_bytes(in.get(), static_cast<int64_t>(st.st_size), stored.fd_.get());
  if (!ok) return StoreResult::failed;
  return stored.held() ? StoreResult::stored : StoreResult::claim_lost;
}

StagingDir::StagingDir(std::string_view work_dir) : error_(ENOENT) {
  if (work_dir.empty()) return;
  work_dir_ = host_path(work_dir);
  if (work_dir_.empty()) return;
  std::string dir = work_dir_;
  if (dir.back() != '/') dir += '/';
  std::string pattern = dir + ".mvstage-XXXXXX";
  if (mkdtemp(pattern.data())) {
    path_ = std::move(pattern);
    error_ = 0;
  } else {
    error_ = errno;
  }
}

std::string staging_failure(const StagingDir& stage) {
  return failure_text("make a directory in", stage.work_dir(), stage.error());
}

StagingDir::~StagingDir() {
  if (path_.empty()) return;
  // Links inside are removed, never followed.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace mv
