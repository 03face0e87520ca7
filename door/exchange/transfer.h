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

#include "door/exchange/store.h"
#include "door/exchange/transfer_checks.h"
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

// Checked when the caller presses U or D, before he is asked anything: the
// work directory (none given; one that cannot be made or is not safe) and
// the descriptors a transfer needs. When a transfer could not be finished
// the caller is told that transfers are not available, the sysop why (his
// console, the caller log and standard error), and the command does
// nothing.
[[nodiscard]] bool transfers_possible(Session& session);
// The store, checked with the work directory: for an upload its directory
// may be written and a stored name is free, for a download it can be read.
// When it fails the sysop is told why, and the caller "Unable To Store The
// File!" (an upload) or that transfers are not available (a download).
[[nodiscard]] bool store_possible(Session& session, bool upload);
// A line for the sysop (his console and the caller log) and for standard
// error with the fault's host path and reason.
void tell_dir_fault(Session& session, std::string_view text, const DirFault& fault);
// Where a staging directory or a claim that cannot be removed is told: the
// sysop's console, the caller log and standard error.
[[nodiscard]] CleanupTeller cleanup_teller(Session& session);
// Receives the file name into the staging directory (receive) or sends it
// from there. The driver reaches the directory through its descriptor.
[[nodiscard]] TransferOutcome run_transfer(Session& session, const StagingDir& stage,
                                           std::string_view name, bool receive);
// The driver with args after its program, on the caller's line, with
// passed_fd (when not -1) as its descriptor passed_fd_in_child
// (platform/exec.h); the sysop's console shows the transfer's box
// meanwhile, and facts take the driver's progress reports. The driver's
// status word: 0 for exit code 0.
[[nodiscard]] uint16_t run_protocol_driver(Session& session, std::string_view program,
                                           const std::vector<std::string>& args,
                                           TransferFacts& facts, int passed_fd = -1);
// Seconds until the time guard would end the visit, never below 0.
[[nodiscard]] int32_t seconds_left(const Session& session);
// The most bytes the caller's upload may have: the configured maximum, or
// for the sysop what a file record can hold.
[[nodiscard]] int32_t upload_limit(const Session& session);

}  // namespace mv
