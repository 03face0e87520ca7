// The logon notifications: the caller learns, as a sender, what became of his
// files since he was last told (downloaded, erased, or deleted unclaimed),
// and every record he sent is marked as told (informed -1), so that each
// outcome is reported once.
//
// No lock is held while the caller reads or answers the MORE question. Each
// mark is written under the exclusive lock after reading the record afresh,
// and only when its informed is still the value shown: a recipient's door
// that finished the file meanwhile has written its own value, and that
// outcome must reach the sender next time rather than be lost.
#include "door/exchange/notify.h"

#include "door/dialogues/prompts.h"
#include "door/exchange/file_access.h"
#include "door/output/output.h"
#include "door/session/visit_end.h"
#include "platform/charset.h"
#include "records/values.h"

namespace mv {

namespace {

void report(Session& session, const FileRecord& r) {
  switch (const Informed informed = file_state(r).informed) {
    case Informed::downloaded:
    case Informed::erased:
      set_colour(session, 10, 0);
      print_text(session, without_controls(trim_right(r.to_name)), false);
      set_colour(session, 13, 0);
      print_text(session, informed == Informed::downloaded ? " downloaded " : " erased ", false);
      set_colour(session, 14, 0);
      print_text(session, without_controls(r.file_name), true);
      break;
    case Informed::expired:
      set_colour(session, 10, 0);
      print_text(session, without_controls(trim_right(r.file_name)), false);
      set_colour(session, 13, 0);
      print_text(session, " was not downloaded within", false);
      set_colour(session, 12, 0);
      print_text(session, number_with_blank(session.max_days), false);
      set_colour(session, 13, 0);
      print_text(session, " days, and has therefore been deleted!", true);
      break;
    default:
      break;  // counts as reported, shows nothing
  }
}

// Record n told to its sender, unless another line changed informed since
// it was read as `seen`.
void mark_told(RecordFile& file, int32_t n, Informed seen) {
  DataLock lock(file, LockMode::exclusive, files_file_name);
  FileBytes bytes;
  if (Result<> read = record_read(file, n, bytes.data()); !read)
    fail_visit(renamed(read.error(), files_file_name));
  const FileState state = file_record_state(bytes.data());
  if (state.informed != seen) return;
  set_file_record_state(bytes.data(), state.told());
  if (Result<> written = record_write(file, n, bytes.data()); !written)
    fail_visit(renamed(written.error(), files_file_name));
}

}  // namespace

void notify_uploader(Session& session) {
  RecordFile file = open_data_file(session, files_file_name, file_record_size);
  const std::string& me = session.user_record.user_name;
  int reported = 0;
  bool non_stop = false;
  walk_file_records(file, [&](int32_t n, const uint8_t* bytes) {
    if (file_record_from_name(bytes) != me) return true;
    const FileState state = file_record_state(bytes);
    if (state.to_tell()) {
      if (++reported == 1) {
        print_text(session, "", true);
        print_text(session, "", true);
      }
      report(session, decode_file_record(bytes));
      if (reported > 20 && !non_stop) {
        int answer = more_prompt(session);
        // Stopped here: this record and all later ones keep their values
        // and are reported at the next logon.
        if (answer == 'S') return false;
        if (answer == 'N')
          non_stop = true;
        else
          reported = 0;
      }
    }
    // Also a record still waiting: its later outcome overwrites the mark.
    if (state.informed != Informed::told) mark_told(file, n, state.informed);
    return true;
  });

  if (reported > 0) {
    print_text(session, "", true);
    press_enter(session);
  }
}

}  // namespace mv
