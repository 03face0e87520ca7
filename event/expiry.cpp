// MVEvent's expiry pass; see expiry.h.
//
// Three walks in blocks of records, all under the exclusive locks of both
// data files: the expiring records give the senders' debits, the user
// records take them, and the expiring records are finished. Changed records
// are written back in place, a block's span of them in one write.
#include "event/expiry.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "records/user_record.h"
#include "records/values.h"

namespace mv {

namespace {

// Gathers the records a walk visits from its first changed one on and writes
// back, for each block, the span from the first changed record to the last.
// The unchanged records inside a span are written as they were read; the
// caller holds the exclusive lock, so nothing else changed them meanwhile.
class InPlaceRewrite {
 public:
  explicit InPlaceRewrite(RecordFile& file)
      : file_(file),
        length_(static_cast<size_t>(file.record_length)),
        buffer_(static_cast<size_t>(event_block_records) * length_) {}

  // Record n left as it is; false once a write has failed. It is carried
  // only while a later change in the same span may still come.
  bool keep(int32_t n, const uint8_t* bytes) {
    if (changed_ > 0 && count_ < event_block_records) {
      append(n, bytes);
    } else {
      flush();
    }
    return !failed_;
  }
  // A copy of record n to change, written back with its span.
  uint8_t* change(int32_t n, const uint8_t* bytes) {
    uint8_t* copy = append(n, bytes);
    changed_ = count_;
    return copy;
  }
  bool failed() const { return failed_; }
  // Writes what is still gathered; false when any write failed.
  [[nodiscard]] bool finish() {
    flush();
    return !failed_;
  }

 private:
  uint8_t* append(int32_t n, const uint8_t* bytes) {
    if (count_ == event_block_records || (count_ > 0 && n != first_ + count_)) flush();
    if (count_ == 0) first_ = n;
    uint8_t* copy = buffer_.data() + static_cast<size_t>(count_) * length_;
    std::memcpy(copy, bytes, length_);
    ++count_;
    return copy;
  }
  void flush() {
    if (changed_ > 0 && !failed_ && !record_write_many(file_, first_, changed_, buffer_.data()))
      failed_ = true;
    count_ = changed_ = 0;
  }

  RecordFile& file_;
  size_t length_;
  std::vector<uint8_t> buffer_;
  int32_t first_ = 0;    // record number of the first gathered record
  int32_t count_ = 0;    // records gathered
  int32_t changed_ = 0;  // gathered records up to the last changed one
  bool failed_ = false;
};

// Day numbers of recent dates: most records share a few dates. A bounded
// cache, so a file of distinct dates costs no memory per record.
class DayCache {
 public:
  int32_t day_of(std::string_view date) {
    Slot& slot = slots_[std::hash<std::string_view>{}(date) % slots_.size()];
    if (!slot.used || slot.date != date) slot = {true, std::string(date), day_number(date)};
    return slot.day;
  }

