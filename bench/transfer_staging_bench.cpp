// What the door does with a 16 MiB file around a transfer, on the file
// system of the current directory: an upload puts the received file into the
// store by copying it into the claimed name or by moving it in (the names
// exchanged), and a download stages the stored file for the driver by a copy
// or, the alternative left aside, a hard link.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door/exchange/store.h"
#include "platform/path.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t file_size = 16 * 1024 * 1024;

// A directory of its own under the current one, holding a store and a work
// directory, and a 16 MiB file of random bytes.
struct Place {
  std::string dir;
  std::string store;
  std::string work;
  std::string bytes;
  Place() {
    std::string pattern = "./mvbench-XXXXXX";
    dir = mkdtemp(pattern.data());
    store = dir + "/STORE/";
    work = dir + "/WORK";
    fs::create_directory(store);
    fs::create_directory(work);
    bytes.resize(file_size);
    std::ifstream("/dev/urandom", std::ios::binary)
        .read(bytes.data(), static_cast<std::streamsize>(file_size));
  }
  ~Place() { fs::remove_all(dir); }
  void write(const std::string& path) const {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

// A file inside a staging directory, by a path of this process that goes
// through the directory's descriptor.
std::string staged(const mv::StagingDir& stage, const std::string& name) {
  return "/proc/self/fd/" + std::to_string(stage.fd()) + "/" + name;
}

// A received file put into the store at a fresh claim: moved in (take) or
// copied. Writing the received file again and deleting the stored one lie
// outside the timing.
void BM_Store(benchmark::State& state, bool take) {
  Place place;
  mv::StagingDir stage(place.work);
  place.write(staged(stage, "GOT.BIN"));
  for (auto _ : state) {
    state.PauseTiming();
    if (take) place.write(staged(stage, "GOT.BIN"));
    mv::StoredName claim = mv::next_stored_name(place.store);
    state.ResumeTiming();
    mv::StoreResult result = take ? mv::store_file(stage, "GOT.BIN", claim)
                                  : mv::store_file(staged(stage, "GOT.BIN"), claim, false);
    if (result != mv::StoreResult::stored) state.SkipWithError("not stored");
    state.PauseTiming();
    claim = mv::StoredName();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

// The copy as it was before: 4 KiB reads and writes through one buffer.
bool copy_in_4k_blocks(const std::string& from, const std::string& to) {
  std::vector<char> buffer(4096);
  int in = open(from.c_str(), O_RDONLY);
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  bool ok = in >= 0 && out >= 0;
  ssize_t n;
  while (ok && (n = read(in, buffer.data(), buffer.size())) > 0)
    ok = write(out, buffer.data(), static_cast<size_t>(n)) == n;
  close(in);
  close(out);
  return ok;
}

enum class Staging { copy, copy_before, link };

// The stored file staged under its own name in a fresh private directory,
// which goes (with the staged file) inside the timing.
void BM_Stage(benchmark::State& state, Staging how) {
  Place place;
  const std::string stored = place.store + "1.MVN";
  place.write(stored);
  for (auto _ : state) {
    mv::StagingDir stage(place.work);
    const std::string path = staged(stage, "GAME.ZIP");
    bool ok = how == Staging::copy          ? stage.copy_in(stored, "GAME.ZIP")
              : how == Staging::copy_before ? copy_in_4k_blocks(stored, path)
                                            : link(stored.c_str(), path.c_str()) == 0;
    if (!ok) state.SkipWithError("not staged");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

}  // namespace

BENCHMARK_CAPTURE(BM_Store, copied_into_the_claim, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Store, moved_in, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Stage, by_copy, Staging::copy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Stage, by_copy_before, Staging::copy_before)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Stage, by_hard_link, Staging::link)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
