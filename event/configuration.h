// MVEvent's banner and the two values it takes from "Morvanto.Cfg".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mv {

struct EventConfiguration {
  std::string storage_dir;   // line 7: the prefix of every stored file's path
  int16_t maximum_days = 0;  // line 8: at least 1
};

// The banner and the two configuration values; nothing when "Morvanto.Cfg"
// cannot be opened or its line 8 holds no maximum of at least one day (the
// error message is shown then, and the run must change nothing).
std::optional<EventConfiguration> read_configuration();

}  // namespace mv
