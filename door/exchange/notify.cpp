// The logon notifications: the caller learns, once, what became of each file
// he sent, and every record of his is marked as told (informed -1).
//
// A record is marked only when it still holds the state that was reported
// (or seen waiting): a recipient on another line who finishes it meanwhile
// has his outcome kept for the next logon instead of overwritten.
#include "door/exchange/notify.h"

#include "door/exchange/store.h"
#include "door/terminal/output.h"
#include "door/terminal/prompts.h"
#include "records/values.h"

namespace mv {

void notify_uploader(Session& session) {
  RecordFile files;
  record_open(files, files_file_name, file_record_size);
  const int32_t count = record_count(files);
  const std::string caller = session.user_record.user_name;
  int reported = 0;
  bool non_stop = false;
  for (int32_t n = 1; n <= count; ++n) {
    std::optional<FileRecord> read = read_file_record_locked(files, n);
    if (!read || read->from_name != caller) continue;
    const FileRecord seen = *read;
    if (seen.informed != -1 && seen.downloaded != 0) {
      if (++reported == 1) {
        print_text(session, "", true);
        print_text(session, "", true);
      }
      switch (seen.informed) {
        case 1:
        case 2:
          set_colour(session, 10, 0);
          print_text(session, trim_right(seen.to_name), false);
          set_colour(session, 13, 0);
          print_text(session, seen.informed == 1 ? " downloaded " : " erased ", false);
          set_colour(session, 14, 0);
          print_text(session, seen.file_name, true);
          break;
        case 3:
          set_colour(session, 10, 0);
          print_text(session, trim_right(seen.file_name), false);
          set_colour(session, 13, 0);
          print_text(session, " was not downloaded within", false);
          set_colour(session, 12, 0);
          print_text(session, number_with_blank(session.max_days), false);
          set_colour(session, 13, 0);
          print_text(session, " days, and has therefore been deleted!", true);
          break;
        default:
          break;
      }
      if (reported > 20 && !non_stop) {
        int answer = more_prompt(session);
        if (answer == 'S') break;
        if (answer == 'N') non_stop = true;
        reported = 0;
      }
    }
    update_file_record(
        files, n,
        [&](const FileRecord& fresh) {
          return fresh.from_name == caller && fresh.informed == seen.informed &&
                 fresh.downloaded == seen.downloaded;
        },
        [](FileRecord& fresh) { fresh.informed = -1; });
  }
  record_close(files);
  if (reported > 0) {
    print_text(session, "", true);
    press_enter(session);
  }
}

}  // namespace mv
