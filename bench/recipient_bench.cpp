// One recipient check against a user base of 100,000 names, beside two
// `cat`s of the same file (the measure set for it: an exact pass and a
// suggestion pass; the check now reads the base once for both), for the
// project's own 31-byte user list and each board's base:
// Synchronet name.dat and user.tab, WWIV names.lst, Mystic users.dat, a text
// list, ENiGMA's and Magicka's SQLite databases. The typed name matches no
// name by text, sound or substring, so the whole base is read and nothing
// waits for a key.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "board/user_base.h"
#include "door/exchange/recipient.h"
#include "tests/harness/user_bases.h"

extern char** environ;

namespace {

using Kind = mv::UserBaseKind;

constexpr int list_names = 100000;
constexpr const char* typed = "Xavier Quimby";

const char* first_names[] = {"John",   "Mary",  "Robert", "Linda", "Michael", "Susan",
                             "David",  "Karen", "James",  "Nancy", "Thomas",  "Betty",
                             "Daniel", "Helen", "Paul",   "Sandra"};
const char* last_names[] = {"Smith", "Jones",  "Brown",    "Miller", "Davis", "Wilson",
                            "Moore", "Taylor", "Anderson", "Martin", "Lee",   "Walker",
                            "Hall",  "Allen",  "Young",    "King"};

constexpr Kind kinds[] = {Kind::bbs_user_list,   Kind::synchronet_names, Kind::synchronet_users,
                          Kind::wwiv_names,      Kind::mystic_users,     Kind::text_list,
                          Kind::enigma_database, Kind::magicka_database};

// The names (alias and real name the same, so that either choice reads the
// same text), one in twenty deleted.
std::vector<mvtest::BoardUser> bench_users() {
  std::vector<mvtest::BoardUser> users;
  const int16_t code = mv::soundex_code(typed);
  for (int i = 0; i < list_names; ++i) {
    std::string name = std::string(first_names[i % 16]) + " " + last_names[(i / 16) % 16] + " " +
                       std::to_string(i);
    if (mv::soundex_code(name) == code || name.find(typed) != std::string::npos) std::abort();
    users.push_back(
        {name, name, i % 20 == 7 ? mvtest::BoardUser::deleted : mvtest::BoardUser::live, i + 1});
  }
  return users;
}

void put_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    std::abort();
}

struct Bases {
  std::string dir;
  std::map<Kind, std::string> paths;
  Bases() {
    char tmpl[] = "/tmp/mvbench.XXXXXX";
    dir = mkdtemp(tmpl);
    const std::vector<mvtest::BoardUser> users = bench_users();
    for (Kind kind : kinds) {
      const std::string path = dir + "/" + mvtest::user_base_place(kind);
      paths[kind] = path;
      switch (kind) {
        case Kind::bbs_user_list:
          put_file(path, mvtest::user_list_bytes(users));
          break;
        case Kind::synchronet_names:
          put_file(path, mvtest::name_dat_bytes(users));
          break;
        case Kind::synchronet_users:
          put_file(path, mvtest::user_tab_bytes(users));
          break;
        case Kind::wwiv_names:
          put_file(path, mvtest::names_lst_bytes(users));
          break;
        case Kind::mystic_users:
          put_file(path, mvtest::mystic_users_bytes(users));
          break;
        case Kind::text_list:
          put_file(path, mvtest::text_list_bytes(users));
          break;
        case Kind::enigma_database:
          mvtest::write_database(path, mvtest::enigma_statements(users), true);
          break;
        case Kind::magicka_database:
          mvtest::write_database(path, mvtest::magicka_statements(users), true);
          break;
      }
    }
  }
  ~Bases() { std::filesystem::remove_all(dir); }
};

const Bases& bases() {
  static Bases b;
  return b;
}

Kind kind_of(const benchmark::State& state) {
  return kinds[state.range(0)];
}

void BM_CheckRecipient(benchmark::State& state) {
  mv::Session session;
  session.user_list_path = bases().paths.at(kind_of(state));
  session.user_record = mv::new_user_record("Bench Caller");
  state.SetLabel(mv::user_base_kind_name(kind_of(state)));
  for (auto _ : state) {
    std::string name = typed;
    if (mv::check_recipient(session, name) != mv::Recipient::unknown)
      state.SkipWithError("the name was found, or the base not read");
  }
}
BENCHMARK(BM_CheckRecipient)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();

void run_cat(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("cat"), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0) std::abort();
  int status;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
}

void BM_TwoCats(benchmark::State& state) {
  const std::string& path = bases().paths.at(kind_of(state));
  state.SetLabel(mv::user_base_kind_name(kind_of(state)));
  for (auto _ : state) {
    run_cat(path);
    run_cat(path);
  }
}
BENCHMARK(BM_TwoCats)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
