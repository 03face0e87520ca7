// Files for every test: a temporary directory, whole files as bytes, contents
// and dates that are the same on every run, the data files' bytes, and a board
// (a temporary directory with Morvanto.Cfg and the two data files).
//
// Paths are host paths. A file that is missing reads as ""; a write that fails
// throws, so that a test never goes on from a fixture it did not lay out.
// Nothing here changes the current directory except CurrentDir.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/file_record.h"
#include "records/user_record.h"

namespace mvtest {

// Path of a built program ("Morvanto", "tools/mvdriver") and of a source file.
std::string program_path(std::string_view name);
std::string source_path(std::string_view relative);

// A fresh directory below $TMPDIR (or /tmp), removed with all it holds at the
// end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string path;  // without a trailing "/"; fixed, as the destructor removes it

  // A name inside the directory ("STORE/1.MVN" too).
  std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

// The current directory is dir for the scope; the one before comes back at its end.
class CurrentDir {
 public:
  explicit CurrentDir(const std::filesystem::path& dir);
  ~CurrentDir();
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;

 private:
  std::filesystem::path previous_;
};

// A whole file's bytes ("" when it is missing or unreadable).
std::string read_file(const std::filesystem::path& path);
// Creates or replaces the file with exactly these bytes, and the directories
// above it as needed.
void write_file(const std::filesystem::path& path, std::string_view bytes);
// A text's lines, each ended by CR LF as the board's text files are (the last
// one perhaps not).
std::vector<std::string> crlf_lines(const std::string& text);
// The number of entries in a directory.
size_t entries(const std::filesystem::path& dir);

// Bytes of any size that repeat for the same seed, led by the ones a line that
// is not transparent trips on: CAN (ZModem's escape), XON and XOFF in both
// parities, CR LF, and a screen clear that shows if they reach a terminal.
std::string test_bytes(size_t size, unsigned seed);

// The local date that many calendar days before today, "mm-dd-yyyy", for
// records whose age must not depend on the day the test runs.
std::string days_ago(int days);

// Records one after another, as their data file holds them.
std::string records_bytes(const std::vector<mv::FileRecord>& records);
std::string records_bytes(const std::vector<mv::UserRecord>& records);

// A new user record with its active counters and deleted mark set.
mv::UserRecord user_record(std::string_view name, int16_t active_files = 0,
                           int32_t active_bytes = 0, int16_t deleted = 0);

// A board: an empty temporary directory to which the test adds Morvanto.Cfg,
// the data files and anything else. Names are relative to the board.
class Board : public TempDir {
 public:
  // A plain board: its configuration written and "STORE/" made.
  static std::unique_ptr<Board> standard();

  // The 12 configuration lines of a plain board: storage "STORE/" of the
  // board, the built protocol driver (the door itself when it is not built).
  std::vector<std::string> default_config() const;
  void write_config(const std::vector<std::string>& lines);

  // Any file below the board, as the free functions above do it.
  void write_file(std::string_view name, std::string_view bytes);
  void write_lines(std::string_view name, const std::vector<std::string>& lines);  // CR LF each
  std::string read_file(std::string_view name) const;  // "" when missing
  bool exists(std::string_view name) const;

  // The data files (or their copies, such as "MVFiles.Bak"); a short last
  // record is not read.
  void write_users(const std::vector<mv::UserRecord>& users);
  std::vector<mv::UserRecord> users(std::string_view name = mv::users_file_name) const;
  void write_file_records(const std::vector<mv::FileRecord>& records);
  std::vector<mv::FileRecord> file_records(std::string_view name = mv::files_file_name) const;
};

}  // namespace mvtest
