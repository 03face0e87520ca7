// MVEvent: the maintenance event. In the board's directory it expires file
// records that waited longer than the configured days, deletes stored files
// that no waiting record needs, and rewrites both data files without their
// dropped records, keeping the previous versions as ".Bak".
//
//   configuration.h  the banner and "Morvanto.Cfg" (data/board_config.h)
//   expiry.h         expire_files
//   stored_files.h   count_waiting_by_stored_name, delete_finished_stored_files
//   compaction.h     compact_data_files, the cleanup after a killed run
//   common.h         block size, field keys, the error messages
//
// Every pass streams the data files in blocks, so memory stays bounded by the
// block size plus one small table entry per distinct stored name and per
// distinct user name, whatever the files' lengths.
//
// The board's directory is a parameter of every pass ("." where the program
// runs): the configuration, the data files, their journal, backups and
// temporary names and the usage lock are all there. The storage directory
// is Morvanto.Cfg's line 7 as written.
#pragma once

#include <functional>
#include <string_view>

namespace mv {

// The whole run on the board in board_dir; usage_wait_ms bounds the wait for
// doors and MVEdit to end. A run that got through every pass ends with its
// summary line (common.h). False when the run could not do its work: the
// board was busy, the configuration wrong, or a read, write or lock failed
// (its error has been shown; a pass that failed runs none after it).
bool run_event(std::string_view board_dir, int usage_wait_ms);

// Runs run, and reports whatever it throws instead of ending in silence: a
// line on standard output as MVEvent's other messages, and the exception's
// text on standard error. False when run failed or threw.
bool run_reporting_escapes(const std::function<bool()>& run);

}  // namespace mv
