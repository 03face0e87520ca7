// The caller's limit; see size_limit.h.
#include "tools/mvdriver/size_limit.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv::driver {

bool size_limit_watch(SizeLimit& l, const std::string& dir) {
  l.dir.reset(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return static_cast<bool>(l.dir);
}

long long size_limit_measure(const SizeLimit& l) {
  if (!l.dir) return -1;
  // A DIR of its own over a copy (fdopendir takes the descriptor).
  int copy = fcntl(l.dir.get(), F_DUPFD_CLOEXEC, 0);
  DIR* d = copy < 0 ? nullptr : fdopendir(copy);
  if (!d) {
    if (copy >= 0) close(copy);
    return -1;
  }
  rewinddir(d);  // the copy shares the original's place in the directory
  long long bytes = 0;
  while (dirent* e = readdir(d)) {
    struct stat st;
    if (fstatat(l.dir.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      bytes += st.st_size;
  }
  closedir(d);
  return bytes;
}

long long size_limit_passed(SizeLimit& l, long long line_bytes, long long announced) {
  if (l.max < 0) return -1;
  if (announced > l.max) return announced;
  if (line_bytes <= l.max) return -1;
  if (l.measured_at >= 0 && line_bytes - l.measured_at < SizeLimit::measure_step) return -1;
  l.measured_at = line_bytes;
  const long long bytes = size_limit_measure(l);
  return bytes > l.max ? bytes : -1;
}

}  // namespace mv::driver
