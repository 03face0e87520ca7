// Protocol transfers through the protocol driver.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/exchange/transfer_report.h"
#include "door/session/session.h"

namespace mv {

// The driver's environment variable with the seconds the caller has left.
inline constexpr const char* seconds_left_variable = "MORVANTO_SECONDS_LEFT";

// Without a work directory there is nowhere to stage a file: the caller is
// told so, and the command does nothing.
[[nodiscard]] bool transfers_possible(Session& session);
// 0 transferred, 1 the caller chose Q, else the driver's status.
[[nodiscard]] int16_t run_transfer(Session& session, std::string_view path, bool receive);
// The command text before path_at is split at blanks; from path_at on it is
// the path, one argument whatever blanks it holds. The sysop's console shows
// the transfer's box meanwhile, and facts take the driver's progress reports.
[[nodiscard]] uint16_t run_protocol_driver(Session& session, std::string_view program,
                                           std::string_view command, size_t path_at,
                                           TransferFacts& facts);
// Seconds until the time guard would end the visit, never below 0.
[[nodiscard]] int32_t seconds_left(const Session& session);

}  // namespace mv
