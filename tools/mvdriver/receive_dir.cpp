// The receive's private directory and the final rename; see receive_dir.h.
#include "tools/mvdriver/receive_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mv::driver {

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  return remove(path);
}

// The one regular file in dir, or empty when there is not exactly one entry.
std::string only_file(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  int entries = 0;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    ++entries;
    found = dir + "/" + e->d_name;
  }
  closedir(d);
  struct stat st;
  if (entries != 1 || lstat(found.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return found;
}

// Never over a file that is there (another line's, or one the door did not
// expect): renameat2 with RENAME_NOREPLACE, or a link that fails where the
// name exists on a file system without it.
bool put_in_place(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

}  // namespace

std::string receive_dir_create(const std::string& path, int& error) {
  size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  std::string pattern = dir + "/.mvdriver-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {
    error = errno;
    return {};
  }
  return std::string(buf.data());
}

bool receive_dir_take(const std::string& dir, const std::string& path) {
  std::string got = only_file(dir);
  if (got.empty()) return false;
  // The sender may have sent its own permission bits. Set while the file is
  // still private: a file at path is never one the door cannot read.
  if (chmod(got.c_str(), 0644) != 0) {
    std::fprintf(stderr, "mvdriver: cannot make %s readable: %s\n", got.c_str(),
                 std::strerror(errno));
    return false;
  }
  return put_in_place(got, path);
}

void receive_dir_remove(const std::string& dir) {
  if (nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0)
    std::fprintf(stderr, "mvdriver: cannot remove %s: %s\n", dir.c_str(), std::strerror(errno));
}

}  // namespace mv::driver
