// What MVEvent's passes share: the size of the blocks they walk the data
// files in, keys made of a record's own field bytes, the tally of a run, and
// the program's output: its lines on standard output, and for every failure
// a line on standard error with the host path and the system's reason
// (platform/board_log.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/journal.h"
#include "platform/files.h"

namespace mv {

inline constexpr int32_t event_block_records = 4096;

// What one run did, for the line it ends with, and whether anything failed
// (the exit status).
struct EventTally {
  int32_t expired = 0;         // file records finished by the expiry
  int32_t stored_deleted = 0;  // stored files deleted
  int32_t files_dropped = 0, files_kept = 0;
  int32_t users_dropped = 0, users_kept = 0;
  bool failed = false;  // a failure was shown, even one the run went on after
};
// "Done! - 1 Expired, 2 Stored Files Deleted, MVFiles.Dat 3 Dropped 4 Kept,
// MVUsers.Dat 1 Dropped 5 Kept".
std::string summary_line(const EventTally& tally);

// A line on standard output, ended CR LF like every line the programs write.
void event_show(std::string_view text);
// "Error! - TEXT" on standard output, and the failure on standard error.
void show_failure(std::string_view text, const DataError& error);
// The same with the text for standard error as given (board_log.h failure_text).
void show_failure(std::string_view text, std::string_view logged);
// "Error! - Can't Access NAME!": a data file could not be opened, locked or read.
void show_cannot_access(const DataError& error);
// "Error! - Can't Rewrite NAME!": a data file could not be written or replaced.
void show_cannot_rewrite(const DataError& error);
// The one of the two for what failed in a change of the data files.
void show_data_error(const DataError& error);
// Opens a data file of the board directory and takes its lock (which first
// finishes a change a killed program left); false with the error shown.
[[nodiscard]] bool open_locked(RecordFile& file, std::optional<DataFileLock>& lock,
                               std::string_view board_dir, const char* name, int record_length,
                               LockMode mode);

// A fixed-width text field as a table key: two keys are equal when all N
// bytes are, whatever they hold (blanks, NULs, bytes above 127).
template <size_t N>
using FieldKey = std::array<char, N>;

// The text cut to N bytes or filled with blanks to N, as the field holds it.
template <size_t N>
FieldKey<N> field_key(std::string_view text) {
  FieldKey<N> key;
  key.fill(' ');
  text.copy(key.data(), N);
  return key;
}

struct FieldKeyHash {
  template <size_t N>
  size_t operator()(const FieldKey<N>& key) const {
    return std::hash<std::string_view>{}(std::string_view(key.data(), N));
  }
};

}  // namespace mv
