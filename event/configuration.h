// MVEvent's banner and the configuration it runs with: the board's
// "Morvanto.Cfg" (data/board_config.h), of which it takes line 7, the
// storage directory, and line 8, the maximum days a file waits.
#pragma once

#include <optional>
#include <string_view>

#include "data/board_config.h"

namespace mv {

// Shows the banner and reads the board's configuration; nothing when
// "Morvanto.Cfg" cannot be read or its line 8 holds no maximum of at least
// one day (the error message is shown then, and the run must change nothing).
std::optional<BoardConfig> read_configuration(std::string_view board_dir);

}  // namespace mv
