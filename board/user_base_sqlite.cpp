// The SQLite user bases; see user_base_sqlite.h.
//
// A base is opened read-only (SQLITE_OPEN_READONLY, the URI's mode=ro, the
// query_only pragma) with a busy timeout, and read in one read transaction:
// in WAL mode it sees the base as last committed and neither waits for nor
// blocks a board writing meanwhile; in the older journal modes it waits up
// to the timeout for a writer to finish.
#include "board/user_base_sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/path.h"

namespace mv {

namespace {

using Visit = std::function<bool(const BaseUser&)>;

constexpr int busy_timeout_ms = 5000;

// ENiGMA: the two properties wanted, in one scan of user_property in its own
// order (an ordered read through the board's index would fetch each row
// apart, several times slower), then the users in id order.
constexpr const char* enigma_users = "SELECT id, user_name FROM user ORDER BY id";
constexpr const char* enigma_properties =
    "SELECT user_id, prop_name, prop_value FROM user_property"
    " WHERE prop_name IN ('real_name', 'account_status')";

constexpr const char* magicka_users =
    "SELECT rowid, loginname, firstname, lastname FROM users ORDER BY rowid";

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

// The path as a URI's path: every byte outside the unreserved set and "/"
// percent-encoded, so that "?", "#" and "%" in a directory's name are taken
// as themselves.
std::string uri_of(const std::string& host) {
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char byte : host) {
    const auto c = static_cast<unsigned char>(byte);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(hex[c >> 4]);
      uri.push_back(hex[c & 15]);
    }
  }
  return uri + "?mode=ro";
}

DataError sqlite_error(std::string_view path, const std::string& host, sqlite3* db) {
  DataError e{DataError::Step::read, std::string(path), host, db ? sqlite3_system_errno(db) : 0};
  e.detail = db ? sqlite3_errmsg(db) : "out of memory";
  return e;
}

// A database of the board's, opened read-only: a regular file, or an error.
Result<Db> open_database(std::string_view path, const std::string& host) {
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0)
    return DataError{DataError::Step::open, std::string(path), host, host.empty() ? ENOENT : errno};
  if (!S_ISREG(st.st_mode))
    return DataError{DataError::Step::open, std::string(path), host, EINVAL};
  // NOMUTEX: the connection lives for one walk on one thread, and SQLite's
  // own locking of every column fetched would cost a fifth of the walk.
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(uri_of(host).c_str(), &raw,
                           SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) return sqlite_error(path, host, db.get());
  sqlite3_busy_timeout(db.get(), busy_timeout_ms);
  if (sqlite3_exec(db.get(), "PRAGMA query_only = 1", nullptr, nullptr, nullptr) != SQLITE_OK)
    return sqlite_error(path, host, db.get());
  return db;
}

Result<Statement> prepare(sqlite3* db, const char* query, std::string_view path,
                          const std::string& host) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, query, -1, &raw, nullptr) != SQLITE_OK)
    return sqlite_error(path, host, db);
  return Statement(raw);
}

// A column's text as SQLite holds it (UTF-8), valid until the next step.
std::string_view column_view(sqlite3_stmt* s, int column) {
  const unsigned char* text = sqlite3_column_text(s, column);
  if (!text) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<size_t>(sqlite3_column_bytes(s, column))};
}

// The text in CP437 in out; ASCII (nearly every name) is only copied.
void take_cp437(std::string_view text, std::string& out) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii)
    out.assign(text);
  else
    out = cp437_of_utf8(text);
}

int32_t user_number(sqlite3_int64 n) {
  return n > 0 && n <= INT32_MAX ? static_cast<int32_t>(n) : 0;
}

// Steps s: true on a row, false at the end; an error for anything else.
Result<bool> step(sqlite3_stmt* s, sqlite3* db, std::string_view path, const std::string& host) {
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return sqlite_error(path, host, db);
}

// One ENiGMA user's properties.
struct EnigmaUser {
  bool active = false;
  std::string real;  // kept only when the real names are asked for
};
using EnigmaUsers = std::unordered_map<sqlite3_int64, EnigmaUser>;

// The properties of every user that has any, by id.
Result<EnigmaUsers> enigma_properties_by_id(sqlite3* db, NameChoice choice, std::string_view path,
                                            const std::string& host) {
  Result<Statement> props = prepare(db, enigma_properties, path, host);
  if (!props) return props.error();
  EnigmaUsers users;
  for (;;) {
    Result<bool> row = step(props->get(), db, path, host);
    if (!row) return row.error();
    if (!*row) return users;
    sqlite3_stmt* s = props->get();
    EnigmaUser& user = users[sqlite3_column_int64(s, 0)];
    std::string_view name = column_view(s, 1), value = column_view(s, 2);
    if (name == "account_status") user.active = value == "2";
    if (name == "real_name" && choice == NameChoice::real) take_cp437(value, user.real);
  }
}

}  // namespace

Result<> walk_enigma_users(std::string_view path, NameChoice choice, const Visit& visit) {
  const std::string host = host_path(path);
  Result<Db> db = open_database(path, host);
  if (!db) return db.error();
  // Both reads in one read transaction: one state of the base, however the
  // board writes meanwhile.
  if (sqlite3_exec(db->get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
    return sqlite_error(path, host, db->get());
  Result<EnigmaUsers> props = enigma_properties_by_id(db->get(), choice, path, host);
  if (!props) return props.error();
  Result<Statement> users = prepare(db->get(), enigma_users, path, host);
  if (!users) return users.error();
  std::string name;
  for (;;) {
    Result<bool> row = step(users->get(), db->get(), path, host);
    if (!row) return row.error();
    if (!*row) return {};
    const sqlite3_int64 id = sqlite3_column_int64(users->get(), 0);
    auto user = props->find(id);
    if (user == props->end() || !user->second.active) continue;
    take_cp437(column_view(users->get(), 1), name);
    if (choice == NameChoice::real && !user->second.real.empty()) name = user->second.real;
    if (!name.empty() && !visit({name, user_number(id)})) return {};
  }
}

Result<> walk_magicka_users(std::string_view path, NameChoice choice, const Visit& visit) {
  const std::string host = host_path(path);
  Result<Db> db = open_database(path, host);
  if (!db) return db.error();
  Result<Statement> users = prepare(db->get(), magicka_users, path, host);
  if (!users) return users.error();
  std::string name, first, last;  // reused: no allocation per user
  for (;;) {
    Result<bool> row = step(users->get(), db->get(), path, host);
    if (!row) return row.error();
    if (!*row) return {};
    sqlite3_stmt* s = users->get();
    take_cp437(column_view(s, 1), name);
    if (choice == NameChoice::real) {
      take_cp437(column_view(s, 2), first);
      take_cp437(column_view(s, 3), last);
      if (!first.empty() || !last.empty()) {
        name = first;
        if (!first.empty() && !last.empty()) name += ' ';
        name += last;
      }
    }
    if (!name.empty() && !visit({name, user_number(sqlite3_column_int64(s, 0))})) return {};
  }
}

}  // namespace mv
