// MVEvent's stored-file pass: deletes the stored file of every finished file
// record that no waiting record names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "event/common.h"
#include "platform/files.h"

namespace mv {

// What one walk of "MVFiles.Dat" tells of each stored name (all 12 bytes of
// stored_as): how many records wait for it, and which names finished
// records carry, each once, in the order of their first record.
struct StoredNames {
  struct Count {
    int32_t waiting = 0;    // records with downloaded not -1
    bool finished = false;  // a record with downloaded not 0
  };
  std::unordered_map<FieldKey<12>, Count, FieldKeyHash> counts;
  std::vector<FieldKey<12>> finished;
};
// Walks the open file; nothing when a read failed.
[[nodiscard]] std::optional<StoredNames> index_stored_names(RecordFile& files);

// The number of waiting records whose stored_as equals the given 12 characters.
int32_t count_waiting_by_stored_name(const StoredNames& names, std::string_view stored_as);

// Deletes the stored file of every finished record that no waiting record
// names. False, with the error shown, when "MVFiles.Dat" could not be
// opened, locked or read; nothing is deleted then.
[[nodiscard]] bool delete_finished_stored_files(const std::string& storage_dir);

}  // namespace mv
