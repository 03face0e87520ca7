// What MVEvent's passes share: the size of the blocks they walk the data
// files in, keys made of a record's own field bytes, the tally of a run, and
// the program's output: its lines on standard output, and for every failure
// a line on standard error with the host path and the system's reason
// (platform/board_log.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
// "Error! - Can't Rewrite NAME!" (a data file could not be written or
// replaced) or show_cannot_access, for what failed in a change of the data
// files.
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
  const size_t taken = std::min(text.size(), N);
  std::memcpy(key.data(), text.data(), taken);
  std::memset(key.data() + taken, ' ', N - taken);
  return key;
}

// Equal when all N bytes are, compared inline (std::array's == calls memcmp).
struct FieldKeyEqual {
  template <size_t N>
  bool operator()(const FieldKey<N>& a, const FieldKey<N>& b) const {
    return std::memcmp(a.data(), b.data(), N) == 0;
  }
};

// A hash of all N bytes (N at least 8), inline and cheap: MVEvent hashes
// every user name and every stored name of a board, most of them only to
// find that the table does not hold them. The key is read as 8-byte words
// (the last one overlapping the one before), each multiplied on its own so
// that they go in parallel, then mixed so that every bit of the result
// depends on every byte, as open-addressing tables need.
struct FieldKeyHash {
  template <size_t N>
  size_t operator()(const FieldKey<N>& key) const {
    static_assert(N >= 8);
    constexpr uint64_t odd[] = {0x9e3779b97f4a7c15ULL, 0xc2b2ae3d27d4eb4fULL, 0x165667b19e3779f9ULL,
                                0xd6e8feb86659fd93ULL};
    uint64_t h = N;
    size_t round = 0;
    for (size_t at = 0;; at += 8, ++round) {
      if (at > N - 8) at = N - 8;
      uint64_t word;
      std::memcpy(&word, key.data() + at, 8);
      h ^= (word + round) * odd[round % 4];
      if (at == N - 8) break;
    }
    // The finish of MurmurHash3's 64-bit hash.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return static_cast<size_t>(h);
  }
};

}  // namespace mv
