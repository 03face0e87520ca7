// The board's notices of one MVEvent run on a Synchronet board of 100,000
// users (name.dat): 10, 100 and 1,000 notices, one addressee in two a user
// spread over the base (a telegram appended to his file), the others not in
// the base, so the whole base is read and every notice is looked up.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "board/notice.h"
#include "tests/harness/user_bases.h"

namespace {

constexpr int base_users = 100000;

std::string user_name(int i) {
  return "Bench User " + std::to_string(i);
}

void put_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
    std::abort();
}

struct Board {
  std::string dir, base;
  Board() {
    char tmpl[] = "/tmp/mvbench.XXXXXX";
    dir = mkdtemp(tmpl);
    std::vector<mvtest::BoardUser> users;
    users.reserve(base_users);
    for (int i = 0; i < base_users; ++i) users.push_back({user_name(i), ""});
    base = dir + "/" + mvtest::user_base_place(mv::UserBaseKind::synchronet_names);
    put_file(base, mvtest::name_dat_bytes(users));
    put_file(dir + "/sbbs/ctrl/node.dab", mvtest::node_dab_bytes({{3, 5, 0}, {0, 0, 0}}));
    std::filesystem::create_directories(dir + "/sbbs/data/msgs");
  }
  ~Board() { std::filesystem::remove_all(dir); }
};

const Board& board() {
  static Board b;
  return b;
}

void BM_DeliverNotices(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  std::vector<mv::Notice> notices;
  for (int i = 0; i < count; ++i) {
    const std::string addressee = i % 2 == 0
                                      ? user_name(static_cast<int>(int64_t{i} * base_users / count))
                                      : "Nobody " + user_name(i);
    notices.push_back({mv::NoticeEvent::expired, addressee, "Bench Recipient", "A.ZIP", 30});
  }
  mv::NoticeSettings settings;
  settings.user_base_path = board().base;
  for (auto _ : state)
    if (!mv::deliver_notices(settings, notices).empty()) state.SkipWithError("a notice failed");
}
BENCHMARK(BM_DeliverNotices)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
