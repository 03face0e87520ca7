// MVEvent's expiry pass; see expiry.h.
//
// Three walks in blocks of records, all under the exclusive locks of both
// data files: the expiring records give the senders' debits, the user
// records are noted with their debits, and the expiring records are noted
// finished. All of it then reaches both files as one change through the
// journal (data/journal.h).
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

}  // namespace

std::optional<SenderDebits> index_user_names(RecordFile& users) {
  SenderDebits debits;
  debits.reserve(static_cast<size_t>(record_count(users)));
  Result<> read = record_walk(users, 1, record_count(users), event_block_records, false,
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

bool note_sender_debits(DataChange& change, RecordFile& users, const SenderDebits& debits) {
  Result<> read =
      record_walk(users, 1, record_count(users), event_block_records, false,
                  [&](int32_t n, const uint8_t* bytes) {
                    auto due = debits.find(field_key<30>(user_record_name(bytes)));
                    if (due == debits.end() || due->second.files == 0) return true;
                    UserRecord user = decode_user_record(bytes);
                    // Both counters wrap like their fields, as one
                    // subtraction per expired record would.
                    user.active_files = to_int16(int64_t{user.active_files} - due->second.files);
                    user.active_bytes = to_int32(int64_t{user.active_bytes} - due->second.bytes);
                    UserBytes changed = encode_user_record(user);
                    change.change_record(DataFile::users, n, bytes, changed.data());
                    return true;
                  });
  if (!read) show_cannot_access(users_file_name);
  return read.ok();
}

bool expire_files(std::string_view board_dir, int16_t maximum_days, ExpiryNotices* notices) {
  const int32_t today = day_number(clock_date());
  DayCache days;
  auto expiry = [&](const uint8_t* bytes) -> std::optional<Informed> {
    if (!file_record_state(bytes).waiting()) return std::nullopt;
    return expiry_informed(to_int32(int64_t{today} - days.day_of(file_record_date_uploaded(bytes))),
                           maximum_days);
  };

  BothDataFiles both;
  if (Result<> locked = lock_both_data_files(both, board_dir); !locked) {
    show_data_error(locked.error());
    return false;
  }

  // The user names are read only once some record expires.
  std::optional<SenderDebits> debits;
  bool users_read = true;
  Result<> files_read = record_walk(both.files, 1, record_count(both.files), event_block_records,
                                    false, [&](int32_t, const uint8_t* bytes) {
                                      if (!expiry(bytes)) return true;
                                      if (!debits) debits = index_user_names(both.users);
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
  if (!files_read || !users_read) return false;
  if (!debits) return true;  // nothing expires

  // The debits and the finished records reach the files together, or not at all.
  DataChange change(both);
  if (!note_sender_debits(change, both.users, *debits)) return false;
  files_read = record_walk(both.files, 1, record_count(both.files), event_block_records, false,
                           [&](int32_t n, const uint8_t* bytes) {
                             std::optional<Informed> informed = expiry(bytes);
                             if (!informed) return true;
                             FileBytes finished;
                             std::memcpy(finished.data(), bytes, finished.size());
                             set_file_record_state(finished.data(), FileState::finished(*informed));
                             change.change_record(DataFile::files, n, bytes, finished.data());
                             if (notices) notices->expired.push_back(n);
                             return true;
                           });
  if (!files_read) {
    show_cannot_access(files_file_name);
    return false;
  }
  if (Result<> committed = change.commit(); !committed) {
    show_data_error(committed.error());
    return false;
  }
  if (notices) tell_expired_senders(*notices, both.files);
  return true;
}

}  // namespace mv
