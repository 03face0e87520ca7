// Synchronet's telegrams; see synchronet.h.
#include "board/synchronet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "board/user_base.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "platform/unique_fd.h"

namespace mv {

namespace {

using Step = DataError::Step;

constexpr size_t node_record = 15;
constexpr uint8_t node_in_use = 3, node_quiet = 4;
constexpr uint16_t node_telegram_waiting = 0x0008;
// How long a node record locked by the board is waited for.
constexpr int node_lock_wait_ms = 5000;

std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Result<> write_all(int fd, std::string_view bytes, const std::string& path) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return DataError{Step::write, path, path, n < 0 ? errno : EIO};
    done += static_cast<size_t>(n);
  }
  return {};
}

// An fcntl write lock on one node's record, waited for a bounded time: the
// board holds its node locks for moments only.
Result<> lock_node(int fd, off_t at, short type, const std::string& path) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = static_cast<off_t>(node_record);
  const int64_t give_up = monotonic_ms() + node_lock_wait_ms;
  while (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || monotonic_ms() >= give_up)
      return DataError{Step::lock, path, path, errno};
    struct timespec pause = {0, 10'000'000};  // 10 ms
    nanosleep(&pause, nullptr);
  }
  return {};
}

bool waits_here(const uint8_t* node, int32_t user) {
  const uint16_t useron = static_cast<uint16_t>(node[3] | node[4] << 8);
  return (node[0] == node_in_use || node[0] == node_quiet) && useron == user;
}

// Sets the telegram bit of node record n under its lock, when the user is
// still on that node: only the two bytes of misc are written.
Result<> flag_node(int fd, size_t n, int32_t user, const std::string& path) {
  const off_t at = static_cast<off_t>(n * node_record);
  if (Result<> locked = lock_node(fd, at, F_WRLCK, path); !locked) return locked;
  uint8_t node[node_record];
  Result<> done;
  ssize_t got = pread(fd, node, node_record, at);
  if (got != static_cast<ssize_t>(node_record)) {
    done = DataError{Step::read, path, path, got < 0 ? errno : EIO};
  } else if (waits_here(node, user)) {
    uint16_t misc = static_cast<uint16_t>(node[7] | node[8] << 8);
    misc = static_cast<uint16_t>(misc | node_telegram_waiting);
    const uint8_t bytes[2] = {static_cast<uint8_t>(misc & 0xFF), static_cast<uint8_t>(misc >> 8)};
    if (pwrite(fd, bytes, 2, at + 7) != 2) done = DataError{Step::write, path, path, errno};
  }
  static_cast<void>(lock_node(fd, at, F_UNLCK, path));  // goes with the descriptor in any case
  return done;
}

// Flags every node where the user is on line and no telegram is flagged yet.
Result<> flag_nodes(const SynchronetDirs& dirs, int32_t user) {
  const std::string& path = dirs.node_file;
  UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!fd) return DataError{Step::open, path, path, errno};
  std::vector<uint8_t> nodes;
  uint8_t block[node_record * 64];
  for (;;) {
    ssize_t n = read(fd.get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DataError{Step::read, path, path, errno};
    if (n == 0) break;
    nodes.insert(nodes.end(), block, block + n);
  }
  for (size_t i = 0; (i + 1) * node_record <= nodes.size(); ++i) {
    const uint8_t* node = nodes.data() + i * node_record;
    if (!waits_here(node, user) || (node[7] & node_telegram_waiting) != 0) continue;
    if (Result<> flagged = flag_node(fd.get(), i, user, path); !flagged) return flagged;
  }
  return {};
}

}  // namespace

bool is_synchronet_base(std::string_view user_base_path) {
  const UserBaseKind kind = user_base_kind(user_base_path);
  return kind == UserBaseKind::synchronet_names || kind == UserBaseKind::synchronet_users;
}

Result<SynchronetDirs> synchronet_dirs(std::string_view user_base_path) {
  const std::string host = host_path(user_base_path);
  if (!is_synchronet_base(user_base_path))
    return DataError{Step::open, std::string(user_base_path), host, EINVAL};
  // data/user/name.dat: DATA is two levels up, CTRL beside it (taken from
  // the absolute path, so that a relative one has directories above it too;
  // without it, the telegrams would go to whatever ./msgs is).
  std::error_code ec;
  std::filesystem::path base = std::filesystem::absolute(host, ec);
  if (ec) return DataError{Step::open, std::string(user_base_path), host, ec.value()};
  std::string data = parent_of(parent_of(base.lexically_normal().string()));
  std::string ctrl = parent_of(data) + "/ctrl";
  return SynchronetDirs{data, ctrl, host_path(data + "/msgs"), host_path(ctrl + "/node.dab")};
}

Result<> send_telegram(const SynchronetDirs& dirs, int32_t user_number, std::string_view text) {
  char name[32];
  std::snprintf(name, sizeof name, "/%04d.msg", static_cast<int>(user_number));
  const std::string path = dirs.msgs + name;
  {
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd) return DataError{Step::open, path, path, errno};
    if (Result<> written = write_all(fd.get(), text, path); !written) return written;
    if (!fd.close()) return DataError{Step::write, path, path, errno};
  }
  return flag_nodes(dirs, user_number);
}

}  // namespace mv
