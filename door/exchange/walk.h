// A walk over "MVFiles.Dat" for the commands that show records and may wait
// for the caller's keys meanwhile: each block of records is read under the
// shared lock, which is let go again before any record of it is shown, so no
// lock is ever held across a key wait or a slow line.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "records/file_record.h"

namespace mv {

// The record count under the shared lock, as the walk's end.
inline int32_t file_records_count(RecordFile& file) {
  RecordLock lock(file, LockMode::shared);
  return record_count(file);
}

// visit(n, bytes) for records 1 to count in order, until it returns false.
template <typename Visit>
void walk_file_records(RecordFile& file, int32_t count, Visit visit) {
  constexpr int32_t per_block = 256;
  std::vector<uint8_t> block(static_cast<size_t>(per_block) * file_record_size);
  for (int32_t first = 1; first <= count; first += per_block) {
    int32_t got;
    {
      RecordLock lock(file, LockMode::shared);
      got = record_read_many(file, first, std::min(per_block, count - first + 1), block.data());
    }
    for (int32_t i = 0; i < got; ++i)
      if (!visit(first + i, block.data() + static_cast<size_t>(i) * file_record_size)) return;
    if (got <= 0) return;
  }
}

}  // namespace mv
