// The board's user bases; see user_base.h. This file holds the kinds, the
// files of fixed records and the text list; user_base_sqlite.cpp the two
// databases.
//
// A file is read front to back in blocks of whole records, so a base of any
// length costs one buffer; only whole records count, so a record the board
// is still appending (or a damaged tail) is left out rather than misread.
#include "board/user_base.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "board/user_base_sqlite.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/path.h"
#include "platform/unique_fd.h"

namespace mv {

namespace {

using Step = DataError::Step;
using Visit = std::function<bool(const BaseUser&)>;

struct KindName {
  const char* file;  // the last component, lower case; "" for the .txt rule and the rest
  UserBaseKind kind;
  const char* name;
};

constexpr KindName kind_names[] = {
    {"name.dat", UserBaseKind::synchronet_names, "Synchronet name.dat"},
    {"user.tab", UserBaseKind::synchronet_users, "Synchronet user.tab"},
    {"names.lst", UserBaseKind::wwiv_names, "WWIV names.lst"},
    {"user.sqlite3", UserBaseKind::enigma_database, "ENiGMA user.sqlite3"},
    {"users.sq3", UserBaseKind::magicka_database, "Magicka users.sq3"},
    {"users.dat", UserBaseKind::mystic_users, "Mystic users.dat"},
    {"", UserBaseKind::text_list, "a text list"},
    {"", UserBaseKind::bbs_user_list, "a list of 31-byte records"},
};

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The text up to the first of the (at most two) stop bytes, or its end;
// trailing blanks off.
std::string_view up_to(const uint8_t* bytes, size_t width, std::string_view stops) {
  const int a = stops.empty() ? -1 : static_cast<uint8_t>(stops[0]);
  const int b = stops.size() < 2 ? a : static_cast<uint8_t>(stops[1]);
  size_t end = 0;
  while (end < width && bytes[end] != a && bytes[end] != b) ++end;
  while (end > 0 && bytes[end - 1] == ' ') --end;
  return {reinterpret_cast<const char*>(bytes), end};
}

// A Pascal string: a length byte (at most max) and its characters, trailing
// blanks off.
std::string_view pascal_string(const uint8_t* bytes, size_t max) {
  size_t length = bytes[0] > max ? max : bytes[0];
  return up_to(bytes + 1, length, std::string_view());
}

// The base opened read-only; a missing file, a directory or a device is an
// error (O_NONBLOCK so that a FIFO in its place cannot stall the open).
Result<UniqueFd> open_base(std::string_view path, const std::string& host) {
  if (host.empty()) return DataError{Step::open, std::string(path), host, ENOENT};
  UniqueFd fd(open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return DataError{Step::open, std::string(path), host, errno};
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return DataError{Step::read, std::string(path), host, errno};
  if (!S_ISREG(st.st_mode)) return DataError{Step::open, std::string(path), host, EINVAL};
  return fd;
}

// Reads the file in blocks and calls take(bytes, length) on what it read
// until the end or until take returns false. A read that fails is an error.
template <typename Take>
Result<> read_blocks(int fd, size_t block, std::string_view path, const std::string& host,
                     Take take) {
  std::vector<uint8_t> buffer(block);
  for (;;) {
    ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DataError{Step::read, std::string(path), host, errno};
    if (n == 0 || !take(buffer.data(), static_cast<size_t>(n))) return {};
  }
}

// How one fixed record of a kind reads: its name for the choice (empty when
// the record names no live user) and the board's number for record index i
// (from 0).
struct RecordReader {
  size_t size;
  BaseUser (*read)(const uint8_t* record, size_t i, NameChoice choice);
};

// Exactly as the record holds it, blanks included.
BaseUser read_user_list_record(const uint8_t* r, size_t, NameChoice) {
  return {std::string_view(reinterpret_cast<const char*>(r + 1), r[0] > 30 ? 30 : r[0]), 0};
}

BaseUser read_name_dat(const uint8_t* r, size_t i, NameChoice) {
  // A deleted user's slot is 25 ETX bytes: an empty name.
  return {up_to(r, 25, std::string_view("\x03\0", 2)), static_cast<int32_t>(i + 1)};
}

// The first 17 fields of a user.tab line (each ended by a tab, the line by
// a line feed); fewer when the line holds fewer, which names no one. Only
// the line's start is read: the rest of its 1,000 bytes is other fields and
// padding.
std::array<std::string_view, 17> user_tab_fields(const uint8_t* r, size_t& found) {
  std::array<std::string_view, 17> fields;
  const char* line = reinterpret_cast<const char*>(r);
  found = 0;
  for (size_t start = 0, i = 0; i < 999 && found < fields.size() && line[i] != '\n'; ++i) {
    if (line[i] != '\t') continue;
    fields[found++] = std::string_view(line + start, i - start);
    start = i + 1;
  }
  return fields;
}

uint32_t hex_value(std::string_view text) {
  uint32_t v = 0;
  for (char c : text) {
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) break;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  return v;
}

BaseUser read_user_tab(const uint8_t* r, size_t i, NameChoice choice) {
  constexpr uint32_t deleted = 0x1, inactive = 0x40;
  size_t found = 0;
  std::array<std::string_view, 17> f = user_tab_fields(r, found);
  if (found < f.size() || (hex_value(f[16]) & (deleted | inactive)) != 0) return {};
  std::string_view alias = f[1], real = f[2];
  if (alias.empty()) return {};
  // Record i is user i + 1, whatever its own first field says.
  return {choice == NameChoice::real && !real.empty() ? real : alias, static_cast<int32_t>(i + 1)};
}

BaseUser read_names_lst(const uint8_t* r, size_t, NameChoice) {
  return {up_to(r, 31, std::string_view("\0", 1)), static_cast<int32_t>(le16(r + 31))};
}

BaseUser read_mystic_user(const uint8_t* r, size_t i, NameChoice choice) {
  constexpr uint32_t deleted = 0x04;
  if ((le32(r + 4) & deleted) != 0) return {};
  std::string_view handle = pascal_string(r + 8, 30), real = pascal_string(r + 39, 30);
  return {choice == NameChoice::real && !real.empty() ? real : handle, static_cast<int32_t>(i + 1)};
}

// Walks a file of fixed records in blocks; the few bytes of a record that a
// short read splits move to the front of the buffer and are completed by the
// next read. The 31-byte user list gives empty names too.
Result<> walk_records(std::string_view path, const RecordReader& reader, NameChoice choice,
                      bool empty_names, const Visit& visit) {
  const std::string host = host_path(path);
  Result<UniqueFd> fd = open_base(path, host);
  if (!fd) return fd.error();
  // Small enough to come from the heap again and again, rather than fresh
  // pages on every walk.
  const size_t per_block = std::max<size_t>(1, 65536 / reader.size);
  std::vector<uint8_t> buffer(per_block * reader.size);
  size_t have = 0, index = 0;
  for (;;) {
    ssize_t n = read(fd->get(), buffer.data() + have, buffer.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return DataError{Step::read, std::string(path), host, errno};
    if (n == 0) return {};
    have += static_cast<size_t>(n);
    size_t at = 0;
    for (; at + reader.size <= have; at += reader.size) {
      BaseUser user = reader.read(buffer.data() + at, index++, choice);
      if ((empty_names || !user.name.empty()) && !visit(user)) return {};
    }
    std::memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
  }
}

// One line of a text list: blanks and tabs at both ends dropped; a blank
// line names no one.
bool visit_text_line(std::string_view line, const Visit& visit) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  if (line.empty()) return true;
  bool ascii = true;
  for (char c : line) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return visit({line, 0});
  const std::string name = cp437_of_utf8(line);
  return visit({name, 0});
}

// A text list: a line ends at CR or LF (CR LF is one end); a UTF-8 byte-order
// mark at the start is not part of the first name. A line longer than any
// name could be is cut, the rest of it passed over.
Result<> walk_text(std::string_view path, const Visit& visit) {
  constexpr size_t longest_line = 1024;
  const std::string host = host_path(path);
  Result<UniqueFd> fd = open_base(path, host);
  if (!fd) return fd.error();
  std::string line;
  bool after_cr = false, at_start = true, go_on = true;
  auto end_line = [&] {
    if (at_start && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    at_start = false;
    go_on = visit_text_line(line, visit);
    line.clear();
  };
  Result<> read = read_blocks(fd->get(), 65536, path, host, [&](const uint8_t* b, size_t n) {
    const char* p = reinterpret_cast<const char*>(b);
    const char* const end = p + n;
    while (p < end && go_on) {
      if (after_cr && *p == '\n') ++p;  // the LF of a CR LF
      after_cr = false;
      const char* stop = p;
      while (stop < end && *stop != '\r' && *stop != '\n') ++stop;
      line.append(p, std::min<size_t>(static_cast<size_t>(stop - p),
                                      longest_line - std::min(line.size(), longest_line)));
      if (stop == end) break;  // the line goes on in the next block
      after_cr = *stop == '\r';
      p = stop + 1;
      end_line();
    }
    return go_on;
  });
  if (!read) return read;
  if (go_on && !line.empty()) end_line();
  return {};
}

}  // namespace

UserBaseKind user_base_kind(std::string_view path) {
  size_t slash = path.find_last_of("\\/:");
  const std::string name =
      lower_case(slash == std::string_view::npos ? path : path.substr(slash + 1));
  for (const KindName& k : kind_names)
    if (*k.file != '\0' && name == k.file) return k.kind;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0)
    return UserBaseKind::text_list;
  return UserBaseKind::bbs_user_list;
}

const char* user_base_kind_name(UserBaseKind kind) {
  for (const KindName& k : kind_names)
    if (k.kind == kind) return k.name;
  return "";
}

bool user_base_has_real_names(UserBaseKind kind) {
  return kind == UserBaseKind::synchronet_users || kind == UserBaseKind::enigma_database ||
         kind == UserBaseKind::magicka_database || kind == UserBaseKind::mystic_users;
}

Result<> walk_user_names(std::string_view path, NameChoice choice, const Visit& visit) {
  switch (user_base_kind(path)) {
    case UserBaseKind::bbs_user_list:
      return walk_records(path, {31, read_user_list_record}, choice, true, visit);
    case UserBaseKind::synchronet_names:
      return walk_records(path, {27, read_name_dat}, choice, false, visit);
    case UserBaseKind::synchronet_users:
      return walk_records(path, {1000, read_user_tab}, choice, false, visit);
    case UserBaseKind::wwiv_names:
      return walk_records(path, {33, read_names_lst}, choice, false, visit);
    case UserBaseKind::mystic_users:
      return walk_records(path, {1536, read_mystic_user}, choice, false, visit);
    case UserBaseKind::text_list:
      return walk_text(path, visit);
    case UserBaseKind::enigma_database:
      return walk_enigma_users(path, choice, visit);
    case UserBaseKind::magicka_database:
      return walk_magicka_users(path, choice, visit);
  }
  return {};
}

std::string cp437_of_utf8(std::string_view text) {
  if (!is_utf8_beyond_ascii(text)) return std::string(text);
  std::string out;
  Utf8Reader reader;
  utf8_to_cp437(reader, text, out);
  return out;
}

}  // namespace mv
