// Shared by the end-to-end tests of the file commands: the caller's colours
// as they reach the line, and file records made in one line.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "records/file_record.h"
#include "records/values.h"

namespace mvtest {

inline const std::string green = "\x1b[0;1;32;40m", cyan = "\x1b[0;1;36;40m",
                         red = "\x1b[0;1;31;40m", magenta = "\x1b[0;1;35;40m",
                         yellow = "\x1b[0;1;33;40m", white = "\x1b[0;1;37;40m";

// Repeatable file contents of any size.
inline std::string some_bytes(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes;
  while (bytes.size() < size) bytes.push_back(static_cast<char>(gen() & 0xFF));
  return bytes;
}

// A whole file's bytes ("" when it is missing).
inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string rub_out(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "\b \b";
  return out;
}

inline const std::string more_question =
    white + "MORE: <S>top, <N>on-Stop, < ENTER > To Continue: ";

// A record as an upload writes it, in the state (downloaded, informed).
inline mv::FileRecord file_record(std::string_view from, std::string_view to, std::string_view file,
                                  int32_t size = 100, int16_t downloaded = 0,
                                  int16_t informed = 0) {
  mv::FileRecord r;
  r.from_name = mv::pad_to(from, 30);
  r.to_name = mv::pad_to(to, 30);
  r.file_name = mv::pad_to(file, 12);
  r.stored_as = mv::pad_to("1.MVN", 12);
  r.file_size = size;
  r.date_uploaded = "12-01-2026";
  r.description_line1 = mv::pad_to("About " + std::string(file), 40);
  r.description_line2 = mv::pad_to("More on " + std::string(file), 40);
  r.informed = informed;
  r.downloaded = downloaded;
  return r;
}

inline size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace mvtest
