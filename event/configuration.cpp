// MVEvent's configuration; see configuration.h.
#include "event/configuration.h"

#include "event/common.h"
#include "platform/files.h"
#include "records/values.h"

namespace mv {

std::optional<EventConfiguration> read_configuration() {
  event_show("");
  event_show("MVEvent.Exe v1.0");
  auto lines = text_read_lines("Morvanto.Cfg", 8);
  if (!lines) {
    event_show("Error! - Can't Access Morvanto.Cfg!");
    event_show("");
    return std::nullopt;
  }
  EventConfiguration config;
  config.storage_dir = (*lines)[6];
  config.maximum_days = to_int16(text_value((*lines)[7]));
  // A maximum below one day (a blank or missing line reads as 0) would expire
  // every file sent before today, delete its stored file and never tell its
  // sender: a mistake in the file, not a wish.
  if (config.maximum_days < 1) {
    event_show("Error! - Line 8 Of Morvanto.CFG Is Incorrect!");
    event_show("");
    return std::nullopt;
  }
  return config;
}

}  // namespace mv
