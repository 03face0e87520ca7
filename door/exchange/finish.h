// A waiting file record finished by the caller (downloaded or erased), with
// the counters that move with it: finish_file_record, and
// release_uploader_counts, the sender's side of it.
#pragma once

#include <cstdint>
#include <functional>

#include "door/session/session.h"
#include "records/file_record.h"
#include "records/user_record.h"

namespace mv {

// The sender's record after one of his file records was finished: one active
// file and its bytes less, both floored at 0.
void release_uploader_counts(UserRecord& sender, const FileRecord& record);

// Under the exclusive locks of both data files: reads record n of
// "MVFiles.Dat" afresh and, when still_wanted accepts it, finishes it as how
// (downloaded or erased, the two outcomes a caller makes), applies
// release_uploader_counts to the first user record named exactly like its
// sender, and for a download adds the file to the caller's own download
// counters (the session copy follows).
// One change of both files: all of it or none, even when the door is killed
// midway. record becomes the finished record. False when the record was no
// longer wanted; the visit fails when a file cannot be opened, locked, read
// or written (nothing has changed then).
[[nodiscard]] bool finish_file_record(Session& session, int32_t n, Informed how,
                                      const std::function<bool(const FileRecord&)>& still_wanted,
                                      FileRecord& record);

}  // namespace mv
