// The Erase command: the caller refuses files waiting for him, one question
// per file, No by default. An erased record is finished with informed 2 so
// that its sender is told at his next logon (and at once where the board
// takes notices); the stored file stays for the maintenance event to delete.
//
// The answer may take minutes, so no lock is held while the question waits:
// the record is read afresh under the exclusive lock once the caller has said
// Yes, and changed only when it is still waiting (the same caller on another
// line may have taken it meanwhile).
#include "door/exchange/erase.h"

#include "door/exchange/board_notice.h"
#include "door/exchange/file_access.h"
#include "door/exchange/finish.h"
#include "door/output/output.h"
#include "door/session/end.h"
#include "door/session/guards.h"
#include "door/session/visit_end.h"
#include "platform/charset.h"
#include "records/values.h"

namespace mv {

namespace {

// Any key but the space bar ends the wait; true for Y or y.
bool ask_delete(Session& session) {
  for (;;) {
    int key = get_key(session);
    if (key == 0 || key == ' ') continue;
    return key == 'Y' || key == 'y';
  }
}

}  // namespace

void erase_files(Session& session) {
  set_colour(session, 15, 0);
  print_text(session, "", true);
  print_text(session, "<<<<<<<<<<<<<<< Erase Files >>>>>>>>>>>>>>>", true);

  RecordFile file = open_data_file(session, files_file_name, file_record_size);
  bool found = false;
  const std::string& me = session.user_record.user_name;
  walk_file_records(file, [&](int32_t n, const uint8_t* bytes) {
    FileRecord record = decode_file_record(bytes);
    // Exact letter case here, unlike the Download command.
    if (!waiting_for(record, me, NameMatch::exact)) return true;
    // Its block may have been read before an earlier question: ask about
    // the record as it stands now.
    record = read_file_record_locked(file, n);
    if (!file_state(record).waiting()) return true;
    found = true;
    set_colour(session, 10, 0);
    print_text(session, without_controls(trim_right(record.from_name)), false);
    set_colour(session, 11, 0);
    print_text(session, " sent you ", false);
    set_colour(session, 14, 0);
    print_text(session, without_controls(record.file_name), false);
    set_colour(session, 11, 0);
    print_text(session, "  Delete? [y/N]: ", false);
    bool yes = ask_delete(session);
    set_colour(session, 13, 0);
    if (!yes) {
      print_text(session, "No", true);
      return true;
    }
    print_text(session, "Yes", true);
    // Changed only when it is still waiting: the same caller on another line
    // may have taken it meanwhile.
    if (finish_file_record(
            session, n, Informed::erased,
            [](const FileRecord& fresh) { return file_state(fresh).waiting(); }, record)) {
      append_caller_log(session, "Erased File -", false);
      append_caller_log(session, trim_right(record.file_name), true);
      tell_board(session, {{NoticeEvent::erased, record_name(record.from_name),
                            record_name(record.to_name), record_name(record.file_name)}});
    }
    return true;
  });

  if (!found) {
    set_colour(session, 12, 0);
    print_text(session, "There are no files waiting for you to download!", true);
  }
}

}  // namespace mv
