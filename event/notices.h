// MVEvent's notices of the files its expiry pass finished (board/notice.h):
// each sender is told by the board at once, where the board takes notices
// (a Synchronet user base on line 11, a notice command on line 13). The
// logon notice of the data files is told as before.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "board/notice.h"
#include "data/board_config.h"
#include "platform/files.h"

namespace mv {

// The notices of one run: the settings and the numbers of the records the
// expiry pass finished.
struct ExpiryNotices {
  NoticeSettings settings;
  int16_t max_days = 0;
  std::vector<int32_t> expired;  // record numbers in "MVFiles.Dat", ascending
};

// Nothing when the board takes no notices (the expiry pass then notes no
// record numbers at all).
std::optional<ExpiryNotices> expiry_notices(const BoardConfig& config);

// Tells the sender of every noted record, read from the open (and locked)
// files file. A failure is shown and written to standard error; it does not
// make the run fail, for the expiry itself is done.
void tell_expired_senders(const ExpiryNotices& notices, const RecordFile& files);

}  // namespace mv
