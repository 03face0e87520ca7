// The recipient check against the boards' own user bases, on a real line:
// names compared as the door knows its callers (the alias with /ALIAS, else
// the real name where the base keeps one; cut to 30 and proper-cased), a
// base that cannot be read told to the sysop and passing the name as a
// missing one does, and no read of the board's base held while the caller
// is asked.
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "door/exchange/recipient.h"
#include "harness/caller_texts.h"
#include "harness/session_fixture.h"
#include "harness/user_bases.h"

namespace mvtest {
namespace {

using Kind = mv::UserBaseKind;

struct RecipientBases : SessionFixture {
  void SetUp() override {
    SessionFixture::SetUp();
    open_line();
  }
  static std::string offer(const std::string& name, bool yes) {
    return cyan + "Do you mean " + yellow + name + green + "? [y/n] " + cyan +
           (yes ? "Yes" : "No") + "\r\n";
  }
};

const std::vector<BoardUser> users = {
    {"Mary Jones", "Mary Jo Jones"},
    {"RONALD MCDONALD", "Ronald McDonald"},
    {"Bartholomew Maximilian Longname", "Bart Longname"},  // 31 characters
};

TEST_F(RecipientBases, NamesAreComparedAsTheDoorKnowsItsCallers) {
  struct Case {
    Kind kind;
    bool alias;
    const char* typed;
    mv::Recipient result;
    const char* name;  // afterwards
  } cases[] = {
      // Without /ALIAS the real name, where the base keeps one.
      {Kind::synchronet_users, false, "Mary Jo Jones", mv::Recipient::known, "Mary Jo Jones"},
      {Kind::synchronet_users, false, "Mary Jones", mv::Recipient::unknown, "Mary Jones"},
      {Kind::synchronet_users, true, "Mary Jones", mv::Recipient::known, "Mary Jones"},
      {Kind::enigma_database, false, "Ronald Mcdonald", mv::Recipient::known, "Ronald Mcdonald"},
      {Kind::magicka_database, false, "Mary Jo Jones", mv::Recipient::known, "Mary Jo Jones"},
      {Kind::mystic_users, false, "Bart Longname", mv::Recipient::known, "Bart Longname"},
      // Else the one name the base has, whichever the door knows.
      {Kind::synchronet_names, false, "Mary Jones", mv::Recipient::known, "Mary Jones"},
      {Kind::wwiv_names, false, "Ronald Mcdonald", mv::Recipient::known, "Ronald Mcdonald"},
      // A name longer than a record's is what the recipient's record holds.
      {Kind::text_list, true, "Bartholomew Maximilian Longnam", mv::Recipient::known,
       "Bartholomew Maximilian Longnam"},
      {Kind::mystic_users, true, "Ronald Mcdonald", mv::Recipient::known, "Ronald Mcdonald"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(mv::user_base_kind_name(c.kind)) + ": " + c.typed);
    s.user_list_path = write_user_base(dir.path, c.kind, users);
    s.switches.alias = c.alias;
    std::string name = c.typed;
    EXPECT_EQ(mv::check_recipient(s, name), c.result);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(sent(), "");  // no offers: nothing else sounds alike
  }
}

TEST_F(RecipientBases, OffersAreTheBoardsNamesProperCased) {
  s.user_list_path = write_user_base(dir.path, Kind::wwiv_names, users);
  put(line_master, "y");
  std::string name = "Mcdonald";  // a substring
  EXPECT_EQ(mv::check_recipient(s, name), mv::Recipient::known);
  EXPECT_EQ(name, "Ronald Mcdonald");
  EXPECT_EQ(sent(), offer("Ronald Mcdonald", true));
}

// A board's name with letters of 0x80-0x9F (here u umlaut, CP437 0x81, and
// in UTF-8 in a text list) is the name that board's drop file gives the
// door, which knows that caller as "Jurgen Muller": the recipient found or
// offered is that name, so the file reaches him when he logs on.
TEST_F(RecipientBases, ABoardsNameIsTakenInTheFormItsCallerLogsOnUnder) {
  const std::vector<BoardUser> accented = {{"J\x81rgen M\x81ller", "J\x81rgen M\x81ller"}};
  const std::vector<BoardUser> utf8 = {{"J\xc3\xbcrgen M\xc3\xbcller", ""}};
  struct Case {
    Kind kind;
    const std::vector<BoardUser>* users;
  } cases[] = {{Kind::bbs_user_list, &accented},
               {Kind::synchronet_users, &accented},
               {Kind::text_list, &utf8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(mv::user_base_kind_name(c.kind));
    s.user_list_path = write_user_base(dir.path, c.kind, *c.users);
    std::string name = "Jurgen Muller";
    EXPECT_EQ(mv::check_recipient(s, name), mv::Recipient::known);
    EXPECT_EQ(name, "Jurgen Muller");
    EXPECT_EQ(sent(), "");
    put(line_master, "y");
    name = "Muller";  // a substring: offered
    EXPECT_EQ(mv::check_recipient(s, name), mv::Recipient::known);
    EXPECT_EQ(name, "Jurgen Muller");
    EXPECT_EQ(sent(), offer("Jurgen Muller", true));
  }
}

TEST_F(RecipientBases, ABaseThatCannotBeReadIsToldAndLetsTheNameThrough) {
  s.user_list_path = dir / "enigma/db/user.sqlite3";
  write_file(s.user_list_path, std::string(4096, 'x'));
  std::string name = "Anyone";
  EXPECT_EQ(mv::check_recipient(s, name), mv::Recipient::unchecked);
  EXPECT_EQ(name, "Anyone");
  EXPECT_EQ(sent(), "");  // the caller sees nothing of it
  const std::string log = read_file(dir / "Callers.Tmp");
  EXPECT_NE(log.find("   Error! - Can't Read " + s.user_list_path + "!"), std::string::npos) << log;
  // A base that is simply missing lets the name through unremarked.
  std::filesystem::remove(dir / "Callers.Tmp");
  s.user_list_path = dir / "sbbs/data/user/user.tab";
  EXPECT_EQ(mv::check_recipient(s, name), mv::Recipient::unchecked);
  EXPECT_EQ(read_file(dir / "Callers.Tmp"), "");
}

// The board may write its base (here without WAL, where a reader's lock
// would shut it out) while the caller thinks about an offer.
TEST_F(RecipientBases, NoReadOfTheBaseWaitsForTheCallersAnswer) {
  s.user_list_path = write_user_base(dir.path, Kind::enigma_database, users);
  s.switches.alias = true;
  std::optional<mv::Recipient> result;
  std::string name = "Mary Jonas";
  std::thread check([&] { result = mv::check_recipient(s, name); });
  std::string seen;
  while (seen.find("? [y/n] ") == std::string::npos) {
    pollfd p{line_master, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 10000), 0) << "no offer came: " << seen;
    char buf[256];
    ssize_t n = read(line_master, buf, sizeof buf);
    if (n > 0) seen.append(buf, static_cast<size_t>(n));
  }
  sqlite3* board = nullptr;
  ASSERT_EQ(sqlite3_open(s.user_list_path.c_str(), &board), SQLITE_OK);
  // Fails at once (no busy timeout) if anyone still reads.
  EXPECT_EQ(sqlite3_exec(board, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(board, "INSERT INTO user VALUES (77, 'Late Comer'); COMMIT", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(board);
  put(line_master, "y");
  check.join();
  EXPECT_EQ(result, mv::Recipient::known);
  EXPECT_EQ(name, "Mary Jones");
}

}  // namespace
}  // namespace mvtest
