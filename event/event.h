// MVEvent: the maintenance event. In the current directory it expires file
// records that waited longer than the configured days, deletes stored files
// that no waiting record needs, and rewrites both data files without their
// dropped records, keeping the previous versions as ".Bak".
//
//   configuration.h  the banner and the two values of "Morvanto.Cfg"
//   expiry.h         expire_files, debit_expired_sender
//   stored_files.h   count_waiting_by_stored_name, delete_finished_stored_files
//   compaction.h     compact_data_files, the cleanup after a killed run
//   common.h         block size, field keys, the error messages
//
// Every pass streams the data files in blocks, so memory stays bounded by the
// block size plus one small table entry per distinct stored name and per
// distinct user name, whatever the files' lengths.
#pragma once

namespace mv {

// The whole run; usage_wait_ms bounds the wait for doors and MVEdit to end.
// False when a pass failed (its error has been shown); the passes after it
// are not run then.
bool run_event(int usage_wait_ms);

}  // namespace mv
