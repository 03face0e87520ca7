// The sender's side of a file record that has just been finished.
#pragma once

#include "records/file_record.h"

namespace mv {

// The first user record named exactly like the record's sender loses one
// active file and its bytes (both floored at 0).
void release_uploader_counts(const FileRecord& record);

}  // namespace mv
