// DOS-style path resolution onto the host file system; see path.h.
#include "platform/path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/unique_fd.h"

namespace mv {

namespace {

constexpr size_t copy_block = size_t{64} * 1024;

bool is_regular(const std::string& host) {
  struct stat st;
  return !host.empty() && stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry of dir that names component: the exact spelling when it exists,
// else the first entry in sorted order that differs only in letter case, else
// the component as given.
std::string match_component(const std::string& dir, const std::string& component) {
  std::string probe = dir.empty() ? component : dir + "/" + component;
  if (dir == "/") probe = "/" + component;
  struct stat st;
  if (lstat(probe.c_str(), &st) == 0) return component;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return component;
  std::vector<std::string> matches;
  while (dirent* e = readdir(d)) {
    if (same_letters(e->d_name, component)) matches.emplace_back(e->d_name);
  }
  closedir(d);
  if (matches.empty()) return component;
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::string host_path(std::string_view dos_path) {
  std::string text(dos_path);
  // A DOS path that starts at the root without a drive ("\NAME", as joining
  // an empty directory gives) means the root of the current drive, C:, not the
  // root of this host.
  char drive = 0;
  if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
    drive = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    text.erase(0, 2);
  } else if (!text.empty() && text[0] == '\\') {
    drive = 'C';
  }
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  std::string base;  // directory the path is relative to; empty means "."
  if (drive) {
    std::string name = "MORVANTO_DRIVE_";
    name += drive;
    const char* root = std::getenv(name.c_str());
    base = (root && *root) ? root : "/";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
  } else if (!text.empty() && text[0] == '/') {
    base = "/";
  }
  if (!text.empty() && text[0] == '/' && base.empty()) base = "/";
  bool trailing = !text.empty() && text.back() == '/';

  std::string out = base;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    std::string component = text.substr(pos, end - pos);
    pos = end + 1;
    if (component.empty()) continue;
    if (component != "." && component != ".." && is_directory(out)) {
      component = match_component(out, component);
    }
    if (out.empty()) {
      out = component;
    } else if (out == "/") {
      out += component;
    } else {
      out += "/" + component;
    }
  }
  if (out.empty() && !base.empty()) out = base;
  if (trailing && !out.empty() && out.back() != '/') out += '/';
  return out;
}

bool file_exists(std::string_view path) {
  return is_regular(host_path(path));
}

int64_t file_length(std::string_view path) {
  std::string p = host_path(path);
  struct stat st;
  if (p.empty() || stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

Result<> file_delete(std::string_view path) {
  std::string p = host_path(path);
  if (!is_regular(p)) return DataError{DataError::Step::write, std::string(path), p, ENOENT};
  if (unlink(p.c_str()) != 0) return DataError{DataError::Step::write, std::string(path), p, errno};
  return {};
}

Result<> file_rename(std::string_view from, std::string_view to) {
  std::string a = host_path(from);
  std::string b = host_path(to);
  // A path that maps to nothing names no file; errno is not set for it.
  if (a.empty() || b.empty())
    return DataError{DataError::Step::write, std::string(from), a, ENOENT};
  if (std::rename(a.c_str(), b.c_str()) != 0)
    return DataError{DataError::Step::write, std::string(from), a, errno};
  return {};
}

Result<> file_link(std::string_view from, std::string_view to) {
  std::string a = host_path(from);
  std::string b = host_path(to);
  if (a.empty() || b.empty()) return DataError{DataError::Step::write, std::string(to), b, ENOENT};
  if (link(a.c_str(), b.c_str()) != 0)
    return DataError{DataError::Step::write, std::string(to), b, errno};
  return {};
}

UniqueFd open_regular(int dir, const std::string& path, int flags, bool follow_link,
                      struct stat* st) {
  struct stat own;
  if (!st) st = &own;
  *st = {};
  flags |= O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW);
  UniqueFd fd(openat(dir, path.c_str(), flags, 0644));
  if (!fd) return fd;
  if (fstat(fd.get(), st) != 0) {
    const int error = errno;
    *st = {};
    fd.reset();
    errno = error;
    return fd;
  }
  if (!S_ISREG(st->st_mode)) {
    fd.reset();
    errno = EINVAL;
  }
  return fd;
}

bool same_file(std::string_view a, std::string_view b) {
  std::string first = host_path(a);
  std::string second = host_path(b);
  struct stat x, y;
  return !first.empty() && !second.empty() && stat(first.c_str(), &x) == 0 &&
         stat(second.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool write_all(int fd, const void* bytes, size_t length) {
  const auto* at = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = write(fd, at, length);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    at += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The kernel copies (a clone where the file system shares blocks); where it
// cannot, the bytes go through one buffer.
bool copy_bytes(int in, int64_t length, int out) {
  while (length > 0) {
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(length), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      length -= n;
      continue;
    }
    if (n == 0) {
      errno = 0;  // the source shrank under us
      return false;
    }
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
    if (n == 0) errno = 0;
    if (n <= 0) return false;
    if (!write_all(out, buffer.data(), static_cast<size_t>(n))) return false;
    length -= n;
  }
  return true;
}

// A missing source is a failure, never created: a waiting record whose stored
// file is gone must not deliver an empty file as if it were the one sent.
Result<> copy_file(std::string_view source, std::string_view destination, CopyTarget target) {
  using Step = DataError::Step;
  std::string from = host_path(source);
  std::string to = host_path(destination);
  const auto source_error = [&](Step step, int error) {
    return DataError{step, std::string(source), from, error};
  };
  const auto destination_error = [&](int error) {
    return DataError{Step::write, std::string(destination), to, error};
  };
  if (from.empty()) return source_error(Step::open, ENOENT);
  if (to.empty()) return destination_error(ENOENT);
  // A FIFO at the name is refused, never waited on.
  struct stat st;
  UniqueFd in = open_regular(AT_FDCWD, from, O_RDONLY, true, &st);
  if (!in) return source_error(Step::open, S_ISDIR(st.st_mode) ? EISDIR : errno);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  if (target == CopyTarget::create) {
    flags |= O_EXCL | O_NOFOLLOW;
  } else {
    // A file copied onto itself already holds its bytes; truncating the
    // destination would destroy the source.
    struct stat existing;
    if (stat(to.c_str(), &existing) == 0 && existing.st_dev == st.st_dev &&
        existing.st_ino == st.st_ino)
      return {};
    flags |= O_TRUNC;
  }
  UniqueFd out(open(to.c_str(), flags, 0644));
  if (!out) return destination_error(errno);
  if (!copy_bytes(in.get(), static_cast<int64_t>(st.st_size), out.get()))
    return destination_error(errno);
  if (!out.close()) return destination_error(errno);
  return {};
}

}  // namespace mv
