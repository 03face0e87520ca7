// Protocol transfers through the protocol driver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/session.h"

namespace mv {

// 0 transferred, 1 the caller chose Q, else the driver's status.
[[nodiscard]] int16_t run_transfer(Session& session, std::string_view path, bool receive);
[[nodiscard]] uint16_t run_protocol_driver(Session& session, std::string_view program,
                                           std::string_view command);

}  // namespace mv
