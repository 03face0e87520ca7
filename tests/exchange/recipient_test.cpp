// The recipient check on a real line: the sound code on its table of names,
// and the BBS user list fixture (31-byte records) with exact hits, offers in
// record order answered on the caller's side, the own-name rule, and lists
// that are empty, missing or odd.
#include "door/exchange/recipient.h"

#include <gtest/gtest.h>

#include "harness/caller_texts.h"
#include "harness/session_fixture.h"

namespace mvtest {
namespace {

TEST(SoundexCode, NamesOfTheCodeTable) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"John Smith", 2525},
      {"Jon Smyth", 2525},
      {"Robert", 6163},
      {"Rupert", 6163},
      {"Pfister", 1236},
      {"Lloyd", 4300},
      {"Ashcraft", 2261},
      {"Smith", 2530},
      {"Eo", 0},
      {"", 0},
      {"ashcraft", 2261},  // letter case does not count
      {"Tt", 3000},
      {"T-T", 3300},
      {"\x8e\x99 9", 0},  // CP437 letters have no code
  };
  for (const auto& c : cases) EXPECT_EQ(mv::soundex_code(c.text), c.code) << c.text;
}

// 31-byte records: the length byte, then the name filled out with junk that
// must never count.
std::string list_bytes(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    std::string r(31, 'x');
    r[0] = static_cast<char>(n.size());
    r.replace(1, n.size(), n);
    out += r;
  }
  return out;
}

struct RecipientCheck : SessionFixture {
  std::string list_path() { return dir / "USERS.LST"; }
  void write_list(const std::string& bytes) { write_file(list_path(), bytes); }
  void SetUp() override {
    SessionFixture::SetUp();
    open_line();
    s.user_list_path = list_path();
  }
  static std::string offer(const std::string& name, bool yes) {
    return cyan + "Do you mean " + yellow + name + green + "? [y/n] " + cyan +
           (yes ? "Yes" : "No") + "\r\n";
  }
};

const std::vector<std::string> board_list = {
    "Mary Jones", "JOHN SMITH", "Johnny Smithers", "John Smith", "", "Tester", "Robert Jones",
};

TEST_F(RecipientCheck, ExactHitsAndOffersInRecordOrder) {
  write_list(list_bytes(board_list));
  struct Case {
    const char* what;
    const char* typed;
    const char* answers;  // typed on the line before the check
    mv::Recipient result;
    const char* name;  // afterwards
    std::vector<std::pair<std::string, bool>> offers;
  } cases[] = {
      {"exact hit: no offer, though JOHN SMITH sounds alike",
       "John Smith",
       "",
       mv::Recipient::known,
       "John Smith",
       {}},
      {"sound-alikes in record order, the third taken",
       "Jon Smyth",
       "nNy",
       mv::Recipient::known,
       "John Smith",
       {{"JOHN SMITH", false}, {"Johnny Smithers", false}, {"John Smith", true}}},
      {"other keys are ignored",
       "Jon Smyth",
       "x1 \rY",
       mv::Recipient::known,
       "JOHN SMITH",
       {{"JOHN SMITH", true}}},
      {"substring offers (code 2530 is no one's), all refused",
       "Smith",
       "nn",
       mv::Recipient::unknown,
       "Smith",
       {{"Johnny Smithers", false}, {"John Smith", false}}},
      {"upper-case list name reached only by its sound",
       "Mary Jonas",
       "y",
       mv::Recipient::known,
       "Mary Jones",
       {{"Mary Jones", true}}},
      {"a length byte 0 is an empty name with code 0",
       "Eo",
       "n",
       mv::Recipient::unknown,
       "Eo",
       {{"", false}}},
      {"a Yes to the empty name confirms nobody",
       "Eo",
       "y",
       mv::Recipient::unknown,
       "Eo",
       {{"", true}}},
      {"own name confirmed from the list",
       "Testor",
       "y",
       mv::Recipient::own_name,
       "Testor",
       {{"Tester", true}}},
      {"own name typed: refused before the list",
       "Tester",
       "",
       mv::Recipient::own_name,
       "Tester",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put(line_master, c.answers);
    std::string name = c.typed;
    EXPECT_EQ(mv::check_recipient(s, name), c.result);
    EXPECT_EQ(name, c.name);
    std::string expected;
    for (const auto& [n, yes] : c.offers) expected += offer(n, yes);
    EXPECT_EQ(sent(), expected);
  }
}

TEST_F(RecipientCheck, OwnNameIsRefusedEvenWithoutAList) {
  s.user_record = mv::new_user_record("Jo Ann");  // stored padded to 30
  std::string name = "Jo Ann";
  EXPECT_EQ(mv::check_recipient(s, name), mv::Recipient::own_name);
  name = "Jo Anne";
  EXPECT_EQ(mv::check_recipient(s, name), mv::Recipient::unchecked);
}

TEST_F(RecipientCheck, EmptyMissingOrShortListAcceptsAnyName) {
  struct Case {
    const char* what;
    const char* bytes;  // nullptr: no file
  } cases[] = {{"missing", nullptr}, {"empty", ""}, {"shorter than one record", "\x05Smith"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(list_path());
    if (c.bytes) write_list(c.bytes);
    std::string name = "Anyone";
    EXPECT_EQ(mv::check_recipient(s, name), mv::Recipient::unchecked);
    EXPECT_EQ(name, "Anyone");
    EXPECT_EQ(sent(), "");
  }
  // The check only reads the host's list: it never creates one.
  std::filesystem::remove(list_path());
  std::string name = "Anyone";
  EXPECT_EQ(mv::check_recipient(s, name), mv::Recipient::unchecked);
  EXPECT_FALSE(std::filesystem::exists(list_path()));
  // A directory in its place counts as no list.
  std::filesystem::create_directory(list_path());
  EXPECT_EQ(mv::check_recipient(s, name), mv::Recipient::unchecked);
}

TEST_F(RecipientCheck, TrailingBytesAndOversizedLengthBytes) {
  // A length byte above 30 reads the whole 30 characters and no further; the
  // bytes of an incomplete last record are ignored.
  std::string bytes = list_bytes({"Mary Jones"});
  std::string odd(31, ' ');
  odd[0] = static_cast<char>(200);
  odd.replace(1, 10, "Jack Frost");
  bytes += odd + "\x0aJack Frost";
  write_list(bytes);
  std::string name = "Jack Frost";
  put(line_master, "y");
  EXPECT_EQ(mv::check_recipient(s, name), mv::Recipient::known);
  EXPECT_EQ(name, "Jack Frost" + std::string(20, ' '));
  EXPECT_EQ(sent(), offer("Jack Frost" + std::string(20, ' '), true));
}

}  // namespace
}  // namespace mvtest
