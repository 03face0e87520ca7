// MVEvent's run: the passes in their order; see event.h.
#include "event/event.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "data/journal.h"
#include "event/common.h"
#include "event/compaction.h"
#include "event/configuration.h"
#include "event/expiry.h"
#include "event/stored_files.h"
#include "platform/board_log.h"
#include "platform/files.h"

namespace mv {

namespace {

// The usage lock, or the failure shown: a board in use after the wait, or a
// lock that cannot be had at all (no lock manager on the mount: ENOLCK).
bool lock_board(UsageLock& usage, std::string_view board_dir, int usage_wait_ms) {
  Result<> locked = usage_lock(usage, board_dir, LockMode::exclusive, usage_wait_ms);
  if (locked) return true;
  const DataError& e = locked.error();
  if (e.step == DataError::Step::lock && (e.error == EWOULDBLOCK || e.error == EAGAIN))
    show_failure("Morvanto Or MVEdit Is Running, Nothing Was Changed!",
                 "the board " + absolute_path(board_dir) + " is in use by a door or MVEdit after " +
                     std::to_string(usage_wait_ms) + " ms; nothing was changed");
  else
    show_failure("Can't Lock The Board Directory!", e);
  event_show("");
  return false;
}

}  // namespace

bool run_event(std::string_view board_dir, int usage_wait_ms) {
  std::optional<BoardConfig> config = read_configuration(board_dir);
  if (!config) return false;
  UsageLock usage;
  if (!lock_board(usage, board_dir, usage_wait_ms)) return false;
  remove_leftover_files(board_dir);
  // A change of both data files that a killed run (or a killed door) left
  // half made is finished before anything reads them.
  if (Result<> finished = finish_interrupted_change(board_dir); !finished) {
    show_data_error(finished.error());
    return false;
  }
  // A failed pass may have left its work half done, as a killed run would:
  // the next run finishes it, and no later pass may build on it meanwhile
  // (a compaction after a failed stored-file pass would drop the last
  // records naming stored files that are still there).
  EventTally tally;
  std::optional<ExpiryNotices> notices = expiry_notices(*config);
  if (!expire_files(board_dir, config->max_days, tally, notices ? &*notices : nullptr))
    return false;
  if (!delete_finished_stored_files(board_dir, config->storage_dir, tally)) return false;
  if (!compact_data_files(board_dir, tally)) return false;
  event_show(summary_line(tally));
  return !tally.failed;
}

bool run_reporting_escapes(const std::function<bool()>& run) {
  // Told while the exception still lives (its text is its own), and with
  // nothing that allocates: a failed allocation is the likely cause.
  auto report = [](const char* what) {
    event_show("Error! - MVEvent Stopped Unexpectedly!");
    std::fprintf(stderr, "MVEvent: stopped by an exception: %s\n", what);
  };
  try {
    return run();
  } catch (const std::exception& e) {
    report(e.what());
  } catch (...) {
    report("(not a std::exception)");
  }
  return false;
}

}  // namespace mv
