// Finishing a waiting file record together with its counters; see finish.h.
//
// A download changes a record of "MVFiles.Dat" and up to two of
// "MVUsers.Dat" (the caller's, the sender's, which may be the same one): one
// change of both files through the journal of data/journal.h, taken under
// both exclusive locks with every record read afresh under them, so that
// lines finishing files of the same sender at once never lose a change and a
// kill at any instant leaves all of it or none.
#include "door/exchange/finish.h"

#include <cassert>
#include <optional>

#include "data/data_files.h"
#include "data/journal.h"
#include "door/session/caller_record.h"
#include "door/session/visit_end.h"
#include "records/values.h"

namespace mv {

void release_uploader_counts(UserRecord& sender, const FileRecord& record) {
  // Worked out wide: a stored -32768 must reach the floor, not wrap round to
  // 32767.
  int32_t files = int32_t{sender.active_files} - 1;
  if (files < 0) {
    sender.active_files = 0;
    sender.active_bytes = 0;
  } else {
    sender.active_files = static_cast<int16_t>(files);
    sender.active_bytes = to_int32(int64_t{sender.active_bytes} - record.file_size);
  }
}

namespace {

UserRecord read_user(const RecordFile& users, int32_t n) {
  Result<UserRecord> user = read_user_record(users, n);
  if (!user) fail_visit(renamed(user.error(), users_file_name));
  return *user;
}

}  // namespace

bool finish_file_record(Session& session, int32_t n, Informed how,
                        const std::function<bool(const FileRecord&)>& still_wanted,
                        FileRecord& record) {
  assert(how == Informed::downloaded || how == Informed::erased);
  BothDataFiles both;
  if (Result<> locked = lock_both_data_files(both, session.board_dir); !locked)
    fail_visit(locked.error());
  Result<FileRecord> fresh = read_file_record(both.files, n);
  if (!fresh) fail_visit(renamed(fresh.error(), files_file_name));
  if (!still_wanted(*fresh)) return false;
  FileRecord finished = *fresh;
  set_file_state(finished, FileState::finished(how));

  // The user records as they stand and as they are to become, by number.
  struct Changed {
    int32_t number;
    UserRecord before, after;
  };
  std::optional<Changed> caller, sender;
  if (how == Informed::downloaded) {
    UserRecord own = read_user(both.users, session.user_record_number);
    // Another record now: nothing of this visit may land in it.
    if (own.user_name != session.user_record.user_name)
      fail_visit_with("   Error! - Your Record In MVUsers.Dat Has Changed!");
    caller = Changed{session.user_record_number, own, own};
    caller->after.files_downloaded = static_cast<int16_t>(own.files_downloaded + 1);
    caller->after.bytes_downloaded = to_int32(int64_t{own.bytes_downloaded} + finished.file_size);
  }
  if (int32_t found = find_user_record(both.users, finished.from_name); found > 0) {
    if (caller && caller->number == found) {
      // He sent it himself (the single-recipient form allows it).
      release_uploader_counts(caller->after, finished);
    } else {
      const UserRecord stored = read_user(both.users, found);
      sender = Changed{found, stored, stored};
      release_uploader_counts(sender->after, finished);
    }
  }

  DataChange change(both);
  const FileBytes before_bytes = encode_file_record(*fresh),
                  after_bytes = encode_file_record(finished);
  change.change_record(DataFile::files, n, before_bytes.data(), after_bytes.data());
  for (const std::optional<Changed>* user : {&caller, &sender}) {
    if (!*user) continue;
    const UserBytes before = encode_user_record((*user)->before);
    const UserBytes after = encode_user_record((*user)->after);
    change.change_record(DataFile::users, (*user)->number, before.data(), after.data());
  }
  if (Result<> committed = change.commit(); !committed) fail_visit(committed.error());
  record = finished;
  if (caller) {
    session.user_record = caller->after;
    session.user_record_snapshot = caller->after;
  }
  return true;
}

}  // namespace mv
