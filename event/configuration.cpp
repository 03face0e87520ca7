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
  return config;
}

}  // namespace mv
