// The SQLite user bases; see user_base_sqlite.h.
//
// A base is opened read-only (SQLITE_OPEN_READONLY, the URI's mode=ro, the
// query_only pragma) with a busy timeout, and read in one SELECT, which is
// one read transaction: in WAL mode it sees the base as last committed and
// neither waits for nor blocks a board writing meanwhile; in the older
// journal modes it waits up to the timeout for a writer to finish.
#include "board/user_base_sqlite.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/path.h"

namespace mv {

namespace {

using Visit = std::function<bool(const BaseUser&)>;

constexpr int busy_timeout_ms = 5000;

// Every active ENiGMA user with his real name, in id order: one pass over
// each table (no index of the board's is assumed).
constexpr const char* enigma_query =
    "SELECT u.id, u.user_name,"
    " MAX(CASE WHEN p.prop_name = 'real_name' THEN p.prop_value END),"
    " MAX(CASE WHEN p.prop_name = 'account_status' THEN CAST(p.prop_value AS TEXT) END) AS status"
    " FROM user u LEFT JOIN user_property p"
    " ON p.user_id = u.id AND p.prop_name IN ('real_name', 'account_status')"
    " GROUP BY u.id HAVING status = '2' ORDER BY u.id";

constexpr const char* magicka_query =
    "SELECT rowid, loginname, firstname, lastname FROM users ORDER BY rowid";

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct Finalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// The path as a URI's path: every byte outside the unreserved set and "/"
// percent-encoded, so that "?", "#" and "%" in a directory's name are taken
// as themselves.
std::string uri_of(const std::string& host) {
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : host) {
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

std::string column_text(sqlite3_stmt* s, int column) {
  const unsigned char* text = sqlite3_column_text(s, column);
  if (!text) return {};
  return cp437_of_utf8(std::string_view(reinterpret_cast<const char*>(text),
                                        static_cast<size_t>(sqlite3_column_bytes(s, column))));
}

// Runs the query on the base at path and calls row(statement) for each row
// until it returns false.
template <typename Row>
Result<> query_base(std::string_view path, const char* query, Row row) {
  const std::string host = host_path(path);
  struct stat st;
  if (host.empty() || stat(host.c_str(), &st) != 0)
    return DataError{DataError::Step::open, std::string(path), host, host.empty() ? ENOENT : errno};
  if (!S_ISREG(st.st_mode)) return DataError{DataError::Step::open, std::string(path), host, EINVAL};

  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(uri_of(host).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                           nullptr);
  std::unique_ptr<sqlite3, CloseDb> db(raw);
  if (rc != SQLITE_OK) return sqlite_error(path, host, db.get());
  sqlite3_busy_timeout(db.get(), busy_timeout_ms);
  if (sqlite3_exec(db.get(), "PRAGMA query_only = 1", nullptr, nullptr, nullptr) != SQLITE_OK)
    return sqlite_error(path, host, db.get());
  sqlite3_stmt* raw_statement = nullptr;
  if (sqlite3_prepare_v2(db.get(), query, -1, &raw_statement, nullptr) != SQLITE_OK)
    return sqlite_error(path, host, db.get());
  std::unique_ptr<sqlite3_stmt, Finalize> statement(raw_statement);
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
    if (!row(statement.get())) return {};
  if (rc != SQLITE_DONE) return sqlite_error(path, host, db.get());
  return {};
}

int32_t user_number(sqlite3_stmt* s) {
  sqlite3_int64 n = sqlite3_column_int64(s, 0);
  return n > 0 && n <= INT32_MAX ? static_cast<int32_t>(n) : 0;
}

}  // namespace

Result<> walk_enigma_users(std::string_view path, NameChoice choice, const Visit& visit) {
  return query_base(path, enigma_query, [&](sqlite3_stmt* s) {
    std::string name = column_text(s, 1);
    if (choice == NameChoice::real) {
      std::string real = column_text(s, 2);
      if (!real.empty()) name = std::move(real);
    }
    return name.empty() || visit({name, user_number(s)});
  });
}

Result<> walk_magicka_users(std::string_view path, NameChoice choice, const Visit& visit) {
  return query_base(path, magicka_query, [&](sqlite3_stmt* s) {
    std::string name = column_text(s, 1);
    if (choice == NameChoice::real) {
      std::string first = column_text(s, 2), last = column_text(s, 3);
      std::string real = first.empty() || last.empty() ? first + last : first + " " + last;
      if (!real.empty()) name = std::move(real);
    }
    return name.empty() || visit({name, user_number(s)});
  });
}

}  // namespace mv
