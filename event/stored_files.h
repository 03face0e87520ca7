// MVEvent's stored-file pass: deletes every stored file that no waiting file
// record names. That covers the stored files of finished records and also
// those no record names at all (an upload killed between storing its file and
// appending its records), so the 30000 names never leak away.
//
// Only names of the stored form (digits + ".MVN", records/stored_name.h) are
// ever deleted, and only inside the storage directory: a record whose
// stored_as holds anything else is damaged, reported and never followed.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event/common.h"
#include "platform/files.h"

namespace mv {

// What one walk of "MVFiles.Dat" tells of the stored names: how many
// records wait for each (all 12 bytes of stored_as), and the numbers of the
// records whose stored_as is neither a stored name nor blank.
struct StoredNames {
  absl::flat_hash_map<FieldKey<12>, int32_t, FieldKeyHash, FieldKeyEqual>
      waiting;  // downloaded not -1
  std::vector<int32_t> damaged;
};
// Walks the open file.
[[nodiscard]] Result<StoredNames> index_stored_names(RecordFile& files);

// The number of waiting records whose stored_as equals the given 12 characters.
int32_t count_waiting_by_stored_name(const StoredNames& names, std::string_view stored_as);

// Reports the damaged records and deletes every stored file that no waiting
// record names, counted in tally.stored_deleted. False, with the error shown,
// when "MVFiles.Dat" could not be opened, locked or read; nothing is deleted
// then. A store that cannot be read or a stored file that cannot be deleted
// is shown and passed over (a later run deletes what is left), and the run
// has failed (tally.failed).
[[nodiscard]] bool delete_finished_stored_files(std::string_view board_dir,
                                                const std::string& storage_dir, EventTally& tally);

}  // namespace mv
