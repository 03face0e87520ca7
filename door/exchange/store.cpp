// The store of sent files and the shared record helpers; see store.h.
#include "door/exchange/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <unordered_set>
#include <vector>

#include "data/data_files.h"
#include "door/session/visit_end.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

namespace {

constexpr int stored_name_limit = 30000;
constexpr size_t copy_block = 4096;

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

}  // namespace

// A missing source is a failure, never created: a waiting record whose stored
// file is gone must not deliver an empty file as if it were the one sent.
bool copy_file(std::string_view source, std::string_view destination) {
  std::string from = host_path(source);
  std::string to = host_path(destination);
  if (from.empty() || to.empty()) return false;
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return false;
  }
  // A file copied onto itself already holds its bytes; truncating the
  // destination would destroy the source.
  struct stat target;
  if (stat(to.c_str(), &target) == 0 && target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
    close(in);
    return true;
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  // The length is taken once; the bytes go in blocks of 4096.
  int64_t left = static_cast<int64_t>(st.st_size);
  std::vector<char> buffer(copy_block);
  bool ok = true;
  while (ok && left > 0) {
    size_t want = left < static_cast<int64_t>(copy_block) ? static_cast<size_t>(left) : copy_block;
    size_t got = 0;
    while (got < want) {
      ssize_t n = read(in, buffer.data() + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got != want) ok = false;  // the source shrank under us
    if (!write_all(out, buffer.data(), got)) ok = false;
    left -= static_cast<int64_t>(got);
  }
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
    if (fd >= 0) {
      close(fd);
      return {name, std::string(storage_dir) + name};
    }
    if (errno != EEXIST) return {};
  }
  return {};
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

OwnedFile::~OwnedFile() {
  // Nothing can be told from here; a file that will not go is the same as
  // one left by a crash, and the store's numbers skip it.
  if (!path_.empty()) (void)file_delete(path_);
}

FileRecord read_file_record_locked(RecordFile& file, int32_t n) {
  DataLock lock(file, LockMode::shared, files_file_name);
  std::optional<FileRecord> record = read_file_record(file, n);
  if (!record) fail_visit("Read", files_file_name);
  return *record;
}

bool update_file_record(RecordFile& file, int32_t n,
                        const std::function<bool(const FileRecord&)>& still_wanted,
                        const std::function<void(FileRecord&)>& change) {
  DataLock lock(file, LockMode::exclusive, files_file_name);
  std::optional<FileRecord> record = read_file_record(file, n);
  if (!record) fail_visit("Read", files_file_name);
  if (!still_wanted(*record)) return false;
  change(*record);
  if (!write_file_record(file, n, *record)) fail_visit("Write", files_file_name);
  return true;
}

bool same_name_any_case(std::string_view a, std::string_view b) {
  return to_upper(pad_to(a, 30)) == to_upper(pad_to(b, 30));
}

}  // namespace mv
