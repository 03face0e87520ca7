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
    std::ifstream("/dev/urandom", std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(file_size));
  }
  ~Place() { fs::remove_all(dir); }
  void write(const std::string& path) const {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

void BM_UploadCopiedIntoTheStore(benchmark::State& state) {
  Place place;
  mv::StagingDir stage(place.work);
  place.write(stage.file("GOT.BIN"));
  for (auto _ : state) {
    state.PauseTiming();
    mv::StoredName claim = mv::next_stored_name(place.store);
    state.ResumeTiming();
    if (mv::store_file(stage.file("GOT.BIN"), claim, false) != mv::StoreResult::stored)
      state.SkipWithError("copy failed");
    state.PauseTiming();
    // The claim's destructor deletes the stored copy, outside the timing.
    claim = mv::StoredName();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

void BM_UploadMovedIntoTheStore(benchmark::State& state) {
  Place place;
  mv::StagingDir stage(place.work);
  for (auto _ : state) {
    state.PauseTiming();
    place.write(stage.file("GOT.BIN"));
    mv::StoredName claim = mv::next_stored_name(place.store);
    state.ResumeTiming();
    if (mv::store_file(stage.file("GOT.BIN"), claim, true) != mv::StoreResult::stored)
      state.SkipWithError("move failed");
    state.PauseTiming();
    claim = mv::StoredName();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

void BM_DownloadStagedByCopy(benchmark::State& state) {
  Place place;
  place.write(place.store + "1.MVN");
  for (auto _ : state) {
    mv::StagingDir stage(place.work);
    if (!mv::copy_file(place.store + "1.MVN", stage.file("GAME.ZIP"), mv::CopyTarget::create))
      state.SkipWithError("copy failed");
    state.PauseTiming();
    unlink(stage.file("GAME.ZIP").c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

// The copy as it was before: 4 KiB reads and writes through one buffer.
void BM_CopyIn4KiBBlocksBefore(benchmark::State& state) {
  Place place;
  place.write(place.store + "1.MVN");
  std::vector<char> buffer(4096);
  for (auto _ : state) {
    mv::StagingDir stage(place.work);
    int in = open((place.store + "1.MVN").c_str(), O_RDONLY);
    int out = open(stage.file("GAME.ZIP").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ssize_t n;
    while ((n = read(in, buffer.data(), buffer.size())) > 0)
      if (write(out, buffer.data(), static_cast<size_t>(n)) != n) state.SkipWithError("write failed");
    close(in);
    close(out);
    state.PauseTiming();
    unlink(stage.file("GAME.ZIP").c_str());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

void BM_DownloadStagedByLink(benchmark::State& state) {
  Place place;
  place.write(place.store + "1.MVN");
  for (auto _ : state) {
    mv::StagingDir stage(place.work);
    if (link((place.store + "1.MVN").c_str(), stage.file("GAME.ZIP").c_str()) != 0)
      state.SkipWithError("link failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

}  // namespace

BENCHMARK(BM_UploadCopiedIntoTheStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UploadMovedIntoTheStore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadStagedByCopy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyIn4KiBBlocksBefore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadStagedByLink)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
