// The journal reader on journals built byte by byte here, independently of
// the writer: what a complete journal gives, and every way a cut, damaged or
// grown one is refused before any of its entries could change a record.
#include "data/journal_format.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace mv {
namespace {

using Bytes = std::vector<uint8_t>;
using Next = JournalReader::Next;

void le(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

struct Piece {
  uint8_t file;
  uint32_t record;
  uint16_t offset, length;
};

Bytes entries(std::initializer_list<Piece> pieces) {
  Bytes out(journal_magic, journal_magic + 4);
  for (const Piece& p : pieces) {
    out.push_back(p.file);
    le(out, p.record, 4);
    le(out, p.offset, 2);
    le(out, p.length, 2);
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < p.length; ++i) out.push_back(static_cast<uint8_t>(side ? 'a' + i : 'A'));
  }
  return out;
}

// The trailer as the writer makes it: 'E', the count, the checksum of all before.
Bytes sealed(Bytes body, uint32_t count) {
  body.push_back(journal_end_mark);
  le(body, count, 4);
  le(body, journal_checksum(journal_checksum_start, body.data(), body.size()), 8);
  return body;
}

UniqueFd in_memory(const Bytes& bytes) {
  UniqueFd fd(memfd_create("journal", MFD_CLOEXEC));
  EXPECT_TRUE(fd);
  EXPECT_EQ(write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  return fd;
}

// What the reader gives until it stops: the entries it handed on, and why it stopped.
std::pair<std::vector<JournalEntry>, Next> read_all(const Bytes& bytes) {
  UniqueFd fd = in_memory(bytes);
  JournalReader reader(fd.get());
  std::vector<JournalEntry> got;
  JournalEntry entry;
  Next next;
  while ((next = reader.next(entry)) == Next::entry) got.push_back(entry);
  return {got, next};
}

TEST(JournalReader, TakesWholeJournalsAndRefusesEveryOther) {
  const Bytes two = entries({{'F', 7, 252, 4}, {'U', 2, 0, 64}});
  Bytes bad_sum = sealed(two, 2);
  bad_sum.back() ^= 1;
  Bytes grown = sealed(two, 2);
  grown.push_back(0);
  Bytes cut = sealed(two, 2);
  cut.pop_back();
  struct Case {
    const char* what;
    Bytes bytes;
    Next end;
    size_t entries;
  };
  const Case cases[] = {
      {"empty file", {}, Next::invalid, 0},
      {"magic alone", entries({}), Next::invalid, 0},
      {"other magic", sealed(Bytes{'M', 'V', 'J', '2'}, 0), Next::invalid, 0},
      {"no entries, sealed", sealed(entries({}), 0), Next::end, 0},
      {"two entries, sealed", sealed(two, 2), Next::end, 2},
      {"count that differs", sealed(two, 3), Next::invalid, 2},
      {"checksum that differs", bad_sum, Next::invalid, 2},
      {"a byte after the trailer", grown, Next::invalid, 2},
      {"trailer cut short", cut, Next::invalid, 2},
      {"entry cut short", Bytes(two.begin(), two.end() - 3), Next::invalid, 1},
      {"record 0", sealed(entries({{'F', 0, 0, 1}}), 1), Next::invalid, 0},
      {"empty range", sealed(entries({{'F', 1, 0, 0}}), 1), Next::invalid, 0},
      {"range past a file record", sealed(entries({{'F', 1, 250, 7}}), 1), Next::invalid, 0},
      {"range past a user record", sealed(entries({{'U', 1, 60, 5}}), 1), Next::invalid, 0},
      {"last byte of a user record", sealed(entries({{'U', 9, 63, 1}}), 1), Next::end, 1},
      {"unknown file letter", sealed(entries({{'X', 1, 0, 1}}), 1), Next::invalid, 0},
  };
  for (const Case& c : cases) {
    auto [got, end] = read_all(c.bytes);
    EXPECT_EQ(end, c.end) << c.what;
    EXPECT_EQ(got.size(), c.entries) << c.what;
  }

  auto [got, end] = read_all(sealed(two, 2));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].file, DataFile::files);
  EXPECT_EQ(got[0].record, 7);
  EXPECT_EQ(got[0].offset, 252);
  EXPECT_EQ(got[0].before, (Bytes{'A', 'A', 'A', 'A'}));
  EXPECT_EQ(got[0].after, (Bytes{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(got[1].file, DataFile::users);
  EXPECT_EQ(got[1].after.size(), 64u);
}

// Journals longer than the reader's block: entries straddle its reads.
TEST(JournalReader, ReadsAcrossItsBlocks) {
  Bytes body(journal_magic, journal_magic + 4);
  const uint32_t count = 3000;  // 3000 x 69 bytes: over three 64 KiB blocks
  for (uint32_t i = 0; i < count; ++i) {
    body.push_back('F');
    le(body, i + 1, 4);
    le(body, 0, 2);
    le(body, 30, 2);
    for (int b = 0; b < 60; ++b) body.push_back(static_cast<uint8_t>(i + b));
  }
  auto [got, end] = read_all(sealed(body, count));
  EXPECT_EQ(end, Next::end);
  ASSERT_EQ(got.size(), count);
  EXPECT_EQ(got.back().record, static_cast<int32_t>(count));
  EXPECT_EQ(got.back().after.back(), static_cast<uint8_t>(count - 1 + 59));
}

TEST(JournalReader, AFailedReadIsNotAnIncompleteJournal) {
  UniqueFd directory(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(directory);
  JournalReader reader(directory.get());  // pread on a directory fails: EISDIR
  JournalEntry entry;
  EXPECT_EQ(reader.next(entry), Next::failed);
}

}  // namespace
}  // namespace mv
