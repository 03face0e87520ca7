// The board's user-base readers under a fuzzer (board/user_base.h): the
// input's bytes as a base of one kind, walked for both name choices, and
// compared with what its records call for, decoded here straight from the
// bytes by the target. Whatever the bytes, the walk never fails on a regular
// file and never reads past a record.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/user_base.h"
#include "fuzz/fuzz_check.h"

namespace mvfuzz {

using Users = std::vector<std::pair<std::string, int32_t>>;

// A private directory for the whole process, with the base's own file name.
inline std::string base_path(const char* file_name) {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mvfuzz-base-XXXXXX";
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    return pattern;
  }();
  return dir + "/" + file_name;
}

// Writes the bytes as the base and walks it.
inline Users walk_bytes(const char* file_name, std::string_view bytes, mv::NameChoice choice) {
  const std::string path = base_path(file_name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "write the base");
  // An empty input may come with no buffer at all.
  check(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(),
        "write the base");
  check(std::fclose(f) == 0, "write the base");
  Users out;
  mv::Result<> walked = mv::walk_user_names(path, choice, [&](const mv::BaseUser& u) {
    out.emplace_back(std::string(u.name), u.number);
    return true;
  });
  check(walked.ok(), "a regular file always walks");
  return out;
}

// Each whole record of size bytes, given to decode(record, index).
template <typename Decode>
Users expected_users(std::string_view bytes, size_t size, Decode decode) {
  Users out;
  for (size_t at = 0, i = 0; at + size <= bytes.size(); at += size, ++i) {
    std::pair<std::string, int32_t> u = decode(bytes.substr(at, size), i);
    if (!u.first.empty()) out.push_back(std::move(u));
  }
  return out;
}

// The text before the first of the stop bytes, trailing blanks off.
inline std::string before(std::string_view field, std::string_view stops) {
  std::string out(field.substr(0, std::min(field.find_first_of(stops), field.size())));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

inline uint32_t le(std::string_view b, size_t at, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return v;
}

}  // namespace mvfuzz
