// The board's own user bases, read as a guest: the file that Morvanto.Cfg's
// line 11 names, whichever board wrote it. The kind is known by the file's
// name (letter case ignored); each kind has its reader, and all of them give
// the same walk over the board's live users, in the base's own order.
//
// Nothing here writes, creates or locks a base for writing: files are opened
// read-only (a regular file, or nothing), SQLite databases read-only with a
// busy timeout, so a board writing its base meanwhile (WAL mode included) is
// never held up. Names come out in CP437, as the door's texts are: a UTF-8
// base (SQLite, a text list in UTF-8) is converted, a character without a
// CP437 form read as "?".
//
// The calls need no session: a check of the configuration may ask for the
// kind and walk the names to count them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mv {

enum class UserBaseKind {
  bbs_user_list,     // anything else: 31-byte records, a length byte and 30 characters
  synchronet_names,  // data/user/name.dat: 27-byte records, the alias padded with ETX
  synchronet_users,  // data/user/user.tab (3.20 on): 1,000-byte lines of tab-ended fields
  wwiv_names,        // data/names.lst: 33-byte records, the name upper case, the number
  enigma_database,   // db/user.sqlite3: tables user and user_property
  magicka_database,  // users.sq3: table users
  mystic_users,      // data/users.dat: 1,536-byte records, handle and real name
  text_list,         // *.txt: one name a line
};

// The kind of the base at path, by the last component of the name.
UserBaseKind user_base_kind(std::string_view path);
// A name for messages: "Synchronet name.dat", "a text list", ...
const char* user_base_kind_name(UserBaseKind kind);
// Whether the kind keeps a real name beside the alias (else both are the one name).
bool user_base_has_real_names(UserBaseKind kind);

// Which name of a user the door knows its callers by: the alias (handle) with
// /ALIAS, else the real name.
enum class NameChoice { alias, real };

// One live user of the base. The name is only valid during the visit.
struct BaseUser {
  std::string_view name;  // CP437; the base's own letter case
  int32_t number = 0;     // the board's user number; 0 where the base keeps none
};

// Calls visit for every live user in the base's order until it returns
// false. The 31-byte user list gives every record, empty names included, as it
// always has; the other kinds leave out deleted, disabled and empty entries
// and the bytes of a record cut short at the end. A base that is missing is
// an open error with ENOENT; one that is not a regular file, EINVAL; a
// database that cannot be read, a read error whose detail is SQLite's.
[[nodiscard]] Result<> walk_user_names(std::string_view path, NameChoice choice,
                                       const std::function<bool(const BaseUser&)>& visit);

// UTF-8 text in CP437 (a character without a CP437 form, or whose form is a
// control code, as "?"), or the text as it is when it is not whole UTF-8 or
// holds only ASCII.
std::string cp437_of_utf8(std::string_view text);

}  // namespace mv
