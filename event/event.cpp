// MVEvent's run: the passes in their order; see event.h.
#include "event/event.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "data/journal.h"
#include "event/common.h"
#include "event/compaction.h"
#include "event/configuration.h"
#include "event/expiry.h"
#include "event/stored_files.h"
#include "platform/files.h"

namespace mv {

bool run_event(std::string_view board_dir, int usage_wait_ms) {
  std::optional<BoardConfig> config = read_configuration(board_dir);
  if (!config) return false;
  UsageLock usage;
  if (!usage_lock(usage, board_dir, LockMode::exclusive, usage_wait_ms)) {
    event_show("Error! - Morvanto Or MVEdit Is Running, Nothing Was Changed!");
    event_show("");
    return false;
  }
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
  std::optional<ExpiryNotices> notices = expiry_notices(*config);
  if (!expire_files(board_dir, config->max_days, notices ? &*notices : nullptr)) return false;
  if (!delete_finished_stored_files(board_dir, config->storage_dir)) return false;
  return compact_data_files(board_dir);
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
