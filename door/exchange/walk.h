// A walk over "MVFiles.Dat" for the commands that show records and may wait
// for the caller's keys meanwhile: record_walk reads each block under the
// shared lock and lets it go before any record of it is shown, so no lock is
// ever held across a key wait or a slow line. The visit fails when the file
// cannot be locked or read.
#pragma once

#include <cstdint>
#include <utility>

#include "door/session/visit_end.h"
#include "platform/files.h"
#include "records/file_record.h"

namespace mv {

// visit(n, bytes) for the records the file holds now, in order, until it
// returns false.
template <typename Visit>
void walk_file_records(RecordFile& file, Visit&& visit) {
  const int32_t count = record_count_locked(file, files_file_name);
  if (!record_walk(file, 1, count, 256, true, std::forward<Visit>(visit)))
    fail_visit("Read", files_file_name);
}

}  // namespace mv
