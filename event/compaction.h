// MVEvent's compaction: both data files are rewritten without their dropped
// records, and the previous versions become "MVFiles.Bak" and "MVUsers.Bak".
//
// The rewrite goes through a temporary file in the same directory, so a
// complete "MVFiles.Dat" and "MVUsers.Dat" exist at every instant, and a run
// killed anywhere loses nothing that the next run cannot finish.
#pragma once

#include <string_view>

#include "event/common.h"

namespace mv {

// Rewrites both data files of the board directory, counting the records
// kept and dropped in tally; each one's rewrite stands alone, so a failure
// on one (shown as its error) leaves that file as it was and the other is
// still compacted. False when either failed.
bool compact_data_files(std::string_view board_dir, EventTally& tally);

// Removes the rewrite's temporary names (records/file_record.h,
// user_record.h) that a killed run left.
void remove_leftover_files(std::string_view board_dir);

}  // namespace mv
