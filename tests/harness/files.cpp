// Files for every test; see files.h.
#include "files.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace mvtest {

namespace fs = std::filesystem;

// Only joins the name to the build tree's root, without checking that the file is there;
// default_config makes that check itself for the driver.
std::string program_path(std::string_view name) {
  return std::string(MORVANTO_BUILD_DIR) + "/" + std::string(name);
}

std::string source_path(std::string_view relative) {
  return std::string(MORVANTO_SOURCE_DIR) + "/" + std::string(relative);
}

namespace {

std::string fresh_directory() {
  // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string, and the
  // same string is then the result.
  std::string pattern = (fs::temp_directory_path() / "mvtest.XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    // Kept before the message is put together, as the string work there may change errno.
    int error = errno;
    throw std::runtime_error("harness: cannot make a directory like " + pattern + ": " +
                             std::strerror(error));
  }
  return pattern;
}

// Steps through bytes in strides of size, which must not be zero. A tail shorter than a record is
// dropped: 250 bytes at size 100 give two records, and empty input gives none.
template <typename Record, typename Decode>
std::vector<Record> decode_all(const std::string& bytes, size_t size, Decode decode) {
  std::vector<Record> out;
  for (size_t at = 0; at + size <= bytes.size(); at += size)
    out.push_back(decode(reinterpret_cast<const uint8_t*>(bytes.data() + at)));
  return out;
}

template <typename Record, typename Encode>
std::string encode_all(const std::vector<Record>& records, Encode encode) {
  std::string out;
  for (const Record& r : records) {
    auto b = encode(r);
    out.append(b.begin(), b.end());
  }
  return out;
}

}  // namespace

TempDir::TempDir() : path(fresh_directory()) {}

// The error_code form keeps a failed removal from throwing out of the destructor; the directory is
// then left behind.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// The working directory belongs to the whole process, so the old one is stored before the change
// and put back by the destructor.
CurrentDir::CurrentDir(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

CurrentDir::~CurrentDir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

// A file that cannot be opened reads as an empty string, so users() and file_records() give an
// empty list for a missing file.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed before the check, so that a failure in flushing the last bytes is noticed too.
  out.close();
  if (!out) throw std::runtime_error("harness: cannot write " + path.string());
}

// A CRLF at the very end adds no empty line, but one in the middle does: "a\r\n\r\nb" gives "a",
// "" and "b". A lone \n stays inside its line.
std::vector<std::string> crlf_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t from = 0; from < text.size();) {
    size_t stop = text.find("\r\n", from);
    if (stop == std::string::npos) stop = text.size();
    lines.push_back(text.substr(from, stop - from));
    from = stop + 2;
  }
  return lines;
}

size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), {}));
}

std::string test_bytes(size_t size, unsigned seed) {
  // The length is given by hand and must match the literal's 16 bytes. The rest depends on the
  // seed alone, so a test can make the same bytes again.
  std::string bytes("\x18\x11\x13\x91\x93\x18\x18\x18\x18\x18\r\n\x1b[2J", 16);
  std::mt19937 gen(seed);
  while (bytes.size() < size) bytes.push_back(static_cast<char>(gen() & 0xFF));
  // Matters only for sizes under 16, where the fixed start is cut short.
  bytes.resize(size);
  return bytes;
}

std::string days_ago(int days) {
  // Counted on the calendar at noon, so that no change of summer time moves
  // the date.
  std::time_t now = std::time(nullptr);
  std::tm tm = {};
  localtime_r(&now, &tm);
  // May fall to zero or below; mktime carries it into the month before. 3 March less 5 days is day
  // -2, which is 26 February in a common year.
  tm.tm_mday -= days;
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  // Has mktime work out whether summer time holds on the new date instead of keeping today's
  // setting.
  tm.tm_isdst = -1;
  std::time_t then = std::mktime(&tm);
  localtime_r(&then, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%m-%d-%Y", &tm);
  return text;
}

std::string records_bytes(const std::vector<mv::FileRecord>& records) {
  return encode_all(records, mv::encode_file_record);
}

std::string records_bytes(const std::vector<mv::UserRecord>& records) {
  return encode_all(records, mv::encode_user_record);
}

mv::UserRecord user_record(std::string_view name, int16_t active_files, int32_t active_bytes,
                           int16_t deleted) {
  mv::UserRecord u = mv::new_user_record(name);
  u.active_files = active_files;
  u.active_bytes = active_bytes;
  u.deleted = deleted;
  return u;
}

// ---- Board

std::unique_ptr<Board> Board::standard() {
  auto board = std::make_unique<Board>();
  board->write_config(board->default_config());
  fs::create_directories(*board / "STORE");
  return board;
}

std::vector<std::string> Board::default_config() const {
  std::string driver = program_path("tools/mvdriver");
  // Falls back to the door program itself when the driver was not built.
  if (!fs::is_regular_file(driver)) driver = program_path("Morvanto");
  return {"Test BBS", "Test Sysop",        "10", "1024", "3", "100", path + "/STORE/", "30", driver,
          "RTS",      path + "/USERS.LST", ""};
}

void Board::write_config(const std::vector<std::string>& lines) {
  write_lines("Morvanto.Cfg", lines);
}

void Board::write_file(std::string_view name, std::string_view bytes) {
  // Qualified because the member of the same name hides the free function, which also makes
  // missing parent directories.
  mvtest::write_file(*this / name, bytes);
}

void Board::write_lines(std::string_view name, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  write_file(name, text);
}

std::string Board::read_file(std::string_view name) const {
  return mvtest::read_file(*this / name);
}

bool Board::exists(std::string_view name) const {
  return fs::exists(*this / name);
}

void Board::write_users(const std::vector<mv::UserRecord>& users) {
  write_file(mv::users_file_name, records_bytes(users));
}

std::vector<mv::UserRecord> Board::users(std::string_view name) const {
  return decode_all<mv::UserRecord>(read_file(name), static_cast<size_t>(mv::user_record_size),
                                    mv::decode_user_record);
}

void Board::write_file_records(const std::vector<mv::FileRecord>& records) {
  write_file(mv::files_file_name, records_bytes(records));
}

std::vector<mv::FileRecord> Board::file_records(std::string_view name) const {
  return decode_all<mv::FileRecord>(read_file(name), static_cast<size_t>(mv::file_record_size),
                                    mv::decode_file_record);
}

}  // namespace mvtest
