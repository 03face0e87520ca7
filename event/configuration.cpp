// MVEvent's configuration; see configuration.h.
#include "event/configuration.h"

#include <string>

#include "data/journal.h"
#include "event/common.h"
#include "platform/board_log.h"

namespace mv {

std::optional<BoardConfig> read_configuration(std::string_view board_dir) {
  event_show("");
  event_show("MVEvent.Exe v1.0");
  Result<BoardConfig> config = read_board_config(board_dir);
  if (!config) {
    show_failure("Can't Access Morvanto.Cfg!", config.error());
    event_show("");
    return std::nullopt;
  }
  // A maximum below one day (a blank or missing line reads as 0) would expire
  // every file sent before today, delete its stored file and never tell its
  // sender: a mistake in the file, not a wish (ConfigCheck::max_days_below_one).
  // Only that is looked at: the door's own checks (a stat of the driver) are
  // not MVEvent's business.
  if (config->max_days < 1) {
    show_failure("Line 8 Of Morvanto.CFG Is Incorrect!",
                 "line 8 of " + absolute_path(data_path(board_dir, config_file_name)) + ": " +
                     std::to_string(config->max_days) +
                     " days; a sent file must wait at least 1 day");
    event_show("");
    return std::nullopt;
  }
  return std::move(*config);
}

}  // namespace mv
