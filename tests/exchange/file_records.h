// Shared by the tests of the file commands: the MORE question, file records
// made in one line and their fields without the padding.
#pragma once

#include <string>
#include <string_view>

#include "harness/caller_texts.h"
#include "records/file_record.h"
#include "records/values.h"

namespace mvtest {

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

// A record's field without the blanks that pad it.
inline std::string trimmed(std::string_view field) {
  size_t end = field.find_last_not_of(' ');
  return std::string(field.substr(0, end == std::string_view::npos ? 0 : end + 1));
}

}  // namespace mvtest
