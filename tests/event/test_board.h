// A board directory for MVEvent's tests: a temporary folder that becomes the
// current directory, with helpers to write and read back the data files.
#pragma once

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/file_record.h"
#include "records/user_record.h"
#include "records/values.h"

namespace mv::test {

namespace fs = std::filesystem;

// A file that can't be opened reads as an empty string, just like an empty file, so a test that
// cares about the difference has to check with has() as well.
inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held. The stream is a temporary, closed at the end of the statement,
// so the bytes can be read back at once.
inline void spill(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The local date the given number of days before now, "mm-dd-yyyy", for
// records whose age must not depend on the day the test runs.
inline std::string days_ago(int days) {
  // Counts back in steps of 86400 seconds from the present moment, and only then takes the local
  // calendar date.
  time_t t = time(nullptr) - static_cast<time_t>(days) * 86400;
  struct tm tm;
  localtime_r(&t, &tm);
  char text[16];
  strftime(text, sizeof text, "%m-%d-%Y", &tm);
  return text;
}

// Text fields are padded to their fixed widths here, so a value read back must be compared with a
// padded one, such as pad_to("1.MVN", 12).
inline FileRecord file_record(const std::string& from, const std::string& to,
                              const std::string& stored_as, const std::string& date,
                              int16_t downloaded, int16_t informed, int32_t size = 1000) {
  FileRecord f;
  f.from_name = pad_to(from, 30);
  f.to_name = pad_to(to, 30);
  f.file_name = pad_to("FILE.TXT", 12);
  f.stored_as = pad_to(stored_as, 12);
  f.file_size = size;
  f.date_uploaded = pad_to(date, 10);
  f.description_line1 = pad_to("A file", 40);
  f.downloaded = downloaded;
  f.informed = informed;
  return f;
}

inline UserRecord user_record(const std::string& name, int16_t active_files = 0,
                              int32_t active_bytes = 0, int16_t deleted = 0) {
  UserRecord u = new_user_record(name);
  u.active_files = active_files;
  u.active_bytes = active_bytes;
  u.deleted = deleted;
  return u;
}

// Records lie end to end with no header or separator: record n starts at n * file_record_size,
// which decode_files relies on.
inline std::string encode_all(const std::vector<FileRecord>& records) {
  std::string out;
  for (const auto& r : records) {
    FileBytes b = encode_file_record(r);
    out.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return out;
}

inline std::string encode_all(const std::vector<UserRecord>& records) {
  std::string out;
  for (const auto& r : records) {
    UserBytes b = encode_user_record(r);
    out.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  return out;
}

inline std::vector<FileRecord> decode_files(const std::string& bytes) {
  std::vector<FileRecord> out;
  // Takes whole records only. A tail shorter than one record is dropped without notice, so two and
  // a half records decode as two, and empty input as none.
  for (size_t at = 0; at + file_record_size <= bytes.size(); at += file_record_size)
    out.push_back(decode_file_record(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
  return out;
}

inline std::vector<UserRecord> decode_users(const std::string& bytes) {
  std::vector<UserRecord> out;
  for (size_t at = 0; at + user_record_size <= bytes.size(); at += user_record_size)
    out.push_back(decode_user_record(reinterpret_cast<const uint8_t*>(bytes.data()) + at));
  return out;
}

// Entering a board changes the current directory of the whole process, so boards that overlap must
// be destroyed in reverse order for each to restore the right one.
struct Board {
  fs::path dir;
  fs::path previous;
  explicit Board(bool enter = true) {
    // mkdtemp writes the unique name over the X's in place, so it needs this writable string.
    std::string tmpl = (fs::temp_directory_path() / "mvboard.XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    if (enter) {
      previous = fs::current_path();
      fs::current_path(dir);
    }
  }
  ~Board() {
    // Leaves the directory before deleting it, or the process would be left standing in a folder
    // that is gone. An empty previous means it was never entered.
    if (!previous.empty()) fs::current_path(previous);
    fs::remove_all(dir);
  }
  // A copy's destructor would delete the directory while the first board still uses it.
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  fs::path at(const std::string& name) const { return dir / name; }
  // Morvanto.Cfg with the storage directory on line 7 and the days on line 8.
  void config(const std::string& storage, const std::string& days) const {
    std::string lines[12] = {"Demo BBS", "Sysop", "10",       "1024", "3",         "100",
                             storage,    days,    "MVDRIVER", "RTS",  "USERS.LST", ""};
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    spill(at("Morvanto.Cfg"), text);
  }
  void files(const std::vector<FileRecord>& records) const {
    spill(at("MVFiles.Dat"), encode_all(records));
  }
  void users(const std::vector<UserRecord>& records) const {
    spill(at("MVUsers.Dat"), encode_all(records));
  }
  // Pass "MVFiles.Bak" to read a backup the same way. A missing file gives no records.
  std::vector<FileRecord> files(const std::string& name = "MVFiles.Dat") const {
    return decode_files(slurp(at(name)));
  }
  std::vector<UserRecord> users(const std::string& name = "MVUsers.Dat") const {
    return decode_users(slurp(at(name)));
  }
  void store(const std::string& name, const std::string& content = "data") const {
    // A name such as "STORE/1.MVN" needs its folder made first, as opening the stream creates
    // none.
    fs::create_directories((dir / name).parent_path());
    spill(dir / name, content);
  }
  bool has(const std::string& name) const { return fs::exists(dir / name); }
};

}  // namespace mv::test

namespace mv::test {

struct ProgramRun {
  int exit_code = -1;  // -1: did not exit normally
  std::string output;  // standard output
};

// Runs a shell command line, capturing its standard output.
inline ProgramRun run_command(const std::string& command) {
  ProgramRun run;
  // Only standard output comes through the pipe; a command whose errors matter must redirect them
  // itself.
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  // Reached after end of output, so the command is not cut off while writing. The result is a wait
  // status, to be unpacked before use.
  int status = pclose(pipe);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

// The built MVEvent in dir, under faketime when a date ("1995-02-01") is given.
inline ProgramRun run_mvevent(const fs::path& dir, const std::string& date = "") {
  // The && keeps the program from running in the wrong directory if cd fails; the shell's own
  // failure code is then returned.
  std::string command = "cd '" + dir.string() + "' && ";
  // libfaketime is preloaded; a sanitizer build would refuse to start behind it.
  if (!date.empty())
    command += "ASAN_OPTIONS=verify_asan_link_order=0 faketime '" + date + " 12:00:00' ";
  command += "'" MORVANTO_BUILD_DIR "/MVEvent'";
  return run_command(command);
}

}  // namespace mv::test
