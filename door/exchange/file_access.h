// The file commands' reads of "MVFiles.Dat" between their changes, made so
// that no lock is ever held across a key wait or a slow line: a walk reads
// each block under the shared lock and lets it go before any record of it is
// shown, and a single record is read afresh under the shared lock before a
// command asks about it. The visit fails when the file cannot be locked or
// read. The changes themselves go through finish.h or under the exclusive
// lock of the command that makes them.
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
  // To the end as the file stands at each block's lock: on a shared board a
  // length taken under an earlier lock may be stale.
  if (Result<> walked = record_walk(file, 1, walk_to_end, 256, true, std::forward<Visit>(visit));
      !walked)
    fail_visit(renamed(walked.error(), files_file_name));
}

// Record n of an open file, read under a shared lock.
FileRecord read_file_record_locked(RecordFile& file, int32_t n);

}  // namespace mv
