// The file commands' reads of "MVFiles.Dat"; see file_access.h.
#include "door/exchange/file_access.h"

#include "data/data_files.h"

namespace mv {

FileRecord read_file_record_locked(RecordFile& file, int32_t n) {
  DataLock lock(file, LockMode::shared, files_file_name);
  Result<FileRecord> record = read_file_record(file, n);
  if (!record) fail_visit(renamed(record.error(), files_file_name));
  return *record;
}

}  // namespace mv
