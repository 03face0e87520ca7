// MVEvent's expiry pass: every waiting file record older than the maximum
// days is finished, and its sender's active counters are lowered.
//
// The debits and the finished records are one change of both data files
// (data/journal.h): a run killed anywhere, or stopped by a failed read or
// write, leaves either all of it or none, and the next run never debits a
// sender twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "data/journal.h"
#include "event/common.h"
#include "event/notices.h"
#include "platform/files.h"
#include "records/file_record.h"

namespace mv {

// Finishes every waiting record older than maximum_days and debits its
// senders; tally.expired counts the records. False, with the error shown,
// when a data file could not be opened, locked, read or written; nothing has
// changed then, and the run must change nothing more. With notices, the
// finished records' senders are told once the change is in
// (tell_expired_senders).
[[nodiscard]] bool expire_files(std::string_view board_dir, int16_t maximum_days, EventTally& tally,
                                ExpiryNotices* notices = nullptr);

}  // namespace mv
