// MVEvent's stored-file pass; see stored_files.h.
//
// One walk notes the waiting records per stored name and the names of the
// finished ones, under the file's shared lock. Nothing changes the file
// meanwhile, so each count is the one a walk per finished record would
// give, and deleting a name once is all that repeated attempts on a name
// already gone would achieve.
#include "event/stored_files.h"

#include <map>

#include "platform/path.h"
#include "records/file_record.h"
#include "records/values.h"

namespace mv {

std::optional<StoredNames> index_stored_names(RecordFile& files) {
  StoredNames names;
  bool read = record_walk(files, 1, record_count(files), event_block_records, false,
                          [&](int32_t, const uint8_t* bytes) {
                            FieldKey<12> name = field_key<12>(file_record_stored_as(bytes));
                            int16_t downloaded = file_record_downloaded(bytes);
                            StoredNames::Count& count = names.counts[name];
                            if (downloaded != -1) ++count.waiting;
                            if (downloaded != 0 && !count.finished) {
                              count.finished = true;
                              names.finished.push_back(name);
                            }
                            return true;
                          });
  if (!read) return std::nullopt;
  return names;
}

int32_t count_waiting_by_stored_name(const StoredNames& names, std::string_view stored_as) {
  auto count = names.counts.find(field_key<12>(stored_as));
  return count == names.counts.end() ? 0 : count->second.waiting;
}

bool delete_finished_stored_files(const std::string& storage_dir) {
  std::optional<StoredNames> names;
  {
    RecordFile files;
    if (record_open(files, files_file_name, file_record_size)) {
      RecordLock lock(files, LockMode::shared);
      if (lock.held()) names = index_stored_names(files);
    }
  }
  // Counts from part of the file could delete a file still waited for.
  if (!names) {
    show_cannot_access(files_file_name);
    return false;
  }

  std::map<std::string, DirectoryIndex> directories;
  for (const FieldKey<12>& stored_as : names->finished) {
    if (count_waiting_by_stored_name(*names, {stored_as.data(), stored_as.size()}) != 0) continue;
    // The directory text is a prefix: the name follows it directly.
    std::string path = storage_dir + trim_right({stored_as.data(), stored_as.size()});
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') cut = 1;
    std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    auto [entry, fresh] = directories.try_emplace(dir);
    // A store that cannot be read holds nothing to delete, as a store
    // whose files are already gone; a name that is gone is passed over.
    if (fresh) directory_index(entry->second, dir);
    directory_delete(entry->second, name);
  }
  return true;
}

}  // namespace mv
