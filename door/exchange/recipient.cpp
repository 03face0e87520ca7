// The recipient check: a name must be another caller of this BBS, found in the
// host's user list (31-byte records: a length byte and up to 30 characters).
// A name not found exactly is compared by sound and by substring with every
// listed name, and the caller is offered each likely one in record order.
//
// The list belongs to the host: it is opened read-only and never created, and
// it is read in blocks, twice at most, with no code kept between the passes.
#include "door/exchange/recipient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "door/output/output.h"
#include "door/session/guards.h"
#include "door/session/visit_end.h"
#include "platform/files.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

namespace {

constexpr int list_record_size = 31;
constexpr int32_t records_per_block = 4096;

// Sound digit of each character, 0 for none: built from the letter and digit
// texts of the code table, lower-case letters coded like their capitals.
constexpr std::array<char, 256> sound_digits = [] {
  std::array<char, 256> t{};
  constexpr std::string_view letters = "BFPVCGJKQSXZDTLMNR";
  constexpr std::string_view digits = "111122222222334556";
  for (size_t i = 0; i < letters.size(); ++i) {
    t[static_cast<unsigned char>(letters[i])] = digits[i];
    t[static_cast<unsigned char>(letters[i] - 'A' + 'a')] = digits[i];
  }
  return t;
}();

// The name of one list record. A length byte above 30 (a damaged list) is
// taken as 30, so nothing beyond the record is ever read.
std::string_view list_name(const uint8_t* record) {
  size_t length = record[0] > 30 ? 30 : record[0];
  return {reinterpret_cast<const char*>(record + 1), length};
}

// The user list opened read-only; false when it is absent or not a file.
bool open_user_list(RecordFile& list, std::string_view path) {
  std::string p = host_path(path);
  if (p.empty()) return false;
  int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  list.fd.reset(fd);
  list.record_length = list_record_size;
  list.path = p;
  return true;
}

// Calls visit(name) for records 1 to count in order until it returns true;
// true when it did. The visit fails when the list cannot be read.
template <typename Visit>
bool walk_list(RecordFile& list, int32_t count, std::string_view path, Visit visit) {
  bool hit = false;
  Result<> read =
      record_walk(list, 1, count, records_per_block, false, [&](int32_t, const uint8_t* record) {
        hit = visit(list_name(record));
        return !hit;
      });
  if (!read) fail_visit("Read", path);
  return hit;
}

// Shows the offer and waits for Y or N in either case; other keys are ignored.
bool offer_name(Session& session, std::string_view name) {
  set_colour(session, 11, 0);
  print_text(session, "Do you mean ", false);
  set_colour(session, 14, 0);
  print_text(session, without_controls(name), false);
  set_colour(session, 10, 0);
  print_text(session, "? [y/n] ", false);
  set_colour(session, 11, 0);
  for (;;) {
    int key = get_key(session);
    if (key == 'Y' || key == 'y') {
      print_text(session, "Yes", true);
      return true;
    }
    if (key == 'N' || key == 'n') {
      print_text(session, "No", true);
      return false;
    }
  }
}

}  // namespace

int16_t soundex_code(std::string_view text) {
  char code[4] = {'0', '0', '0', '0'};
  int position = 0;
  char last = 0;
  for (char c : text) {
    char digit = sound_digits[static_cast<unsigned char>(c)];
    if (digit == 0) {
      last = 0;  // an uncoded character lets the same digit count again
    } else if (digit != last) {
      code[position++] = digit;
      last = digit;
      if (position == 4) break;
    }
  }
  return static_cast<int16_t>((code[0] - '0') * 1000 + (code[1] - '0') * 100 +
                              (code[2] - '0') * 10 + (code[3] - '0'));
}

Recipient check_recipient(Session& session, std::string& name) {
  const int16_t wanted_code = soundex_code(name);
  const std::string own_name = trim(session.user_record.user_name);
  if (own_name == name) return Recipient::own_name;

  RecordFile list;
  if (!open_user_list(list, session.user_list_path)) return Recipient::unchecked;
  const int32_t count = record_count(list);
  if (count == 0) return Recipient::unchecked;
  const std::string& path = session.user_list_path;

  if (walk_list(list, count, path, [&](std::string_view listed) { return listed == name; }))
    return Recipient::known;
  Recipient result = Recipient::unknown;
  const std::string typed = name;
  walk_list(list, count, path, [&](std::string_view listed) {
    if (soundex_code(listed) != wanted_code && listed.find(typed) == std::string_view::npos)
      return false;
    if (!offer_name(session, listed)) return false;
    // A confirmed suggestion is held to the same rule as a typed name: a
    // caller may not reach himself through the list either. An empty
    // record names nobody, so a Yes to it confirms no recipient.
    if (listed == own_name) {
      result = Recipient::own_name;
    } else if (!listed.empty()) {
      name = std::string(listed);
      result = Recipient::known;
    }
    return true;
  });
  return result;
}

}  // namespace mv
