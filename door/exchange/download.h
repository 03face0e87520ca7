#pragma once

#include "door/session/session.h"
#include "records/file_record.h"

namespace mv {

void download_files(Session& session);
void release_uploader_counts(const FileRecord& record);

}  // namespace mv
