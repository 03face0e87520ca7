// The recipient check: a name must be another caller of this BBS, found in
// the user base that configuration line 11 names: the host's user list
// (31-byte records: a length byte and up to 30 characters), or the board's
// own user base of any kind board/user_base.h reads. A name not found
// exactly is compared by sound and by substring with every name, and the
// caller is offered each likely one in the base's order.
//
// The list's names are compared exactly as they stand, as they always were;
// a board's own names as the door knows its callers: cut to the 30
// characters of a record's name and proper-cased, as a caller's own name
// from the drop file is, so that the recipient's door finds what it is sent.
//
// The base belongs to the host: it is only read, once for each check (the
// exact name sought and the likely ones gathered together), and never while
// the caller is asked. A base that cannot be read is told to the sysop and
// lets the name through, as a missing one does.
#include "door/exchange/recipient.h"

#include <array>
#include <cerrno>
#include <vector>

#include "board/user_base.h"
#include "door/exchange/board_notice.h"
#include "door/output/output.h"
#include "door/session/guards.h"
#include "platform/charset.h"
#include "records/values.h"

namespace mv {

namespace {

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

// One pass over the base's names as the door compares them, until visit
// returns false. False when the base is missing, or cannot be read (the
// sysop is told then).
template <typename Visit>
bool walk_base(Session& session, Visit visit) {
  const std::string& path = session.user_list_path;
  const bool as_listed = user_base_kind(path) == UserBaseKind::bbs_user_list;
  const NameChoice choice = session.switches.alias ? NameChoice::alias : NameChoice::real;
  std::string name;      // reused: no allocation per name
  std::string filtered;  // the same for the few names that are not plain
  Result<> walked = walk_user_names(path, choice, [&](const BaseUser& user) {
    // In the form the door knows its callers by, as a drop file's name is
    // taken: a recipient found here is the caller who logs on under it.
    std::string_view known = user.name;
    if (!name_is_plain(known)) {
      filtered = name_without_controls(known);
      known = filtered;
    }
    if (as_listed) return visit(known);
    name.assign(known.substr(0, 30));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    make_proper_case(name);
    return visit(name);
  });
  if (walked) return true;
  const DataError& e = walked.error();
  if (e.step != DataError::Step::open || e.error != ENOENT)
    tell_board_fault(session, "   Error! - Can't Read " + path + "!", e.where(), e.reason());
  return false;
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

  // One reading of the base: an exact name anywhere is taken at once, else
  // the likely names, gathered in the base's order, are offered once the base
  // is read, so that no read of the board's base waits for the caller.
  int32_t count = 0;
  bool exact = false;
  std::vector<std::string> likely;
  if (!walk_base(session, [&](std::string_view listed) {
        ++count;
        exact = listed == name;
        if (!exact &&
            (soundex_code(listed) == wanted_code || listed.find(name) != std::string_view::npos))
          likely.emplace_back(listed);
        return !exact;
      }))
    return Recipient::unchecked;  // missing, or failed part way: as a missing one
  if (exact) return Recipient::known;
  if (count == 0) return Recipient::unchecked;
  for (const std::string& listed : likely) {
    if (!offer_name(session, listed)) continue;
    // A confirmed suggestion is held to the same rule as a typed name: a
    // caller may not reach himself through the list either. An empty
    // record names nobody, so a Yes to it confirms no recipient.
    if (listed == own_name) return Recipient::own_name;
    if (listed.empty()) return Recipient::unknown;
    name = listed;
    return Recipient::known;
  }
  return Recipient::unknown;
}

}  // namespace mv
