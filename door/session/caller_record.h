// The caller's own user record in "MVUsers.Dat": found or added at start-up,
// read afresh and changed under the file's exclusive lock, and merged back at
// the end so that another line's changes to the same record are kept.
//
// Every read of the stored record checks that it still carries the caller's
// name; a record that does not, or a file that cannot be opened, locked,
// read or written, ends the visit (visit_end.h) with nothing written.
#pragma once

#include <functional>
#include <string_view>

#include "door/session/session.h"
#include "records/user_record.h"

namespace mv {

// The first record whose name is `name` (30 characters), or a new record
// appended at the count taken under the exclusive lock. Sets user_record,
// user_record_number and the snapshot only once the record is found or
// written.
void find_or_add_caller(Session& session, std::string_view name);
// Reads the stored record into user_record (and the snapshot).
void reload_user_record(Session& session);
// Reads the stored record, applies change, writes it back, all under the
// exclusive lock; user_record and the snapshot become the result.
void update_user_record(Session& session, const std::function<void(UserRecord&)>& change);
// The end of the visit: the stored record with this visit's own changes
// (user_record against the snapshot) applied, written under the lock.
// Nothing to do before the caller's record was found.
void write_back_user_record(Session& session);

// Number of the first record of the open user file, locked by the caller,
// whose name is exactly `name` (30 characters, letter case counts), or 0.
int32_t find_user_record(RecordFile& file, std::string_view name);

// Per field: unchanged by the visit keeps the stored value; counters take the
// visit's difference on top of the stored value (wrapping like the field);
// other fields take the visit's value.
UserRecord merge_user_record(const UserRecord& stored, const UserRecord& snapshot,
                             const UserRecord& visit);

}  // namespace mv
