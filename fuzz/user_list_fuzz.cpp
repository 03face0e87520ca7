// The recipient check on an arbitrary BBS user list: the real check_recipient
// with the sysop answering each "Do you mean" offer. Whatever the list holds
// (length bytes above 30, a remainder shorter than a record, names with any
// bytes), the result, the name handed back and the number of offers must be
// what the list's records say, each name filtered as a drop file's name is: an exact name is taken
// at once, otherwise each record that sounds alike or contains the typed name is offered in record
// order until one is confirmed.
//
// Input: a length byte and the typed name, a byte naming the offer to answer
// Yes (0: none), a flags byte (bit 0: no list file at all, bit 1: upper-case
// answers, bit 2: an ignored key before each answer), then the list's bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/exchange/recipient.h"
#include "fuzz/door_fuzz.h"
#include "platform/charset.h"
#include "records/values.h"

namespace {

constexpr int record_size = 31;

struct Expected {
  mv::Recipient result;
  std::string name;
  int offers;
};

// What the list's records call for, read straight from its bytes.
Expected expected(std::string_view list, const std::string& typed, const std::string& own,
                  int yes_at) {
  if (typed == own) return {mv::Recipient::own_name, typed, 0};
  // Each name in the form the door knows its callers by (as a drop file's).
  std::vector<std::string> names;
  for (size_t at = 0; at + record_size <= list.size(); at += record_size) {
    size_t length = static_cast<uint8_t>(list[at]);
    names.push_back(mv::name_without_controls(list.substr(at + 1, length > 30 ? 30 : length)));
  }
  if (names.empty()) return {mv::Recipient::unchecked, typed, 0};
  for (const std::string& n : names) {
    if (n == typed) return {mv::Recipient::known, typed, 0};
  }
  const int16_t code = mv::soundex_code(typed);
  int offers = 0;
  for (const std::string& n : names) {
    if (mv::soundex_code(n) != code && n.find(typed) == std::string_view::npos) continue;
    if (++offers != yes_at) continue;
    if (n == own) return {mv::Recipient::own_name, typed, offers};  // not even through the list
    if (n.empty()) return {mv::Recipient::unknown, typed, offers};  // an empty record names nobody
    return {mv::Recipient::known, n, offers};
  }
  return {mv::Recipient::unknown, typed, offers};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using mvfuzz::check;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.size() < 3 || in.size() > 16384) return 0;
  size_t typed_length = static_cast<uint8_t>(in[0]) % 31;
  if (in.size() < 3 + typed_length) return 0;
  // The caller hands over a trimmed, proper-cased name, never an empty one.
  std::string typed = mv::trim(in.substr(1, typed_length));
  mv::proper_case(typed);
  if (typed.empty()) return 0;
  int yes_at = static_cast<uint8_t>(in[1 + typed_length]);
  uint8_t flags = static_cast<uint8_t>(in[2 + typed_length]);
  std::string_view list = in.substr(3 + typed_length);

  mvfuzz::DoorRun run(false);
  run.s.user_list_path = "USERS.LST";
  if (flags & 1) {
    unlink("USERS.LST");
    list = {};
  } else {
    mvfuzz::put_file("USERS.LST", list);
  }
  // One answer for every record that could be offered, and one to spare.
  std::string answers;
  const size_t per_answer = (flags & 4) ? 2 : 1;
  for (size_t i = 1; i <= list.size() / record_size + 1; ++i) {
    if (flags & 4) answers += 'x';
    char yes = (flags & 2) ? 'Y' : 'y', no = (flags & 2) ? 'N' : 'n';
    answers += static_cast<int>(i) == yes_at ? yes : no;
  }
  run.type(answers);

  const std::string own = mv::trim(run.s.user_record.user_name);
  Expected want = expected(list, typed, own, yes_at);
  std::string name = typed;
  std::optional<mv::Recipient> result;
  auto end = run.run([&] { result = mv::check_recipient(run.s, name); });
  check(!end, "the check returns (it had an answer for every offer)");
  check(result == want.result, "the result the list calls for");
  check(name == want.name, "the name handed back");
  check(run.keys_left() == answers.size() - per_answer * static_cast<size_t>(want.offers),
        "one offer for every record that sounds alike or holds the name, up to the Yes");
  return 0;
}
