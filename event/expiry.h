// MVEvent's expiry pass: every waiting file record older than the maximum
// days is finished, and its sender's active counters are lowered.
//
// The debits and the finished records are one change of both data files
// (data/journal.h): a run killed anywhere, or stopped by a failed read or
// write, leaves either all of it or none, and the next run never debits a
// sender twice.
#pragma once

#include <absl/container/flat_hash_map.h>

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

// What one expiry pass takes off the active counters of each user name.
struct SenderDebit {
  int32_t files = 0;  // active_files to take off
  int64_t bytes = 0;  // active_bytes to take off
};
// One entry per distinct from_name (all 30 bytes) of the records that expire
// in this pass: its size follows the expiring records, never the number of
// users, and the user records are then matched against it in one walk in
// file order.
using SenderDebits = absl::flat_hash_map<FieldKey<30>, SenderDebit, FieldKeyHash, FieldKeyEqual>;

// Notes one expired record of from_name: 1 file and file_size bytes more to
// take off every user record of that name (whole 30-character fields).
void debit_expired_sender(SenderDebits& debits, std::string_view from_name, int32_t file_size);
// Notes the debits as changes of the user records named like a sender (all
// of them, when several share a name; no floor), in one walk of
// "MVUsers.Dat" under the exclusive lock the caller holds. A sender without a
// user record is debited nowhere. False, with the error shown, when a read
// failed.
[[nodiscard]] bool note_sender_debits(DataChange& change, RecordFile& users,
                                      const SenderDebits& debits);

}  // namespace mv
