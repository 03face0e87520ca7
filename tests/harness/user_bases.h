// The boards' user bases written byte for byte by the tests, in each board's
// own layout (board/user_base.h lists them), and a Synchronet node file.
// Header-only: it needs SQLite, which only the tests that read bases link
// (through mv_board); the benchmarks use its byte makers too.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/user_base.h"
// Beside this file, so the benchmarks can include it too.
#include "files.h"
#include "records/values.h"

namespace mvtest {

struct BoardUser {
  enum State { live, deleted, inactive };
  std::string alias;
  std::string real;  // "" where the user has none
  State state = live;
  int32_t number = 0;  // WWIV's own number (names.lst); the others number by position
};

inline void put_le16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void put_le32(std::string& out, uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

inline std::string pascal(const std::string& text, size_t width) {
  std::string out(1, static_cast<char>(text.size()));
  out += text;
  out.resize(width + 1, '\0');
  return out;
}

// Synchronet name.dat: the alias padded with ETX to 25, CR LF; a deleted
// user's slot all ETX.
inline std::string name_dat_bytes(const std::vector<BoardUser>& users) {
  std::string out;
  for (const BoardUser& u : users) {
    std::string alias = u.state == BoardUser::deleted ? "" : u.alias;
    alias.resize(25, '\x03');
    out += alias + "\r\n";
  }
  return out;
}

// Synchronet user.tab: 1,000-byte lines, every field ended by a tab; field
// 16 the flags in hex (1 deleted, 40 inactive).
inline std::string user_tab_bytes(const std::vector<BoardUser>& users) {
  std::string out;
  for (size_t i = 0; i < users.size(); ++i) {
    const BoardUser& u = users[i];
    const char* flags = u.state == BoardUser::deleted    ? "1"
                        : u.state == BoardUser::inactive ? "40"
                                                         : "0";
    std::string line = std::to_string(i + 1) + "\t" + u.alias + "\t" + u.real + "\t";
    for (int f = 3; f < 16; ++f) line += f == 9 ? "Somewhere, XX\t" : "\t";
    line += std::string(flags) + "\t0\t0\t24\t80\t";
    line.resize(999, ' ');
    out += line + "\n";
  }
  return out;
}

// WWIV names.lst: the name upper case in 31 bytes NUL-padded, then its
// number; deleted users are not in it.
inline std::string names_lst_bytes(const std::vector<BoardUser>& users) {
  std::string out;
  for (const BoardUser& u : users) {
    if (u.state != BoardUser::live) continue;
    std::string name = mv::to_upper(u.alias);
    name.resize(31, '\0');
    out += name;
    put_le16(out, static_cast<uint32_t>(u.number));
  }
  return out;
}

// Mystic users.dat: 1,536-byte records, flags at 4 (4: deleted), the handle
// at 8 and the real name at 39, both Pascal strings of 30.
inline std::string mystic_users_bytes(const std::vector<BoardUser>& users) {
  std::string out;
  for (size_t i = 0; i < users.size(); ++i) {
    const BoardUser& u = users[i];
    std::string r;
    put_le32(r, static_cast<uint32_t>(i + 1));
    put_le32(r, u.state == BoardUser::deleted ? 0x04 | 0x10 : 0x10);
    r += pascal(u.alias, 30) + pascal(u.real, 30);
    r.resize(1536, '\0');
    out += r;
  }
  return out;
}

// One name a line, CR LF, a blank line among them.
inline std::string text_list_bytes(const std::vector<BoardUser>& users) {
  std::string out;
  for (const BoardUser& u : users)
    if (u.state == BoardUser::live) out += u.alias + "\r\n\r\n";
  return out;
}

// The 31-byte user list: a length byte and 30 characters.
inline std::string user_list_bytes(const std::vector<BoardUser>& users) {
  std::string out;
  for (const BoardUser& u : users) {
    if (u.state != BoardUser::live) continue;
    std::string r(1, static_cast<char>(u.alias.size()));
    r += u.alias;
    r.resize(31, ' ');
    out += r;
  }
  return out;
}

inline void sql(sqlite3* db, const std::string& statement) {
  char* error = nullptr;
  if (sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string text = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error("sqlite: " + text + " in " + statement);
  }
}

inline std::string sql_text(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// A database made afresh at path; the statements run in one transaction.
inline void write_database(const std::string& path, const std::vector<std::string>& statements,
                           bool wal = false) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("sqlite open " + path);
  try {
    if (wal) sql(db, "PRAGMA journal_mode = WAL");
    sql(db, "BEGIN");
    for (const std::string& s : statements) sql(db, s);
    sql(db, "COMMIT");
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  sqlite3_close(db);
}

// ENiGMA's user.sqlite3: the user table and its properties (account_status
// 2 active, 0 disabled, 1 inactive).
inline std::vector<std::string> enigma_statements(const std::vector<BoardUser>& users) {
  std::vector<std::string> s = {
      "CREATE TABLE user (id INTEGER PRIMARY KEY, user_name VARCHAR NOT NULL, UNIQUE(user_name))",
      "CREATE TABLE user_property (user_id INTEGER NOT NULL, prop_name VARCHAR NOT NULL,"
      " prop_value VARCHAR, UNIQUE(user_id, prop_name))"};
  for (size_t i = 0; i < users.size(); ++i) {
    const BoardUser& u = users[i];
    const std::string id = std::to_string(i + 1);
    const char* status = u.state == BoardUser::live      ? "2"
                         : u.state == BoardUser::deleted ? "0"
                                                         : "1";
    s.push_back("INSERT INTO user VALUES (" + id + ", " + sql_text(u.alias) + ")");
    s.push_back("INSERT INTO user_property VALUES (" + id + ", 'account_status', '" + status +
                "')");
    if (!u.real.empty())
      s.push_back("INSERT INTO user_property VALUES (" + id + ", 'real_name', " + sql_text(u.real) +
                  ")");
    s.push_back("INSERT INTO user_property VALUES (" + id +
                ", 'theme_id', 'luciano_blocktronics')");
  }
  return s;
}

// Magicka's users.sq3: login name, first and last name (it keeps no deleted
// users).
inline std::vector<std::string> magicka_statements(const std::vector<BoardUser>& users) {
  std::vector<std::string> s = {
      "CREATE TABLE users (Id INTEGER PRIMARY KEY, loginname TEXT COLLATE NOCASE, password TEXT,"
      " salt TEXT, firstname TEXT, lastname TEXT, email TEXT, sec_level INTEGER)"};
  for (const BoardUser& u : users) {
    if (u.state != BoardUser::live) continue;
    size_t blank = u.real.find(' ');
    std::string first = u.real.substr(0, blank);
    std::string last = blank == std::string::npos ? "" : u.real.substr(blank + 1);
    s.push_back(
        "INSERT INTO users (loginname, password, salt, firstname, lastname, sec_level)"
        " VALUES (" +
        sql_text(u.alias) + ", 'x', 'y', " + sql_text(first) + ", " + sql_text(last) + ", 10)");
  }
  return s;
}

// Where each kind lives below a board's root, as the board lays it out.
inline std::string user_base_place(mv::UserBaseKind kind) {
  switch (kind) {
    case mv::UserBaseKind::bbs_user_list:
      return "USERS.LST";
    case mv::UserBaseKind::synchronet_names:
      return "sbbs/data/user/name.dat";
    case mv::UserBaseKind::synchronet_users:
      return "sbbs/data/user/user.tab";
    case mv::UserBaseKind::wwiv_names:
      return "wwiv/data/names.lst";
    case mv::UserBaseKind::enigma_database:
      return "enigma/db/user.sqlite3";
    case mv::UserBaseKind::magicka_database:
      return "magicka/users.sq3";
    case mv::UserBaseKind::mystic_users:
      return "mystic/data/users.dat";
    case mv::UserBaseKind::text_list:
      return "users.txt";
  }
  return "";
}

// Writes the users as a base of the kind below root; returns its path.
inline std::string write_user_base(const std::string& root, mv::UserBaseKind kind,
                                   const std::vector<BoardUser>& users, bool wal = false) {
  const std::string path = root + "/" + user_base_place(kind);
  switch (kind) {
    case mv::UserBaseKind::bbs_user_list:
      write_file(path, user_list_bytes(users));
      break;
    case mv::UserBaseKind::synchronet_names:
      write_file(path, name_dat_bytes(users));
      break;
    case mv::UserBaseKind::synchronet_users:
      write_file(path, user_tab_bytes(users));
      break;
    case mv::UserBaseKind::wwiv_names:
      write_file(path, names_lst_bytes(users));
      break;
    case mv::UserBaseKind::enigma_database:
      write_database(path, enigma_statements(users), wal);
      break;
    case mv::UserBaseKind::magicka_database:
      write_database(path, magicka_statements(users), wal);
      break;
    case mv::UserBaseKind::mystic_users:
      write_file(path, mystic_users_bytes(users));
      break;
    case mv::UserBaseKind::text_list:
      write_file(path, text_list_bytes(users));
      break;
  }
  return path;
}

// A Synchronet node record: status, useron, misc; the other bytes filled
// with a pattern that must come through untouched.
struct NodeRecord {
  uint8_t status = 0;
  uint16_t useron = 0;
  uint16_t misc = 0;
};

inline std::string node_dab_bytes(const std::vector<NodeRecord>& nodes) {
  std::string out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    std::string r(15, static_cast<char>(0xA0 + i));
    r[0] = static_cast<char>(nodes[i].status);
    r[3] = static_cast<char>(nodes[i].useron & 0xFF);
    r[4] = static_cast<char>(nodes[i].useron >> 8);
    r[7] = static_cast<char>(nodes[i].misc & 0xFF);
    r[8] = static_cast<char>(nodes[i].misc >> 8);
    out += r;
  }
  return out;
}

}  // namespace mvtest
