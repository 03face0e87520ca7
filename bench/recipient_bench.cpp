// One recipient check against a BBS user list of 100,000 names, beside two
// `cat`s of the same list (the check reads it twice: the exact pass and the
// suggestion pass). The typed name matches no listed name by text, sound or
// substring, so both passes run to the end and nothing waits for a key.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/exchange/recipient.h"

extern char** environ;

namespace {

constexpr int list_names = 100000;
constexpr const char* typed = "Xavier Quimby";

const char* first_names[] = {"John",   "Mary",  "Robert", "Linda", "Michael", "Susan",
                             "David",  "Karen", "James",  "Nancy", "Thomas",  "Betty",
                             "Daniel", "Helen", "Paul",   "Sandra"};
const char* last_names[] = {"Smith", "Jones",  "Brown",    "Miller", "Davis", "Wilson",
                            "Moore", "Taylor", "Anderson", "Martin", "Lee",   "Walker",
                            "Hall",  "Allen",  "Young",    "King"};

struct List {
  std::string dir, path;
  List() {
    char tmpl[] = "/tmp/mvbench.XXXXXX";
    dir = mkdtemp(tmpl);
    path = dir + "/USERS.LST";
    std::ofstream f(path, std::ios::binary);
    const int16_t code = mv::soundex_code(typed);
    for (int i = 0; i < list_names; ++i) {
      std::string name = std::string(first_names[i % 16]) + " " + last_names[(i / 16) % 16] + " " +
                         std::to_string(i);
      if (mv::soundex_code(name) == code || name.find(typed) != std::string::npos) std::abort();
      std::string record(31, ' ');
      record[0] = static_cast<char>(name.size());
      record.replace(1, name.size(), name);
      f << record;
    }
  }
  ~List() { std::filesystem::remove_all(dir); }
};

const List& list() {
  static List l;
  return l;
}

void BM_CheckRecipient(benchmark::State& state) {
  mv::Session session;
  session.user_list_path = list().path;
  session.user_record = mv::new_user_record("Bench Caller");
  for (auto _ : state) {
    std::string name = typed;
    if (mv::check_recipient(session, name) != mv::Recipient::unknown)
      state.SkipWithError("the name was found");
  }
}
BENCHMARK(BM_CheckRecipient)->Unit(benchmark::kMillisecond);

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
  const std::string& path = list().path;
  for (auto _ : state) {
    run_cat(path);
    run_cat(path);
  }
}
BENCHMARK(BM_TwoCats)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