 private:
  struct Slot {
    bool used = false;
    std::string date;
    int32_t day = 0;
  };
  std::array<Slot, 64> slots_;
};

// The state the expiry gives a waiting record of the given age, or nothing
// when it is not old enough.
std::optional<int16_t> expiry_informed(int32_t age, int16_t maximum_days) {
  if (age <= maximum_days) return std::nullopt;
  // In 32 bits: a 16-bit product wraps negative above 10922 days, and every
  // expired record would then be taken as very old and its sender never told.
  return age > 3 * int32_t{maximum_days} ? int16_t{-1} : int16_t{3};
}

// The outcome of a walk that rewrote records in place, its error shown.
bool rewrite_succeeded(bool read, bool written, const char* name) {
  if (!read) {
    show_cannot_access(name);
  } else if (!written) {
    show_cannot_rewrite(name);
  }
  return read && written;
}

// Opens and locks one data file for the pass; false with the error shown.
bool open_locked(RecordFile& file, std::optional<RecordLock>& lock, const char* name, int length) {
  if (record_open(file, name, length)) {
    lock.emplace(file, LockMode::exclusive);
    if (lock->held()) return true;
    lock.reset();
  }
  show_cannot_access(name);
  return false;
}

}  // namespace

std::optional<SenderDebits> index_user_names(RecordFile& users) {
  SenderDebits debits;
  debits.reserve(static_cast<size_t>(record_count(users)));
  bool read = record_walk(users, 1, record_count(users), event_block_records, false,
                          [&](int32_t, const uint8_t* bytes) {
                            debits.try_emplace(field_key<30>(user_record_name(bytes)));
                            return true;
                          });
  if (!read) return std::nullopt;
  return debits;
}

void debit_expired_sender(SenderDebits& debits, const FileRecord& record) {
  debit_expired_sender(debits, record.from_name, record.file_size);
}

void debit_expired_sender(SenderDebits& debits, std::string_view from, int32_t file_size) {
  auto sender = debits.find(field_key<30>(from));
  if (sender == debits.end()) return;
  sender->second.files += 1;
  sender->second.bytes += file_size;
}

bool write_sender_debits(RecordFile& users, const SenderDebits& debits) {
  InPlaceRewrite rewrite(users);
  bool read =
      record_walk(users, 1, record_count(users), event_block_records, false,
                  [&](int32_t n, const uint8_t* bytes) {
                    auto due = debits.find(field_key<30>(user_record_name(bytes)));
                    if (due == debits.end() || due->second.files == 0)
                      return rewrite.keep(n, bytes);
                    UserRecord user = decode_user_record(bytes);
                    // Both counters wrap like their fields, as one
                    // subtraction per expired record would.
                    user.active_files = to_int16(int64_t{user.active_files} - due->second.files);
                    user.active_bytes = to_int32(int64_t{user.active_bytes} - due->second.bytes);
                    UserBytes changed = encode_user_record(user);
                    std::memcpy(rewrite.change(n, bytes), changed.data(), changed.size());
                    return !rewrite.failed();
                  });
  bool written = rewrite.finish();
  return rewrite_succeeded(read, written, users_file_name);
}

bool expire_files(int16_t maximum_days) {
  const int32_t today = day_number(clock_date());
  DayCache days;
  auto expiry = [&](const uint8_t* bytes) -> std::optional<int16_t> {
    if (file_record_downloaded(bytes) == -1) return std::nullopt;
    return expiry_informed(to_int32(int64_t{today} - days.day_of(file_record_date_uploaded(bytes))),
                           maximum_days);
  };

  RecordFile files, users;
  std::optional<RecordLock> files_lock, users_lock;
  if (!open_locked(files, files_lock, files_file_name, file_record_size)) return false;
  if (!open_locked(users, users_lock, users_file_name, user_record_size)) return false;

  // The user names are read only once some record expires.
  std::optional<SenderDebits> debits;
  bool users_read = true;
  bool files_read = record_walk(files, 1, record_count(files), event_block_records, false,
                                [&](int32_t, const uint8_t* bytes) {
                                  if (!expiry(bytes)) return true;
                                  if (!debits) debits = index_user_names(users);
                                  if (!debits) {
                                    users_read = false;
                                    return false;
                                  }
                                  debit_expired_sender(*debits, file_record_from_name(bytes),
                                                       file_record_file_size(bytes));
                                  return true;
                                });
  if (!users_read) show_cannot_access(users_file_name);
  if (!files_read) show_cannot_access(files_file_name);
  // Expire nothing rather than leave senders undebited.
  if (!files_read || !users_read) return false;
  if (!debits) return true;  // nothing expires
  if (!write_sender_debits(users, *debits)) return false;

  InPlaceRewrite rewrite(files);
  files_read = record_walk(files, 1, record_count(files), event_block_records, false,
                           [&](int32_t n, const uint8_t* bytes) {
                             std::optional<int16_t> informed = expiry(bytes);
                             if (!informed) return rewrite.keep(n, bytes);
                             set_file_record_state(rewrite.change(n, bytes), -1, *informed);
                             return !rewrite.failed();
                           });
  // What was read is finished even after a failed read: its senders are debited.
  bool written = rewrite.finish();
  return rewrite_succeeded(files_read, written, files_file_name);
}

}  // namespace mv
