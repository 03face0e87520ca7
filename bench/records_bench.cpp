// The record codec: decoding and encoding both records, and the single-field
// readers that MVEvent's walks call on every record, beside a plain copy of
// the same bytes (the least any decoder must do).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "records/file_record.h"
#include "records/user_record.h"

namespace {

constexpr size_t records = 4096;  // one block of a walk

template <size_t size>
std::vector<uint8_t> block() {
  std::vector<uint8_t> b(records * size);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(' ' + i * 7 % 90);
  return b;
}

void BM_CopyFileBlock(benchmark::State& state) {
  auto in = block<mv::file_record_size>();
  std::vector<uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
}

void BM_DecodeFileRecords(benchmark::State& state) {
  auto in = block<mv::file_record_size>();
  for (auto _ : state) {
    for (size_t i = 0; i < records; ++i) {
      mv::FileRecord r = mv::decode_file_record(in.data() + i * mv::file_record_size);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
}

void BM_EncodeFileRecords(benchmark::State& state) {
  auto in = block<mv::file_record_size>();
  mv::FileRecord r = mv::decode_file_record(in.data());
  for (auto _ : state) {
    for (size_t i = 0; i < records; ++i) {
      r.file_size = static_cast<int32_t>(i);
      mv::FileBytes b = mv::encode_file_record(r);
      benchmark::DoNotOptimize(b);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
}

void BM_DecodeUserRecords(benchmark::State& state) {
  auto in = block<mv::user_record_size>();
  for (auto _ : state) {
    for (size_t i = 0; i < records; ++i) {
      mv::UserRecord r = mv::decode_user_record(in.data() + i * mv::user_record_size);
      benchmark::DoNotOptimize(r);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
}

void BM_EncodeUserRecords(benchmark::State& state) {
  auto in = block<mv::user_record_size>();
  mv::UserRecord r = mv::decode_user_record(in.data());
  for (auto _ : state) {
    for (size_t i = 0; i < records; ++i) {
      r.active_bytes = static_cast<int32_t>(i);
      mv::UserBytes b = mv::encode_user_record(r);
      benchmark::DoNotOptimize(b);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
}

// What the expiry and stored-file passes read of every file record.
void BM_FileRecordFieldReaders(benchmark::State& state) {
  auto in = block<mv::file_record_size>();
  for (auto _ : state) {
    int64_t sum = 0;
    for (size_t i = 0; i < records; ++i) {
      const uint8_t* b = in.data() + i * mv::file_record_size;
      sum += mv::file_record_state(b).downloaded +
             static_cast<int>(mv::file_record_state(b).informed) + mv::file_record_file_size(b) +
             mv::file_record_stored_as(b).size() + mv::file_record_date_uploaded(b)[0] +
             mv::file_record_from_name(b)[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * records));
}

}  // namespace

BENCHMARK(BM_CopyFileBlock);
BENCHMARK(BM_DecodeFileRecords);
BENCHMARK(BM_EncodeFileRecords);
BENCHMARK(BM_DecodeUserRecords);
BENCHMARK(BM_EncodeUserRecords);
BENCHMARK(BM_FileRecordFieldReaders);
BENCHMARK_MAIN();
