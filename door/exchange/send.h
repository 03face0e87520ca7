// The Upload command.
#pragma once

#include <cstdint>

#include "door/session/session.h"

namespace mv {

void send_file(Session& session);
// How many recipients the caller may address now, from his record read afresh.
[[nodiscard]] int16_t upload_allowance(Session& session);

}  // namespace mv
