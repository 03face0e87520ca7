// The names of stored files: the number 1 to 30000 in decimal digits without
// a leading zero, followed by ".MVN". Nothing else is ever opened, sent or
// deleted in the storage directory, so a record whose stored_as holds any
// other text (a path, "..", a drive) names nothing and is taken as damaged.
#pragma once

#include <string_view>

namespace mv {

inline constexpr int max_stored_number = 30000;

// True when the stored_as field (12 characters, blank-filled) holds a stored
// name and only blanks after it.
[[nodiscard]] inline bool is_stored_name(std::string_view field) {
  size_t digits = 0;
  int number = 0;
  while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9' && digits < 5) {
    number = number * 10 + (field[digits] - '0');
    ++digits;
  }
  if (digits == 0 || field[0] == '0' || number > max_stored_number) return false;
  if (field.substr(digits, 4) != ".MVN") return false;
  return field.find_first_not_of(' ', digits + 4) == std::string_view::npos;
}

}  // namespace mv
