// The store of sent files; see store.h.
//
// The staging directory is reached by its descriptor alone once it is made:
// every operation inside it is an *at call on that descriptor with
// O_NOFOLLOW, and the clean-up removes what it holds the same way, so a
// name in the work directory that another user renamed or replaced by a
// link leads none of it elsewhere.
#include "door/exchange/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/board_log.h"
#include "platform/clock.h"
#include "platform/exec.h"
#include "platform/path.h"
#include "records/stored_name.h"

namespace mv {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Both name one inode.
bool same_inode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The storage text is a prefix: its directory on the host and the start of
// every stored file's name (normally empty, the line ends in "\").
struct StoreLocation {
  std::string host_dir;
  std::string prefix;
};

StoreLocation store_location(std::string_view storage_dir) {
  size_t cut = storage_dir.find_last_of("\\/:");
  std::string dir_part =
      cut == std::string_view::npos ? "" : std::string(storage_dir.substr(0, cut + 1));
  StoreLocation at;
  at.prefix = cut == std::string_view::npos ? storage_dir : storage_dir.substr(cut + 1);
  if (!dir_part.empty()) at.host_dir = host_path(dir_part);
  if (at.host_dir.empty()) at.host_dir.assign(1, '.');
  if (at.host_dir.size() > 1 && at.host_dir.back() == '/') at.host_dir.pop_back();
  return at;
}

// The names the directory holds, in lower case (it is matched without
// regard to letter case, as a DOS directory would be); none when it cannot
// be listed.
std::optional<std::unordered_set<std::string>> taken_names(const std::string& host_dir) {
  DIR* d = opendir(host_dir.c_str());
  if (!d) return std::nullopt;
  std::unordered_set<std::string> taken;
  while (dirent* e = readdir(d)) taken.insert(lower(e->d_name));
  closedir(d);
  return taken;
}

std::string stored_file_name(int n) {
  return std::to_string(n) + ".MVN";
}

// A name made of one component: nothing else is ever looked up in a staging
// directory.
bool plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

}  // namespace

// The parts of store_file that work on a claim's privates.
struct StoreAccess {
  // Where a source file lies: a directory descriptor (AT_FDCWD for a path)
  // and its name there.
  struct Source {
    int dir;
    std::string name;
  };
  static StoreResult put(const Source& from, bool take, StoredName& stored);
};

// Names already present are listed once; each candidate is then created
// with O_EXCL, so two doors never take the same number.
StoredName next_stored_name(std::string_view storage_dir) {
  const StoreLocation at = store_location(storage_dir);
  const auto taken = taken_names(at.host_dir);
  if (!taken) return {};
  for (int n = 1; n <= max_stored_number; ++n) {
    std::string name = stored_file_name(n);
    std::string file = at.prefix + name;
    if (taken->count(lower(file))) continue;
    std::string host = at.host_dir;
    if (host != "/") host += '/';
    host += file;
    UniqueFd fd(open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd) return StoredName(name, std::string(storage_dir) + name, host, std::move(fd));
    if (errno != EEXIST) return {};
  }
  return {};
}

