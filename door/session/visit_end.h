// How a visit ends before its natural end, from wherever the door is: a guard
// trips (the carrier goes while a prompt deep inside a command waits for a
// key), or a data file fails. Either way one exception unwinds to the menu
// loop, so every owner on the way lets go of what it holds (a claimed stored
// name, a staged copy, a lock, an open file), and main_menu hands the reason
// to end_session once. Nothing below the menu loop ends the program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/journal.h"
#include "platform/files.h"

namespace mv {

// End reasons: 0 normal, 1 carrier lost, 2 time used up, 3 no input for five
// minutes, 4 the sysop's Alt+F2 (or SIGTERM, SIGINT), 5 a failure.
inline constexpr int16_t end_failure = 5;

struct VisitEnd {
  int16_t reason = 0;
  std::string failure;  // reason 5: what failed, for the console and the caller log
};

[[noreturn]] void end_visit(int16_t reason);
// Ends the visit with reason 5 and the text "   Error! - Can't <what> <file>!".
[[noreturn]] void fail_visit(std::string_view what, std::string_view file);
[[noreturn]] void fail_visit_with(std::string text);

// A data file opened for one step; the visit fails when it cannot be opened.
[[nodiscard]] RecordFile open_data_file(std::string_view name, int record_length);

// Ends the visit with what failed in a change of the data files.
[[noreturn]] void fail_visit(const DataError& error);

// A whole-file lock for one scope; the visit fails when it cannot be had.
// Taking it first finishes a change of both data files that a killed
// program left half made (data/journal.h).
class DataLock {
 public:
  DataLock(RecordFile& file, LockMode mode, std::string_view name) : lock_(file, mode, ".", name) {
    if (!lock_.held()) fail_visit(lock_.error());
  }

 private:
  DataFileLock lock_;
};

// The record count of an open data file, taken under its shared lock.
[[nodiscard]] int32_t record_count_locked(RecordFile& file, std::string_view name);

}  // namespace mv
