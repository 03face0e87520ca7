// MVEvent's notices of expired files; see notices.h.
#include "event/notices.h"

#include <string>

#include "data/data_files.h"
#include "event/common.h"
#include "platform/board_log.h"
#include "platform/charset.h"
#include "records/values.h"

namespace mv {

namespace {

// On standard output as MVEvent's other messages, and in the board's log
// (standard error) with where it happened and the system's reason; a path
// from the configuration or a library's message is filtered on the way, as
// every line of the log is.
void show_fault(const NoticeFault& fault) {
  event_show(without_controls(trim(fault.text)));
  BoardLog log{.program = "MVEvent"};
  log_line(log, notice_fault_log_text(fault));
}

}  // namespace

std::optional<ExpiryNotices> expiry_notices(const BoardConfig& config) {
  ExpiryNotices notices;
  notices.settings.user_base_path = config.user_list_path;
  notices.settings.command = config.notice_command;
  // MVEvent does not know whether the doors run with /ALIAS: a sender is
  // found by either of his names.
  notices.settings.names = std::nullopt;
  notices.max_days = config.max_days;
  if (!notices_wanted(notices.settings)) return std::nullopt;
  return notices;
}

void tell_expired_senders(const ExpiryNotices& notices, const RecordFile& files) {
  std::vector<Notice> told;
  told.reserve(notices.expired.size());
  for (int32_t n : notices.expired) {
    Result<FileRecord> record = read_file_record(files, n);
    if (!record) {
      show_fault({"Error! - Can't Read " + std::string(files_file_name) + "!", files.path,
                  record.error().reason()});
      continue;
    }
    told.push_back({NoticeEvent::expired, trim(record->from_name), trim(record->to_name),
                    trim(record->file_name), notices.max_days});
  }
  for (const NoticeFault& f : deliver_notices(notices.settings, told)) show_fault(f);
}

}  // namespace mv
