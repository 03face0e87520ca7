// The boards' user bases read as the door reads them: the kind by the file's
// name; each reader on a small base of its board's own layout with a live
// user, a deleted or disabled one, a name in upper case and the last record
// cut short; text lists in both encodings; the errors of a base that is not
// there or not a base; and SQLite bases read while the board writes them.
#include "board/user_base.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "harness/user_bases.h"

namespace mvtest {
namespace {

using Kind = mv::UserBaseKind;
using Names = std::vector<std::pair<std::string, int32_t>>;

Names walk(const std::string& path, mv::NameChoice choice) {
  Names out;
  mv::Result<> r = mv::walk_user_names(path, choice, [&](const mv::BaseUser& u) {
    out.emplace_back(std::string(u.name), u.number);
    return true;
  });
  EXPECT_TRUE(r) << path << ": " << (r ? "" : r.error().reason());
  return out;
}

TEST(UserBaseKind, KnownByTheFileNameInAnyCase) {
  struct {
    const char* path;
    Kind kind;
  } cases[] = {
      {"/sbbs/data/user/name.dat", Kind::synchronet_names},
      {"C:\\SBBS\\DATA\\USER\\NAME.DAT", Kind::synchronet_names},
      {"/sbbs/data/user/User.Tab", Kind::synchronet_users},
      {"/wwiv/data/NAMES.LST", Kind::wwiv_names},
      {"/enigma/db/user.sqlite3", Kind::enigma_database},
      {"users.sq3", Kind::magicka_database},
      {"/mystic/data/USERS.DAT", Kind::mystic_users},
      {"/bbs/callers.TXT", Kind::text_list},
      {"USERS.LST", Kind::bbs_user_list},
      {"MVUsers.Dat", Kind::bbs_user_list},  // not Mystic's: the name is the whole name
      {"names.lst.old", Kind::bbs_user_list},
      {".txt", Kind::bbs_user_list},
      {"", Kind::bbs_user_list},
  };
  for (const auto& c : cases) EXPECT_EQ(mv::user_base_kind(c.path), c.kind) << c.path;
  EXPECT_STREQ(mv::user_base_kind_name(Kind::synchronet_users), "Synchronet user.tab");
  EXPECT_STREQ(mv::user_base_kind_name(Kind::bbs_user_list), "a list of 31-byte records");
}

// A live user, a deleted one, an alias in upper case, a disabled (inactive)
// one where the base tells it apart, and a last one.
const std::vector<BoardUser> users = {
    {"Mary Jones", "Mary Jo Jones", BoardUser::live, 7},
    {"Old Timer", "Olaf Timm", BoardUser::deleted, 8},
    {"JOHN SMITH", "John Smith", BoardUser::live, 9},
    {"Sleepy", "", BoardUser::inactive, 10},
    {"Last One", "Lars Last", BoardUser::live, 12},
};

TEST(UserBaseReaders, EachGivesItsLiveUsersInItsOwnOrder) {
  struct Case {
    Kind kind;
    std::string cut_short;  // bytes of a record cut short at the end
    Names alias, real;
  } cases[] = {
      {Kind::synchronet_names,
       "Someone\x03\x03",  // no inactive mark in name.dat: Sleepy is in it
       {{"Mary Jones", 1}, {"JOHN SMITH", 3}, {"Sleepy", 4}, {"Last One", 5}},
       {{"Mary Jones", 1}, {"JOHN SMITH", 3}, {"Sleepy", 4}, {"Last One", 5}}},
      {Kind::synchronet_users,
       "6\tSomeone\tSome One\t",
       {{"Mary Jones", 1}, {"JOHN SMITH", 3}, {"Last One", 5}},
       {{"Mary Jo Jones", 1}, {"John Smith", 3}, {"Lars Last", 5}}},
      {Kind::wwiv_names,
       std::string("SOMEONE\0\0", 9),
       {{"MARY JONES", 7}, {"JOHN SMITH", 9}, {"LAST ONE", 12}},
       {{"MARY JONES", 7}, {"JOHN SMITH", 9}, {"LAST ONE", 12}}},
      {Kind::mystic_users,
       std::string("\x06\0\0\0\0\0\0\0\x07Someone", 16),
       {{"Mary Jones", 1}, {"JOHN SMITH", 3}, {"Sleepy", 4}, {"Last One", 5}},
       {{"Mary Jo Jones", 1}, {"John Smith", 3}, {"Sleepy", 4}, {"Lars Last", 5}}},
      {Kind::enigma_database,
       "",
       {{"Mary Jones", 1}, {"JOHN SMITH", 3}, {"Last One", 5}},
       {{"Mary Jo Jones", 1}, {"John Smith", 3}, {"Lars Last", 5}}},
      {Kind::magicka_database,
       "",
       {{"Mary Jones", 1}, {"JOHN SMITH", 2}, {"Last One", 3}},
       {{"Mary Jo Jones", 1}, {"John Smith", 2}, {"Lars Last", 3}}},
      {Kind::text_list,
       "  Tail Name\t",  // a last line without its line end still counts
       {{"Mary Jones", 0}, {"JOHN SMITH", 0}, {"Last One", 0}, {"Tail Name", 0}},
       {{"Mary Jones", 0}, {"JOHN SMITH", 0}, {"Last One", 0}, {"Tail Name", 0}}},
      {Kind::bbs_user_list,
       "\x07Someo",
       {{"Mary Jones", 0}, {"JOHN SMITH", 0}, {"Last One", 0}},
       {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(mv::user_base_kind_name(c.kind));
    TempDir dir;
    const std::string path = write_user_base(dir.path, c.kind, users);
    if (!c.cut_short.empty()) write_file(path, read_file(path) + c.cut_short);
    EXPECT_EQ(walk(path, mv::NameChoice::alias), c.alias);
    // The 31-byte user list gives its records as they stand, blanks and all.
    EXPECT_EQ(walk(path, mv::NameChoice::real), c.kind == Kind::bbs_user_list ? c.alias : c.real);
    EXPECT_EQ(mv::user_base_has_real_names(c.kind),
              c.alias != c.real && c.kind != Kind::bbs_user_list);
  }
}

TEST(UserBaseReaders, AWalkStopsWhenTheVisitSaysSo) {
  TempDir dir;
  for (Kind kind : {Kind::synchronet_users, Kind::enigma_database, Kind::text_list}) {
    const std::string path = write_user_base(dir.path, kind, users);
    int seen = 0;
    ASSERT_TRUE(mv::walk_user_names(path, mv::NameChoice::alias,
                                    [&](const mv::BaseUser&) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2) << mv::user_base_kind_name(kind);
  }
}

// Damaged records name no one, and never more than their field holds.
TEST(UserBaseReaders, DamagedRecordsStayInsideTheirFields) {
  TempDir dir;
  std::string mystic(1536, '\xff');  // length bytes of 255, every flag but "deleted"...
  mystic[4] = 0x10;
  mystic[5] = mystic[6] = mystic[7] = 0;
  std::string tab = "1\tNo Flags Field\tNobody\t";  // fewer than 17 fields
  tab.resize(999, '\x03');
  tab += "\n";
  std::string name_dat = "Exactly25CharactersLong!!\r\n";  // no ETX at all
  struct {
    const char* place;
    std::string bytes;
    Names alias;
  } cases[] = {
      {"m/data/users.dat", mystic, {{std::string(30, '\xff'), 1}}},
      {"s/data/user/user.tab", tab, {}},
      {"s/data/user/name.dat", name_dat, {{"Exactly25CharactersLong!!", 1}}},
  };
  for (const auto& c : cases) {
    write_file(dir / c.place, c.bytes);
    EXPECT_EQ(walk(dir / c.place, mv::NameChoice::alias), c.alias) << c.place;
  }
}

TEST(UserBaseReaders, ATextListIsUtf8OrCp437LineByLine) {
  TempDir dir;
  write_file(dir / "users.txt",
             "\xEF\xBB\xBFJ\xC3\xBCrgen Gro\xC3\x9F\n"  // UTF-8 after a byte-order mark
             "J\x81rgen Gro\xE1\r"                      // CP437, a lone CR ending it
             " \t \r\n"                                 // blank
             "Zo\xC3\xAB \xF0\x9F\x92\xBE\r\n"          // a character with no CP437 form
             "\n"
             "Plain Name");
  Names expected = {
      {"J\x81rgen Gro\xE1", 0}, {"J\x81rgen Gro\xE1", 0}, {"Zo\x89 ?", 0}, {"Plain Name", 0}};
  EXPECT_EQ(walk(dir / "users.txt", mv::NameChoice::alias), expected);
}

TEST(UserBaseReaders, ABaseThatIsNotThereOrNotABaseIsAnError) {
  TempDir dir;
  for (Kind kind : {Kind::bbs_user_list, Kind::synchronet_users, Kind::enigma_database,
                    Kind::magicka_database, Kind::text_list}) {
    SCOPED_TRACE(mv::user_base_kind_name(kind));
    const std::string path = dir / user_base_place(kind);
    std::filesystem::remove_all(path);
    mv::Result<> missing =
        mv::walk_user_names(path, mv::NameChoice::alias, [](auto&) { return true; });
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().step, mv::DataError::Step::open);
    EXPECT_EQ(missing.error().error, ENOENT);
    EXPECT_EQ(missing.error().file, path);
    // Nothing is ever created in its place.
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::create_directories(path);
    mv::Result<> directory =
        mv::walk_user_names(path, mv::NameChoice::alias, [](auto&) { return true; });
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().error, EINVAL);
    std::filesystem::remove_all(path);
  }
  // A file that is no database, and a database without the board's table:
  // read errors with SQLite's own words.
  struct {
    Kind kind;
    std::string bytes;
    const char* words;
  } damaged[] = {
      {Kind::enigma_database, std::string(4096, 'x'), "not a database"},
      {Kind::magicka_database, "", "no such table: users"},
  };
  for (const auto& d : damaged) {
    const std::string path = dir / user_base_place(d.kind);
    write_file(path, d.bytes);
    mv::Result<> r = mv::walk_user_names(path, mv::NameChoice::alias, [](auto&) { return true; });
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().step, mv::DataError::Step::read);
    EXPECT_NE(r.error().reason().find(d.words), std::string::npos) << r.error().reason();
    EXPECT_EQ(read_file(path), d.bytes);  // left as it was
  }
}

// The board writes its base in WAL mode while callers are on: a write
// transaction held open meanwhile neither holds up the walk nor shows it
// uncommitted users, and the walk leaves nothing locked behind it.
TEST(UserBaseReaders, ADatabaseIsReadWhileTheBoardHoldsAWriteTransaction) {
  struct {
    Kind kind;
    const char* change;  // uncommitted
    Names before, after;
  } cases[] = {
      {Kind::enigma_database,
       "INSERT INTO user VALUES (9, 'New Comer');"
       "INSERT INTO user_property VALUES (9, 'account_status', '2');"
       "UPDATE user_property SET prop_value = '3' WHERE user_id = 1 AND prop_name = "
       "'account_status'",
       {{"Mary Jones", 1}, {"JOHN SMITH", 3}, {"Last One", 5}},
       {{"JOHN SMITH", 3}, {"Last One", 5}, {"New Comer", 9}}},
      {Kind::magicka_database,
       "INSERT INTO users (loginname) VALUES ('New Comer'); DELETE FROM users WHERE Id = 1",
       {{"Mary Jones", 1}, {"JOHN SMITH", 2}, {"Last One", 3}},
       {{"JOHN SMITH", 2}, {"Last One", 3}, {"New Comer", 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(mv::user_base_kind_name(c.kind));
    TempDir dir;
    const std::string path = write_user_base(dir.path, c.kind, users, /*wal=*/true);
    sqlite3* board = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &board), SQLITE_OK);
    sql(board, "BEGIN IMMEDIATE");
    sql(board, c.change);
    EXPECT_EQ(walk(path, mv::NameChoice::alias), c.before);
    // Nothing of the walk's is left holding the database: the board can
    // commit, and even take it whole.
    sql(board, "COMMIT");
    sql(board, "BEGIN EXCLUSIVE");
    sql(board, "COMMIT");
    EXPECT_EQ(walk(path, mv::NameChoice::alias), c.after);
    sqlite3_close(board);
  }
}

}  // namespace
}  // namespace mvtest
