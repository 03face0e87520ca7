// MVEvent's stored-file pass; see stored_files.h.
//
// One walk counts the waiting records per stored name, under the file's
// shared lock; then one reading of the storage directory finds every stored
// file, and each that nothing waits for is deleted. No path is ever built
// from a record: a record's name only decides whether a file found in the
// store stays.
#include "event/stored_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "data/journal.h"
#include "platform/board_log.h"
#include "platform/path.h"
#include "records/file_record.h"
#include "records/stored_name.h"
#include "records/values.h"

namespace mv {

namespace {

bool is_blank(std::string_view field) {
  return field.find_first_not_of(' ') == std::string_view::npos;
}

// The storage text is a prefix: "STORE\" is the directory STORE, "KEEP" the
// names KEEP<n>.MVN in the current directory, "D:" the current directory of
// drive D.
struct Store {
  std::string directory;  // DOS-style, "" for the current directory
  std::string prefix;     // what a stored name follows directly in its entry
};

Store split_storage_text(const std::string& storage_dir) {
  size_t cut = storage_dir.find_last_of("\\/");
  if (cut == std::string::npos && storage_dir.size() >= 2 && storage_dir[1] == ':') cut = 1;
  if (cut == std::string::npos) return {"", storage_dir};
  return {storage_dir.substr(0, cut + 1), storage_dir.substr(cut + 1)};
}

// The entries of the store whose names, letter case aside, are the prefix
// followed by a stored name, sorted; a read error on the store (named shown)
// when the directory cannot be read (a store that does not exist yet holds
// no entries).
Result<std::vector<std::string>> stored_entries(const Store& store, const std::string& shown,
                                                std::string& host) {
  host = store.directory.empty() ? std::string(".") : host_path(store.directory);
  std::vector<std::string> found;
  DIR* d = opendir(host.c_str());
  if (!d) {
    if (errno == ENOENT) return found;
    return DataError{DataError::Step::read, shown, host, errno};
  }
  const std::string prefix = to_upper(store.prefix);
  for (;;) {
    errno = 0;
    dirent* e = readdir(d);
    if (!e) break;
    std::string upper = to_upper(e->d_name);
    if (upper.compare(0, prefix.size(), prefix) != 0) continue;
    std::string_view name = std::string_view(upper).substr(prefix.size());
    if (name.size() <= 12 && is_stored_name(name)) found.emplace_back(e->d_name);
  }
  const int error = errno;  // readdir's, before closedir may change it
  closedir(d);
  if (error != 0) return DataError{DataError::Step::read, shown, host, error};
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

Result<StoredNames> index_stored_names(RecordFile& files) {
  StoredNames names;
  Result<> read = record_walk(files, 1, record_count(files), event_block_records, false,
                              [&](int32_t n, const uint8_t* bytes) {
                                std::string_view stored_as = file_record_stored_as(bytes);
                                if (!is_stored_name(stored_as)) {
                                  // A record made with no stored file (MVEdit's
                                  // new record) names nothing and is no damage.
                                  if (!is_blank(stored_as)) names.damaged.push_back(n);
                                  return true;
                                }
                                if (file_record_state(bytes).waiting())
                                  ++names.waiting[field_key<12>(stored_as)];
                                return true;
                              });
  if (!read) return renamed(read.error(), files_file_name);
  return names;
}

int32_t count_waiting_by_stored_name(const StoredNames& names, std::string_view stored_as) {
  auto count = names.waiting.find(field_key<12>(stored_as));
  return count == names.waiting.end() ? 0 : count->second;
}

bool delete_finished_stored_files(std::string_view board_dir, const std::string& storage_dir,
                                  EventTally& tally) {
  std::optional<Result<StoredNames>> indexed;
  {
    RecordFile files;
    std::optional<DataFileLock> lock;
    if (!open_locked(files, lock, board_dir, files_file_name, file_record_size, LockMode::shared))
      return false;
    indexed = index_stored_names(files);
  }
  // Counts from part of the file could delete a file still waited for.
  if (!*indexed) {
    show_cannot_access(indexed->error());
    return false;
  }
  const StoredNames* names = &indexed->value();
  for (int32_t n : names->damaged)
    show_failure("Record " + std::to_string(n) + " Of " + files_file_name + " Is Damaged!",
                 "record " + std::to_string(n) + " of " +
                     absolute_path(data_path(board_dir, files_file_name)) +
                     " is damaged: its stored name is none of 1.MVN to 30000.MVN");

  const Store store = split_storage_text(storage_dir);
  std::string host;
  const std::string shown = storage_dir.empty() ? std::string(".") : storage_dir;
  Result<std::vector<std::string>> entries = stored_entries(store, shown, host);
  if (!entries) {
    show_cannot_access(entries.error());
    tally.failed = true;
    return true;
  }
  for (const std::string& entry : *entries) {
    std::string name = to_upper(entry).substr(store.prefix.size());
    if (count_waiting_by_stored_name(*names, pad_to(name, 12)) != 0) continue;
    std::string path = entry;
    if (host != ".") {
      path = host;
      if (path.back() != '/') path += '/';
      path += entry;
    }
    const std::string shown_path = storage_dir + entry.substr(store.prefix.size());
    struct stat st;
    const bool there = lstat(path.c_str(), &st) == 0;
    // A directory of that name is no stored file; a link goes, never its target.
    if (there && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) continue;
    if (there && unlink(path.c_str()) == 0) {
      ++tally.stored_deleted;
    } else if (const int why = errno; why != ENOENT) {
      show_failure("Can't Delete " + shown_path + "!", failure_text("delete", path, why));
      tally.failed = true;
    }
  }
  return true;
}

}  // namespace mv
