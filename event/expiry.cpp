// MVEvent's expiry pass; see expiry.h.
//
// Two walks in blocks of records, in file order, under the exclusive locks of
// both data files: the expiring records are noted finished and their senders'
// debits summed by name; then the user records named like a sender are
// noted with their debits. All of it reaches both files as one change
// through the journal (data/journal.h). Memory follows the number of
// expiring records' senders, never the number of users.
#include "event/expiry.h"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "records/user_record.h"
#include "records/values.h"

namespace mv {

namespace {

// What one expiry pass takes off the active counters of each user name.
struct SenderDebit {
  int32_t files = 0;  // active_files to take off
  int64_t bytes = 0;  // active_bytes to take off
};
// One entry per distinct from_name (all 30 bytes) of the records that expire
// in this pass: its size follows the expiring records, never the number of
// users, and the user records are then matched against it in one walk in
// file order.
using SenderDebits = absl::flat_hash_map<FieldKey<30>, SenderDebit, FieldKeyHash, FieldKeyEqual>;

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
std::optional<Informed> expiry_informed(int32_t age, int16_t maximum_days) {
  if (age <= maximum_days) return std::nullopt;
  // In 32 bits: a 16-bit product wraps negative above 10922 days, and every
  // expired record would then be taken as very old and its sender never told.
  return age > 3 * int32_t{maximum_days} ? Informed::told : Informed::expired;
}

// The expiry of one record: whether it expires and, if so, the state it gets.
using ExpiryOf = std::function<std::optional<Informed>(const uint8_t* bytes)>;

// Notes one expired record of from_name: 1 file and file_size bytes more to
// take off every user record of that name (whole 30-character fields).
void debit_expired_sender(SenderDebits& debits, std::string_view from, int32_t file_size) {
  SenderDebit& debit = debits[field_key<30>(from)];
  debit.files += 1;
  debit.bytes += file_size;
}

// Notes the debits as changes of the user records named like a sender (all
// of them, when several share a name; no floor), in one walk of
// "MVUsers.Dat" under the exclusive lock the caller holds. A sender without a
// user record is debited nowhere. False, with the error shown, when a read
// failed.
[[nodiscard]] bool note_sender_debits(DataChange& change, RecordFile& users,
                                      const SenderDebits& debits) {
  // Most user records sent nothing that expires: a bit per hash value in a
  // table small enough to stay in the nearest cache turns most of them away
  // before the table of senders is touched.
  constexpr size_t filter_bits = size_t{1} << 18;
  std::vector<uint64_t> filter(filter_bits / 64);
  auto bit_of = [](size_t hash) { return (hash >> 20) % filter_bits; };
  for (const auto& [name, debit] : debits) {
    size_t bit = bit_of(FieldKeyHash{}(name));
    filter[bit / 64] |= uint64_t{1} << (bit % 64);
  }
  Result<> read =
      record_walk(users, 1, record_count(users), event_block_records, false,
                  [&](int32_t n, const uint8_t* bytes) {
                    const FieldKey<30> name = field_key<30>(user_record_name(bytes));
                    size_t bit = bit_of(FieldKeyHash{}(name));
                    if (!(filter[bit / 64] >> (bit % 64) & 1)) return true;
                    auto due = debits.find(name);
                    if (due == debits.end()) return true;
                    UserRecord user = decode_user_record(bytes);
                    // Both counters wrap like their fields, as one
                    // subtraction per expired record would.
                    user.active_files = to_int16(int64_t{user.active_files} - due->second.files);
                    user.active_bytes = to_int32(int64_t{user.active_bytes} - due->second.bytes);
                    UserBytes changed = encode_user_record(user);
                    change.change_record(DataFile::users, n, bytes, changed.data());
                    return true;
                  });
  if (!read) show_cannot_access(renamed(read.error(), users_file_name));
  return read.ok();
}

// One walk of "MVFiles.Dat": every expiring record is noted finished in the
// change and debited to its sender; expired gets their numbers. False, with
// the error shown, when a read failed.
bool note_expired_records(DataChange& change, RecordFile& files, const ExpiryOf& expiry,
                          SenderDebits& debits, std::vector<int32_t>& expired) {
  Result<> read = record_walk(
      files, 1, record_count(files), event_block_records, false,
      [&](int32_t n, const uint8_t* bytes) {
        std::optional<Informed> informed = expiry(bytes);
        if (!informed) return true;
        FileBytes finished;
        std::memcpy(finished.data(), bytes, finished.size());
        set_file_record_state(finished.data(), FileState::finished(*informed));
        change.change_record(DataFile::files, n, bytes, finished.data());
        debit_expired_sender(debits, file_record_from_name(bytes), file_record_file_size(bytes));
        expired.push_back(n);
        return true;
      });
  if (!read) show_cannot_access(renamed(read.error(), files_file_name));
  return read.ok();
}

}  // namespace

bool expire_files(std::string_view board_dir, int16_t maximum_days, EventTally& tally,
                  ExpiryNotices* notices) {
  const int32_t today = day_number(clock_date());
  DayCache days;
  ExpiryOf expiry = [&](const uint8_t* bytes) -> std::optional<Informed> {
    if (!file_record_state(bytes).waiting()) return std::nullopt;
    return expiry_informed(to_int32(int64_t{today} - days.day_of(file_record_date_uploaded(bytes))),
                           maximum_days);
  };

  BothDataFiles both;
  if (Result<> locked = lock_both_data_files(both, board_dir); !locked) {
    show_data_error(locked.error());
    return false;
  }
  // The finished records and the debits reach the files together, or not at all.
  DataChange change(both);
  SenderDebits debits;
  std::vector<int32_t> expired;
  if (!note_expired_records(change, both.files, expiry, debits, expired)) return false;
  if (debits.empty()) return true;  // nothing expires: the users are never read
  if (!note_sender_debits(change, both.users, debits)) return false;
  if (Result<> committed = change.commit(); !committed) {
    show_data_error(committed.error());
    return false;
  }
  tally.expired = static_cast<int32_t>(expired.size());
  if (notices) {
    notices->expired = std::move(expired);
    tell_expired_senders(*notices, both.files);
  }
  return true;
}

}  // namespace mv