namespace {

// The store's directory opened and found a directory this program's user
// may search (and, with write, create in).
DirCheck check_store_directory(const std::string& host_dir, bool write) {
  UniqueFd fd(open(host_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    return DirFault{error == ENOTDIR ? DirFault::Kind::not_directory : DirFault::Kind::cannot_open,
                    host_dir, error, 0};
  }
  if (faccessat(fd.get(), ".", (write ? W_OK : R_OK) | X_OK, AT_EACCESS) != 0)
    return DirFault{write ? DirFault::Kind::not_writable : DirFault::Kind::cannot_open, host_dir,
                    errno, 0};
  return {};
}

}  // namespace

namespace {

// How many of the store's names are free, counted up to enough.
int free_names(const StoreLocation& at, const std::unordered_set<std::string>& taken, int enough) {
  int free = 0;
  for (int n = 1; n <= max_stored_number && free < enough; ++n)
    if (!taken.count(lower(at.prefix + stored_file_name(n)))) ++free;
  return free;
}

// The store checked as before an upload, its free names counted up to enough.
StoreRoom look_at_store(std::string_view storage_dir, int enough) {
  const StoreLocation at = store_location(storage_dir);
  StoreRoom room{check_store_directory(at.host_dir, true), at.host_dir, 0};
  if (!room.check) return room;
  const auto taken = taken_names(at.host_dir);
  if (!taken) {
    room.check = DirFault{DirFault::Kind::cannot_open, at.host_dir, errno, 0};
    return room;
  }
  room.free = free_names(at, *taken, enough);
  if (room.free == 0) room.check = DirFault{DirFault::Kind::store_full, at.host_dir, 0, 0};
  return room;
}

}  // namespace

DirCheck check_store_dir(std::string_view storage_dir) {
  return look_at_store(storage_dir, 1).check;
}

DirCheck check_store_readable(std::string_view storage_dir) {
  return check_store_directory(store_location(storage_dir).host_dir, false);
}

StoreRoom store_room(std::string_view storage_dir) {
  return look_at_store(storage_dir, max_stored_number);
}

StoredName::StoredName(std::string name, std::string path, std::string host, UniqueFd fd)
    : name_(std::move(name)), path_(std::move(path)), host_(std::move(host)), fd_(std::move(fd)) {}

StoredName::StoredName(StoredName&& other) noexcept
    : name_(std::exchange(other.name_, {})),
      path_(std::move(other.path_)),
      host_(std::move(other.host_)),
      fd_(std::move(other.fd_)),
      kept_(other.kept_),
      tell_(std::move(other.tell_)) {}

StoredName& StoredName::operator=(StoredName&& other) noexcept {
  if (this != &other) {
    release();
    name_ = std::exchange(other.name_, {});
    path_ = std::move(other.path_);
    host_ = std::move(other.host_);
    fd_ = std::move(other.fd_);
    kept_ = other.kept_;
    tell_ = std::move(other.tell_);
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

// A claim's file that will not go is the same as one left by a crash (the
// store's numbers skip it), but it is told.
void StoredName::release() {
  if (!fd_) return;
  if (!kept_ && held() && unlink(host_.c_str()) != 0 && tell_) tell_(host_, std::strerror(errno));
  fd_.reset();
}

StoreResult StoreAccess::put(const Source& from, bool take, StoredName& stored) {
  if (!stored.fd_) return StoreResult::failed;
  const std::string& to = stored.host_;
  struct stat st;
  // A file taken (renamed into the store) must be the one at the name: a
  // link there is refused, for renaming it would store the link.
  UniqueFd in = open_regular(from.dir, from.name, O_RDONLY, !take, &st);
  if (!in) return StoreResult::failed;
  if (!stored.held()) return StoreResult::claim_lost;
  const char* name = from.name.c_str();
  if (take && renameat2(from.dir, name, AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat out, claim;
    if (fstatat(from.dir, name, &out, AT_SYMLINK_NOFOLLOW) == 0 &&
        fstat(stored.fd_.get(), &claim) == 0 && same_inode(out, claim)) {
      // The claim now holds the stored file; its empty one goes with the
      // staging directory should this fail.
      unlinkat(from.dir, name, 0);
      stored.fd_ = std::move(in);
      return StoreResult::stored;
    }
    // Someone else's file had taken the name: it goes back, untouched.
    bool back = renameat2(from.dir, name, AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0;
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

StoreResult store_file(std::string_view source, StoredName& stored, bool take) {
  std::string from = host_path(source);
  if (from.empty()) return StoreResult::failed;
  return StoreAccess::put({AT_FDCWD, from}, take, stored);
}

StoreResult store_file(const StagingDir& stage, std::string_view name, StoredName& stored) {
  if (!stage.made() || !plain_component(name)) return StoreResult::failed;
  return StoreAccess::put({stage.fd(), std::string(name)}, true, stored);
}

namespace {

constexpr int staging_attempts = 100;
// The clean-up goes this deep and no deeper (lrzsz leaves one level).
constexpr int clean_depth = 16;

// A fresh name for a staging directory: ".mvstage-" and six random
// letters and digits (getrandom needs no descriptor; should it fail, the
// clock and a count stand in, and mkdirat's EEXIST asks for another).
std::string staging_name() {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t count = 0;
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    const uint64_t seed = static_cast<uint64_t>(monotonic_ms()) * 2654435761U + ++count;
    for (size_t i = 0; i < sizeof random; ++i)
      random[i] = static_cast<unsigned char>(seed >> (i * 8));
  }
  std::string name = ".mvstage-";
  for (unsigned char c : random) name += letters[c % (sizeof letters - 1)];
  return name;
}

// The first thing the clean-up could not remove, for the teller.
struct CleanFailure {
  std::string path;
  std::string reason;
  void note(const std::string& at, int error) {
    if (path.empty()) {
      path = at;
      reason = std::strerror(error);
    }
  }
};

// Everything inside the directory at dir, removed through descriptors
// alone; shown is its path for what is told.
void remove_contents(int dir, const std::string& shown, int depth, CleanFailure& failure) {
  UniqueFd listing(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  DIR* d = listing ? fdopendir(listing.get()) : nullptr;
  if (!d) return failure.note(shown, errno);
  (void)listing.release();  // the stream owns it now
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      names.emplace_back(e->d_name);
  closedir(d);
  for (const std::string& name : names) {
    std::string at = shown;
    at += '/';
    at += name;
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      failure.note(at, errno);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      UniqueFd sub(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub) {
        failure.note(at, errno);
        continue;
      }
      if (depth >= clean_depth) {
        failure.note(at, ELOOP);
        continue;
      }
      remove_contents(sub.get(), at, depth + 1, failure);
    }
    if (unlinkat(dir, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0)
      failure.note(at, errno);
  }
}

// Where a directory we hold open is now, as the kernel names it.
std::string current_place(int fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("an unknown place");
}

}  // namespace

StagingDir::StagingDir(std::string_view work_dir, CleanupTeller tell) : tell_(std::move(tell)) {
  if (work_dir.empty()) {
    check_ = DirFault{DirFault::Kind::cannot_open, "", ENOENT, 0};
    return;
  }
  OpenWorkDir work = open_work_dir(work_dir);
  if (!work.check) {
    check_ = std::move(work.check);
    return;
  }
  std::string host = host_path(work_dir);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  int made = -1;
  int error = EEXIST;
  for (int attempt = 0; attempt < staging_attempts && made != 0 && error == EEXIST; ++attempt) {
    name_ = staging_name();
    made = mkdirat(work.fd.get(), name_.c_str(), 0700);
    error = made == 0 ? 0 : errno;
  }
  where_ = host + "/" + name_;
  if (made != 0) {
    check_ = DirFault{DirFault::Kind::not_writable, host, error, 0};
    return;
  }
  UniqueFd dir(
      openat(work.fd.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  // What we open must be the fresh directory we made: ours, private.
  const bool ours = dir && fstat(dir.get(), &st) == 0 && S_ISDIR(st.st_mode) &&
                    st.st_uid == geteuid() && (st.st_mode & 0077) == 0;
  if (ours) {
    for (UniqueFd& spare : reserve_) spare.reset(fcntl(dir.get(), F_DUPFD_CLOEXEC, 0));
  }
  if (!ours || !reserve_[0] || !reserve_[1]) {
    error = !dir || ours ? errno : EPERM;
    for (UniqueFd& spare : reserve_) spare.reset();
    if (ours && unlinkat(work.fd.get(), name_.c_str(), AT_REMOVEDIR) != 0 && tell_)
      tell_(where_, std::strerror(errno));
    check_ = DirFault{DirFault::Kind::not_writable, host, error, 0};
    return;
  }
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  work_ = std::move(work.fd);
  dir_ = std::move(dir);
}

StagingDir::~StagingDir() {
  remove();
}

// The spare descriptors go first: the clean-up needs them, even where
// every other descriptor is taken.
void StagingDir::remove() {
  if (!dir_) return;
  for (UniqueFd& spare : reserve_) spare.reset();
  CleanFailure failure;
  remove_contents(dir_.get(), where_, 0, failure);
  struct stat st;
  const bool still_ours = fstatat(work_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISDIR(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_;
  if (!still_ours) {
    // Someone renamed it (and perhaps put something else at its name): it
    // is emptied, and left where it is now for the sysop to see.
    if (failure.path.empty()) {
      failure.path = where_;
      failure.reason = "renamed by another program; it is now " + current_place(dir_.get());
    }
  } else if (unlinkat(work_.get(), name_.c_str(), AT_REMOVEDIR) != 0) {
    failure.note(where_, errno);
  }
  dir_.reset();
  work_.reset();
  if (!failure.path.empty() && tell_) tell_(failure.path, failure.reason);
}

std::string StagingDir::driver_path(std::string_view name) {
  return "/proc/self/fd/" + std::to_string(passed_fd_in_child) + "/" + std::string(name);
}

int64_t StagingDir::length(std::string_view name) const {
  struct stat st;
  if (!made() || !plain_component(name) ||
      fstatat(dir_.get(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode))
    return -1;
  return static_cast<int64_t>(st.st_size);
}

bool StagingDir::copy_in(std::string_view source, std::string_view name) const {
  if (!made() || !plain_component(name)) return false;
  const std::string from = host_path(source);
  struct stat st;
  UniqueFd in = from.empty() ? UniqueFd() : open_regular(AT_FDCWD, from, O_RDONLY, true, &st);
  if (!in) return false;
  UniqueFd out(openat(dir_.get(), std::string(name).c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out) return false;
  bool ok = copy_bytes(in.get(), static_cast<int64_t>(st.st_size), out.get());
  return out.close() && ok;
}

}  // namespace mv
