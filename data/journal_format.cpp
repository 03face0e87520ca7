// The journal file's format; see journal_format.h.
#include "data/journal_format.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "records/file_record.h"
#include "records/user_record.h"

namespace mv {

namespace {

// Reads a journal back one entry at a time and supplies the checksum that its writer shares. Every
// byte passes through take, which refills one block buffer and folds what it hands out into a
// running sum; next parses entries from it until the end mark, where finish compares count and sum
// with the trailer. Bytes are consumed in file order, so a reader serves one pass.
constexpr uint64_t fnv_prime = 1099511628211ull;
constexpr size_t io_block = size_t{64} * 1024;

uint64_t get_le(const uint8_t* in, int bytes) {
  uint64_t value = 0;
  // Widened before the shift, as an int could not be shifted by 32 or more; bytes 34 12 (hex) give
  // 0x1234.
  for (int i = 0; i < bytes; ++i) value |= uint64_t{in[i]} << (8 * i);
  return value;
}

}  // namespace

uint64_t journal_checksum(uint64_t sum, const uint8_t* bytes, size_t length) {
  // The sum carries over between calls, so writer and reader may split the same bytes differently.
  for (size_t i = 0; i < length; ++i) sum = (sum ^ bytes[i]) * fnv_prime;
  return sum;
}

int record_length_of(DataFile file) {
  return file == DataFile::files ? file_record_size : user_record_size;
}

const char* name_of(DataFile file) {
  return file == DataFile::files ? files_file_name : users_file_name;
}

JournalReader::JournalReader(int fd) : fd_(fd), buffer_(io_block) {}

JournalReader::Next JournalReader::next(JournalEntry& entry) {
  if (!started_) {
    started_ = true;
    uint8_t head[4];
    Next got = take(head, 4);
    if (got != Next::entry) return got;
    if (std::memcmp(head, journal_magic, 4) != 0) return Next::invalid;
  }
  uint8_t head[9];
  // The mark is read alone because 8 more header bytes follow a file letter, but 12 trailer bytes
  // follow the end mark.
  Next got = take(head, 1);
  if (got != Next::entry) return got;
  if (head[0] == journal_end_mark) return finish();
  if (head[0] != 'F' && head[0] != 'U') return Next::invalid;
  if ((got = take(head + 1, 8)) != Next::entry) return got;
  entry.file = static_cast<DataFile>(head[0]);
  entry.record = static_cast<int32_t>(get_le(head + 1, 4));
  entry.offset = static_cast<int>(get_le(head + 5, 2));
  const int length = static_cast<int>(get_le(head + 7, 2));
  // A stored number above INT32_MAX turns negative and fails here too; offset and length are at
  // most 65535 each, so their sum cannot overflow.
  if (entry.record < 1 || length < 1 || entry.offset + length > record_length_of(entry.file))
    return Next::invalid;
  entry.before.resize(static_cast<size_t>(length));
  entry.after.resize(static_cast<size_t>(length));
  if ((got = take(entry.before.data(), entry.before.size())) != Next::entry) return got;
  if ((got = take(entry.after.data(), entry.after.size())) != Next::entry) return got;
  ++entries_;
  return Next::entry;
}

// The trailer: the count and the checksum, and nothing after them.
JournalReader::Next JournalReader::finish() {
  uint8_t tail[4];
  Next got = take(tail, 4);
  if (got != Next::entry) return got;
  // Kept before the stored checksum is read, since take would fold those eight bytes in as well.
  const uint64_t expected = sum_;
  uint8_t stored[8];
  if ((got = take(stored, 8)) != Next::entry) return got;
  if (get_le(tail, 4) != entries_ || get_le(stored, 8) != expected) return Next::invalid;
  uint8_t extra;
  got = take(&extra, 1);
  if (got == Next::failed) return got;
  // Here running out of file is the good outcome.
  return got == Next::invalid ? Next::end : Next::invalid;
}

// Exactly length bytes; invalid when the file ends first.
JournalReader::Next JournalReader::take(uint8_t* out, size_t length) {
  while (length > 0) {
    if (at_ == filled_) {
      ssize_t n;
      // Reading at its own offset leaves the descriptor's position alone, so apply_journal can
      // check and then apply with two readers on one descriptor.
      do n = pread(fd_, buffer_.data(), buffer_.size(), offset_);
      while (n < 0 && errno == EINTR);
      if (n < 0) return Next::failed;
      if (n == 0) return Next::invalid;
      offset_ += n;
      at_ = 0;
      filled_ = static_cast<size_t>(n);
    }
    // With 3 bytes left in the block, a request for 8 copies 3, refills, then copies 5.
    size_t part = std::min(length, filled_ - at_);
    std::memcpy(out, buffer_.data() + at_, part);
    sum_ = journal_checksum(sum_, out, part);
    at_ += part;
    out += part;
    length -= part;
  }
  return Next::entry;
}

}  // namespace mv
