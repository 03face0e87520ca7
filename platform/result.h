// The one way a failure travels: a function that can fail returns Result<T>
// (or Result<> when there is no value), holding either the value or a
// DataError that says which step failed, on which file, and the system's
// reason. Nothing is reported through out-parameters; the programs turn a
// DataError into their own texts at the top (the door's "Can't Access ...",
// the editor's "... Read Error!"), and the reason into strerror on stderr.
//
// A visit's end in the door (a guard, a failed data file) is the one
// exception (door/session/visit_end.h); the editor's quit is the other.
#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace mv {

struct DataError {
  enum class Step { open, lock, read, write };
  Step step = Step::open;
  std::string file;  // the file as the programs name it in their messages
  std::string path;  // where it is on the host, for the sysop's log ("" when it is file)
  int error = 0;     // errno of the failing call, 0 when there was none (a damaged file)
  // The reason in words where a library gives its own (SQLite's message).
  std::string detail;

  // The detail, else strerror of error, or "" when there is neither.
  std::string reason() const {
    if (!detail.empty()) return detail;
    return error != 0 ? std::strerror(error) : std::string();
  }
  // The host path, or the file's name when no other path is known.
  const std::string& where() const { return path.empty() ? file : path; }
};

// The same failure under the name the program gives the file, keeping the
// host path and the reason.
inline DataError renamed(DataError error, std::string file) {
  if (error.path.empty()) error.path = std::move(error.file);
  error.file = std::move(file);
  return error;
}

template <typename T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}          // NOLINT: implicit
  Result(DataError error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const DataError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, DataError> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(DataError error) : error_(std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }
  const DataError& error() const { return *error_; }

 private:
  std::optional<DataError> error_;
};

}  // namespace mv
