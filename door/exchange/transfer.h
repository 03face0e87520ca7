// Protocol transfers through the protocol driver: the caller picks the
// protocol, the driver runs on the line with its arguments
// "port N speed S rx|sx|rb|sb|rz|sz PATH" while the door waits, and the
// outcome is told to the command; the driver's status word goes to the
// transfer log. A signal to the door (SIGTERM, SIGHUP, SIGINT) stops the
// driver at once and ends the visit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/exchange/transfer_report.h"
#include "door/session/session.h"

namespace mv {

// The driver's environment variable with the seconds the caller has left.
inline constexpr const char* seconds_left_variable = "MORVANTO_SECONDS_LEFT";
// And with the most bytes an upload may have (upload_limit), so that the
// driver ends one that is longer while it arrives.
inline constexpr const char* max_bytes_variable = "MORVANTO_MAX_BYTES";

enum class TransferOutcome {
  transferred,  // the driver ended with status 0
  quit,         // the caller chose Q: nothing was started
  failed,       // any other status of the driver
  too_big,      // an upload the driver ended: longer than upload_limit
};

// Without a work directory there is nowhere to stage a file: the caller is
// told so, and the command does nothing.
[[nodiscard]] bool transfers_possible(Session& session);
// Receives into path (receive) or sends from it.
[[nodiscard]] TransferOutcome run_transfer(Session& session, std::string_view path, bool receive);
// The driver with args after its program, on the caller's line; the sysop's
// console shows the transfer's box meanwhile, and facts take the driver's
// progress reports. The driver's status word: 0 for exit code 0.
[[nodiscard]] uint16_t run_protocol_driver(Session& session, std::string_view program,
                                           const std::vector<std::string>& args,
                                           TransferFacts& facts);
// Seconds until the time guard would end the visit, never below 0.
[[nodiscard]] int32_t seconds_left(const Session& session);
// The most bytes the caller's upload may have: the configured maximum, or
// for the sysop what a file record can hold.
[[nodiscard]] int32_t upload_limit(const Session& session);

}  // namespace mv
