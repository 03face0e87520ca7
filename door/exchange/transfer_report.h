// What a protocol transfer tells the sysop: the driver's progress lines, the
// rows of the box on the console while it runs, and the line it leaves in
// the transfer log "MVXfer.Log" of the board directory when it is over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/output/progress_box.h"
#include "door/session/session.h"

namespace mv {

// The driver's environment variable with the descriptor of its progress
// reports: text lines "bytes DONE" or "bytes DONE TOTAL", and "too-big
// LENGTH" when an upload ends for being longer than the caller may send;
// decimal numbers.
inline constexpr const char* progress_variable = "MORVANTO_PROGRESS_FD";
inline constexpr const char* transfer_log_name = "MVXfer.Log";

struct TransferFacts {
  std::string protocol;  // "X-Modem", "Y-Modem" or "ZModem"
  bool upload = false;   // the caller sends
  std::string file_name;
  int64_t done = -1;     // bytes the driver reported moved; -1 while it reported none
  int64_t total = -1;    // the file's size; -1 when nobody knows it
  bool too_big = false;  // the driver ended the upload for the caller's limit
};

// Takes one progress line into facts; false (facts unchanged) for a line
// that is not one. The door's own total (a download's file) is kept over
// a driver's.
bool take_progress_line(std::string_view line, TransferFacts& facts);

// "ZModem Upload", "X-Modem Download".
std::string progress_title(const TransferFacts& facts);
// The box's rows after elapsed_ms: the file, then what the driver reported
// (bytes, speed, time left where a total is known) and the elapsed time.
std::vector<ProgressRow> progress_rows(const TransferFacts& facts, int64_t elapsed_ms);

struct TransferLogEntry {
  std::string date;  // "mm-dd-yyyy"
  std::string time;  // "hh:mm:ss"
  std::string node;
  std::string caller;
  TransferFacts facts;
  int64_t bytes = 0;
  int64_t elapsed_ms = 0;
  uint16_t status = 0;  // the driver's status word; 0 transferred
};

// One line of the transfer log, CR LF at its end (the format is in the
// Morvanto manual page).
std::string transfer_log_line(const TransferLogEntry& entry);
// Appends the transfer's line; a failure is noted for the end of the visit,
// which tells the sysop, and the visit goes on.
void append_transfer_log(Session& session, const TransferLogEntry& entry);

}  // namespace mv
