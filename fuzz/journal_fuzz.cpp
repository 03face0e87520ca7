// The journal reader on arbitrary bytes, as a lock would meet a journal that
// anyone cut short, damaged or grew. Every entry it hands on must lie inside
// the record it names; and a journal it takes as complete must be exactly
// what the writer's format makes of those entries (so nothing unchecked
// reaches the records).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "data/journal_format.h"
#include "fuzz/fuzz_check.h"
#include "platform/unique_fd.h"

namespace {

using mvfuzz::check;

void le(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static mv::UniqueFd fd(memfd_create("journal", MFD_CLOEXEC));
  check(static_cast<bool>(fd), "memfd");
  check(ftruncate(fd.get(), 0) == 0, "truncate");
  check(pwrite(fd.get(), data, size, 0) == static_cast<ssize_t>(size), "write");

  mv::JournalReader reader(fd.get());
  mv::JournalEntry entry;
  mv::JournalReader::Next next;
  std::vector<uint8_t> again(mv::journal_magic, mv::journal_magic + 4);
  uint32_t count = 0;
  while ((next = reader.next(entry)) == mv::JournalReader::Next::entry) {
    check(entry.record >= 1, "record number from 1");
    check(!entry.before.empty() && entry.before.size() == entry.after.size(), "equal sides");
    check(entry.offset + static_cast<int>(entry.after.size()) <= mv::record_length_of(entry.file),
          "range inside its record");
    again.push_back(static_cast<uint8_t>(entry.file));
    le(again, static_cast<uint32_t>(entry.record), 4);
    le(again, static_cast<uint16_t>(entry.offset), 2);
    le(again, static_cast<uint16_t>(entry.after.size()), 2);
    again.insert(again.end(), entry.before.begin(), entry.before.end());
    again.insert(again.end(), entry.after.begin(), entry.after.end());
    ++count;
  }
  check(next != mv::JournalReader::Next::failed, "a memory file never fails to read");
  if (next == mv::JournalReader::Next::end) {
    again.push_back(mv::journal_end_mark);
    le(again, count, 4);
    le(again, mv::journal_checksum(mv::journal_checksum_start, again.data(), again.size()), 8);
    check(again.size() == size && std::equal(again.begin(), again.end(), data),
          "a complete journal is exactly its entries in the writer's format");
  }
  return 0;
}
