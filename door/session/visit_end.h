// How a visit ends before its natural end, from wherever the door is: a guard
// trips (the carrier goes while a prompt deep inside a command waits for a
// key), or a data file fails. Either way one exception unwinds to the menu
// loop, so every owner on the way lets go of what it holds (a claimed stored
// name, a staged copy, a lock, an open file), and main_menu hands the reason
// to end_session once. Nothing below the menu loop ends the program.
//
// The data files are those of the session's board directory; a lock on one
// finishes a change a killed program left in the journal beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/journal.h"
#include "door/session/session.h"
#include "platform/files.h"

namespace mv {

// Why a visit ended. end_session prints and logs the texts of 1 to 4 and the
// failure's own text (door/session/end.cpp); the numbers are the ones the
// door has always given its end reasons.
enum class EndReason : int16_t {
  normal = 0,            // the caller quit, or logon mode is done
  carrier_lost = 1,      // the line went, or SIGHUP
  time_expired = 2,      // the time allowance is used up
  no_input = 3,          // five minutes without a key
  sysop_terminated = 4,  // the sysop's Alt+F2, or SIGTERM, SIGINT
  failure = 5,           // something failed: VisitEnd::failure says what
};

struct VisitEnd {
  EndReason reason = EndReason::normal;
  std::string failure;  // EndReason::failure: what failed, for the console and the caller log
  // The failure's host path and the system's reason, for the board's log.
  std::optional<DataError> cause;
};

[[noreturn]] void end_visit(EndReason reason);
// Ends the visit with a failure and its text for the console and the caller log.
[[noreturn]] void fail_visit_with(std::string text);
// The same with what the system said of it.
[[noreturn]] void fail_visit_with(std::string text, DataError cause);

// A data file of the board directory opened for one step; the visit fails
// when it cannot be opened.
[[nodiscard]] RecordFile open_data_file(const Session& session, std::string_view name,
                                        int record_length);

// Ends the visit with what failed in a change of the data files.
[[noreturn]] void fail_visit(const DataError& error);

// The directory an open data file lies in: where its journal is.
std::string data_directory_of(const RecordFile& file);

// A whole-file lock for one scope; the visit fails when it cannot be had.
// Taking it first finishes a change of both data files that a killed
// program left half made (data/journal.h).
class DataLock {
 public:
  DataLock(RecordFile& file, LockMode mode, std::string_view name)
      : lock_(file, mode, data_directory_of(file), name) {
    if (!lock_.held()) fail_visit(lock_.error());
  }

 private:
  DataFileLock lock_;
};

// The record count of an open data file, taken under its shared lock.
[[nodiscard]] int32_t record_count_locked(RecordFile& file, std::string_view name);

}  // namespace mv
