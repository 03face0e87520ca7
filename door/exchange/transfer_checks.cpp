// The host's side of a transfer, checked before it starts; see transfer_checks.h.
#include "door/exchange/transfer_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/path.h"

namespace mv {

namespace {

using Kind = DirFault::Kind;

DirFault fault(Kind kind, const std::string& path, int error = 0) {
  return DirFault{kind, path, error, 0};
}

// The host path without the trailing separators a DOS-style work directory
// carries ("C:\WORK\"); the root stays "/".
std::string work_dir_host_path(std::string_view path) {
  std::string host = host_path(path);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

// The checks on the open directory itself.
DirCheck check_open_dir(int fd, const std::string& host) {
  struct stat st;
  if (fstat(fd, &st) != 0) return fault(Kind::cannot_open, host, errno);
  if (!S_ISDIR(st.st_mode)) return fault(Kind::not_directory, host, ENOTDIR);
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    DirFault f = fault(Kind::other_owner, host);
    f.owner = st.st_uid;
    return f;
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
    return fault(Kind::others_may_write, host);
  if (faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
    return fault(Kind::not_writable, host, errno);
  return {};
}

}  // namespace

std::string DirFault::reason() const {
  switch (kind) {
    case Kind::other_owner:
      return "owned by user " + std::to_string(owner) + ", not by this program's user " +
             std::to_string(geteuid());
    case Kind::others_may_write:
      return "other users may write in it and its sticky bit is off";
    case Kind::store_full:
      return "every stored name is taken";
    case Kind::cannot_make:
    case Kind::cannot_open:
    case Kind::not_directory:
    case Kind::not_writable:
      break;
  }
  return error != 0 ? std::strerror(error) : std::string("unknown reason");
}

OpenWorkDir open_work_dir(std::string_view path) {
  const std::string host = work_dir_host_path(path);
  if (host.empty()) return {UniqueFd(), fault(Kind::cannot_open, host, ENOENT)};
  // Only the last component is made: a missing parent is a mistake in the
  // board's set-up to be told, not a tree to be made.
  if (mkdir(host.c_str(), 0700) != 0 && errno != EEXIST)
    return {UniqueFd(), fault(Kind::cannot_make, host, errno)};
  UniqueFd fd(open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    return {UniqueFd(),
            fault(error == ENOTDIR ? Kind::not_directory : Kind::cannot_open, host, error)};
  }
  DirCheck check = check_open_dir(fd.get(), host);
  if (!check) return {UniqueFd(), std::move(check)};
  return {std::move(fd), {}};
}

DirCheck prepare_work_dir(std::string_view path) {
  return open_work_dir(path).check;
}

WorkDirState check_work_dir(std::string_view path) {
  WorkDirState state;
  state.path = work_dir_host_path(path);
  const std::string& host = state.path;
  if (host.empty()) {
    state.check = fault(Kind::cannot_open, host, ENOENT);
    return state;
  }
  UniqueFd fd(open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) {
    state.check = check_open_dir(fd.get(), host);
    return state;
  }
  const int error = errno;
  if (error != ENOENT) {
    state.check = fault(error == ENOTDIR ? Kind::not_directory : Kind::cannot_open, host, error);
    return state;
  }
  // Missing: open_work_dir's mkdir of the last component would need its
  // parent there and writable (a dangling link at the name fails as missing).
  state.missing = true;
  const size_t slash = host.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : host.substr(0, slash);
  struct stat st;
  if (lstat(host.c_str(), &st) == 0) {
    state.check = fault(Kind::cannot_make, host, EEXIST);
  } else if (faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    state.check = fault(Kind::cannot_make, host, errno);
  }
  return state;
}

bool descriptors_available(int count) {
  std::vector<UniqueFd> tried;
  tried.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) {
    tried.emplace_back(open("/", O_PATH | O_CLOEXEC));
    if (!tried.back()) return false;
  }
  return true;
}

}  // namespace mv
