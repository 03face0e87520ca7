// The progress reports; see progress.h. A report that does not fit the
// door's pipe is dropped (the descriptor is non-blocking, the next says
// more); a door that stopped listening ends the reports, never the transfer.
#include "tools/mvdriver/progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

namespace mv::driver {

namespace {

constexpr int64_t progress_interval_ms = 200;

}  // namespace

// The descriptor is kept from lrzsz (close-on-exec) and never able to stall
// the pump (non-blocking). The line and stderr are never one.
void progress_open(Progress& p, long long number) {
  // A number that is no open descriptor is never taken: closing it later
  // could close one opened since.
  if (number < 3 || number > INT_MAX) return;
  const int fd = static_cast<int>(number);
  if (fcntl(fd, F_GETFD) < 0) return;
  UniqueFd owned(fd);
  int flags = fcntl(fd, F_GETFL);
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0 || flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
    return;
  p.fd = std::move(owned);
}

void progress_received(Progress& p, const char* bytes, size_t n) {
  p.bytes += static_cast<long long>(n);
  if (p.scan_length && !p.announced.over()) announced_length_scan(p.announced, bytes, n);
}

void progress_sent(Progress& p, size_t n) {
  p.bytes += static_cast<long long>(n);
}

bool progress_sent_in_all(Progress& p, long long bytes) {
  if (bytes <= p.bytes) return false;
  p.bytes = bytes;
  return true;
}

void progress_report(Progress& p, int64_t now, bool last) {
  if (!p.fd || p.bytes == p.reported) return;
  if (!last && now - p.reported_at < progress_interval_ms) return;
  char line[64];
  int n = p.announced.length >= 0
              ? std::snprintf(line, sizeof line, "bytes %lld %lld\n", p.bytes, p.announced.length)
              : std::snprintf(line, sizeof line, "bytes %lld\n", p.bytes);
  if (write(p.fd.get(), line, static_cast<size_t>(n)) < 0 && errno != EAGAIN && errno != EINTR)
    p.fd.reset();
  p.reported = p.bytes;
  p.reported_at = now;
}

void progress_too_big(Progress& p, long long length) {
  if (!p.fd) return;
  char line[64];
  int n = std::snprintf(line, sizeof line, "too-big %lld\n", length);
  if (write(p.fd.get(), line, static_cast<size_t>(n)) < 0 && errno != EAGAIN && errno != EINTR)
    p.fd.reset();
}

}  // namespace mv::driver
