// The journal file's format, written by DataChange (journal.h) and read back
// by the lock that finishes a change a killed program left:
//
//   "MVJ1", then one entry per changed byte range (file 'F' or 'U', record
//   number u32, offset u16, length u16, the bytes before, the bytes after),
//   then 'E', the number of entries u32 and an FNV-1a checksum u64 of
//   everything before it; integers little-endian.
//
// The reader takes a file that anyone may have cut short, filled with
// garbage or grown: every entry is checked against the record it names
// before it is handed on, and only a journal whose trailer matches its
// contents, with nothing after it, is complete.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mv {

enum class DataFile : uint8_t { files = 'F', users = 'U' };

inline constexpr uint8_t journal_magic[4] = {'M', 'V', 'J', '1'};
inline constexpr uint8_t journal_end_mark = 'E';
inline constexpr uint64_t journal_checksum_start = 14695981039346656037ull;

// FNV-1a over bytes, continuing sum.
uint64_t journal_checksum(uint64_t sum, const uint8_t* bytes, size_t length);

int record_length_of(DataFile file);
const char* name_of(DataFile file);

// One entry of the journal as read back.
struct JournalEntry {
  DataFile file = DataFile::files;
  int32_t record = 0;
  int offset = 0;
  std::vector<uint8_t> before, after;
};

// Reads a journal from an open descriptor in blocks (pread, from offset 0),
// checking it as it goes, so its length costs no memory.
class JournalReader {
 public:
  enum class Next {
    entry,    // one more entry, whole and within its record
    end,      // the trailer matched: the journal is complete
    invalid,  // cut short, damaged, or more after the trailer
    failed,   // a read failed (errno tells)
  };

  explicit JournalReader(int fd);
  // The first call also checks the magic.
  Next next(JournalEntry& entry);

 private:
  Next finish();
  Next take(uint8_t* out, size_t length);

  int fd_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, filled_ = 0;
  off_t offset_ = 0;
  uint64_t sum_ = journal_checksum_start;
  uint32_t entries_ = 0;
  bool started_ = false;
};

}  // namespace mv
