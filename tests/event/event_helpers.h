// Shared by MVEvent's tests: its configuration on a board, file records in
// one line, and the built program run in a board.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "harness/files.h"
#include "harness/harness.h"
#include "records/file_record.h"
#include "records/values.h"

namespace mvtest {

namespace fs = std::filesystem;

// Morvanto.Cfg's lines with the storage directory on line 7 and the days on line 8.
inline std::vector<std::string> event_config(const std::string& storage, const std::string& days) {
  return {"Demo BBS", "Sysop", "10",       "1024", "3",         "100",
          storage,    days,    "MVDRIVER", "RTS",  "USERS.LST", ""};
}

inline mv::FileRecord file_record(const std::string& from, const std::string& to,
                                  const std::string& stored_as, const std::string& date,
                                  int16_t downloaded, int16_t informed, int32_t size = 1000) {
  mv::FileRecord f;
  f.from_name = mv::pad_to(from, 30);
  f.to_name = mv::pad_to(to, 30);
  f.file_name = mv::pad_to("FILE.TXT", 12);
  f.stored_as = mv::pad_to(stored_as, 12);
  f.file_size = size;
  f.date_uploaded = mv::pad_to(date, 10);
  f.description_line1 = mv::pad_to("A file", 40);
  f.downloaded = downloaded;
  f.informed = informed;
  return f;
}

// The built MVEvent in dir, under faketime when a date ("1995-02-01") is given.
inline ProgramRun run_mvevent(const fs::path& dir, const std::string& date = "") {
  std::string command = "cd '" + dir.string() + "' && ";
  // libfaketime is preloaded; a sanitizer build would refuse to start behind it.
  if (!date.empty())
    command += "ASAN_OPTIONS=verify_asan_link_order=0 faketime '" + date + " 12:00:00' ";
  command += "'" MORVANTO_BUILD_DIR "/MVEvent'";
  return run_command(command);
}

}  // namespace mvtest
