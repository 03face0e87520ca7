// What MVEvent's passes share: the size of the blocks they walk the data
// files in, keys made of a record's own field bytes, and the program's only
// output, lines on standard output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "data/journal.h"
#include "platform/files.h"

namespace mv {

inline constexpr int32_t event_block_records = 4096;

// A line on standard output, ended CR LF like every line the programs write.
void event_show(std::string_view text);
// "Error! - Can't Access NAME!": a data file could not be opened, locked or read.
void show_cannot_access(std::string_view file_name);
// "Error! - Can't Rewrite NAME!": a data file could not be written or replaced.
void show_cannot_rewrite(std::string_view file_name);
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
