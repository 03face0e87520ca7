// MVEvent's run: the passes in their order; see event.h.
#include "event/event.h"

#include <optional>

#include "data/journal.h"
#include "event/common.h"
#include "event/compaction.h"
#include "event/configuration.h"
#include "event/expiry.h"
#include "event/stored_files.h"
#include "platform/files.h"

namespace mv {

bool run_event(int usage_wait_ms) {
  std::optional<EventConfiguration> config = read_configuration();
  if (!config) return false;
  UsageLock usage;
  if (!usage_lock(usage, ".", LockMode::exclusive, usage_wait_ms)) {
    event_show("Error! - Morvanto Or MVEdit Is Running, Nothing Was Changed!");
    event_show("");
    return false;
  }
  remove_leftover_files();
  // A change of both data files that a killed run (or a killed door) left
  // half made is finished before anything reads them.
  if (Result<> finished = finish_interrupted_change(""); !finished) {
    show_data_error(finished.error());
    return false;
  }
  // A failed pass may have left its work half done, as a killed run would:
  // the next run finishes it, and no later pass may build on it meanwhile
  // (a compaction after a failed stored-file pass would drop the last
  // records naming stored files that are still there).
  if (!expire_files(config->maximum_days)) return false;
  if (!delete_finished_stored_files(config->storage_dir)) return false;
  return compact_data_files();
}

}  // namespace mv
