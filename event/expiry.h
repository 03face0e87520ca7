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
#include <unordered_map>

#include "data/journal.h"
#include "event/common.h"
#include "event/notices.h"
#include "platform/files.h"
#include "records/file_record.h"

namespace mv {

// Finishes every waiting record older than maximum_days and debits its
// senders. False, with the error shown, when a data file could not be opened,
// locked, read or written; nothing has changed then, and the run must change
// nothing more. With notices, the finished records' senders are told once
// the change is in (tell_expired_senders).
[[nodiscard]] bool expire_files(std::string_view board_dir, int16_t maximum_days,
                                ExpiryNotices* notices = nullptr);

// What one expiry pass takes off the active counters of each user name.
struct SenderDebit {
  int32_t files = 0;  // active_files to take off
  int64_t bytes = 0;  // active_bytes to take off
};
// One entry per distinct user_name of "MVUsers.Dat" (all 30 bytes), so the
// debits of a pass cost one walk of the user records whatever the number of
// expired files, and a sender without a user record is debited nowhere.
using SenderDebits = std::unordered_map<FieldKey<30>, SenderDebit, FieldKeyHash>;

// The names of every user record, nothing debited yet; nothing when a read failed.
[[nodiscard]] std::optional<SenderDebits> index_user_names(RecordFile& users);

// Lowers active_files by 1 and active_bytes by file_size on every user record
// named like the record's from_name (whole 30-character fields); no floor.
// The debit is noted in debits and reaches the file by write_sender_debits.
void debit_expired_sender(SenderDebits& debits, const FileRecord& record);
void debit_expired_sender(SenderDebits& debits, std::string_view from_name, int32_t file_size);
// Notes the debits as changes of the user records, in one walk of
// "MVUsers.Dat" under the exclusive lock the caller holds. False, with the
// error shown, when a read failed.
[[nodiscard]] bool note_sender_debits(DataChange& change, RecordFile& users,
                                      const SenderDebits& debits);

}  // namespace mv
