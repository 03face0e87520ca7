// The Download command: every waiting record addressed to the caller (letter
// case ignored) is offered; a file taken is finished with informed 1 and the
// counters of the caller and the sender move.
//
// The walk holds no lock while the caller answers or the file travels; the
// record is read afresh under the lock before it is finished, and one that
// another line finished meanwhile is left as it is. The copy is staged in a
// private directory of its own inside the work directory, removed on every
// way out, a guard ending the visit at the protocol menu included. Only
// stored names of the store's own form are ever opened.
#include "door/exchange/download.h"

#include <cerrno>

#include "data/data_files.h"
#include "door/dialogues/prompts.h"
#include "door/exchange/board_notice.h"
#include "door/exchange/file_access.h"
#include "door/exchange/finish.h"
#include "door/exchange/store.h"
#include "door/exchange/transfer.h"
#include "door/output/output.h"
#include "door/session/end.h"
#include "door/session/guards.h"
#include "door/session/visit_end.h"
#include "platform/board_log.h"
#include "platform/charset.h"
#include "platform/path.h"
#include "records/stored_name.h"
#include "records/values.h"

namespace mv {

namespace {

// How one file the caller took went.
enum class Delivery {
  delivered,
  failed,   // the record stays waiting, to be offered again next time
  stopped,  // the sysop would not overwrite: the command ends, nothing more offered
};

// Y or N in either case, upper case returned; other keys are ignored.
int wait_yes_no(Session& session) {
  while (true) {
    int key = get_key(session);
    if (key <= 0) continue;
    int upper = key & 223;
    if (upper == 'Y' || upper == 'N') return upper;
  }
}

bool waiting_for(const FileRecord& record, const Session& session) {
  return waiting_for(record, session.user_record.user_name, NameMatch::any_case);
}

// The file's line and the question; true when the caller takes it.
bool offer(Session& session, const FileRecord& record) {
  set_colour(session, 11, 0);
  print_text(session, without_controls(record.file_name), false);
  print_text(session, picture(record.file_size, 9), false);
  set_colour(session, 14, 0);
  print_text(session, "   Download This File [y/n]: ", false);
  set_colour(session, 11, 0);
  int answer = wait_yes_no(session);
  print_text(session, std::string(1, static_cast<char>(answer)), true);
  return answer == 'Y';
}

// Local mode: the stored file copied into a directory the sysop types.
Delivery deliver_local(Session& session, const std::string& source, const std::string& name) {
  set_colour(session, 13, 0);
  print_text(session, "\xFE Local Mode Detected!", true);
  set_colour(session, 11, 0);
  print_text(session, "Enter Destination Path: ", false);
  std::string directory = trim_right(input_line(session, 52));
  std::string destination = join_path(directory, name);
  if (!name.empty() && file_exists(destination)) {
    print_text(session, destination, false);
    print_text(session, " already exists!  Overwrite? [y/n]: ", false);
    if (wait_yes_no(session) == 'N') return Delivery::stopped;
    // The stored file itself (its directory typed as the destination) is
    // never deleted: the other recipients still need it.
    // A delete that fails leaves the old file, which the copy then replaces.
    if (!same_file(destination, source)) (void)file_delete(destination);
  }
  print_text(session, "Copying. . .", true);
  bool copied = !name.empty() && copy_file(source, destination) && file_exists(destination);
  return copied ? Delivery::delivered : Delivery::failed;
}

// Remote mode: a copy under the file's own name, which the protocol sends,
// staged for the driver.
Delivery deliver_remote(Session& session, const std::string& source, const std::string& name) {
  if (name.empty()) return Delivery::failed;
  StagingDir stage(session.work_dir, cleanup_teller(session));
  if (!stage.made()) {
    tell_dir_fault(session, "   Error! - Can't Make A Directory In " + session.work_dir + "!",
                   stage.check().fault());
    return Delivery::failed;
  }
  errno = 0;
  if (!stage.copy_in(source, name)) {
    const int error = errno;
    // A stored file that is gone is not sent as an empty one.
    tell_sysop(session, "   Error! - Can't Copy " + source + "!",
               failure_text("copy", host_path(source), error));
    return Delivery::failed;
  }
  return run_transfer(session, stage, name, false) == TransferOutcome::transferred
             ? Delivery::delivered
             : Delivery::failed;
}

Delivery deliver(Session& session, const FileRecord& record) {
  std::string source = join_path(session.storage_dir, trim_right(record.stored_as));
  // The record's name is used as a plain name only, so it stays in its directory.
  std::string name = plain_file_name(record.file_name);
  return session.local_mode ? deliver_local(session, source, name)
                            : deliver_remote(session, source, name);
}

// The file reached the caller: told, logged, and record n finished with the
// counters, unless another line finished it meanwhile (it is left as it is);
// the sender learns of it from the board at once.
void finish_download(Session& session, int32_t n, FileRecord& record) {
  set_colour(session, 14, 0);
  print_text(session, "File Successfully Transferred!", true);
  append_caller_log(session, "   Downloaded ", false);
  append_caller_log(session, trim_right(record.file_name), true);
  if (finish_file_record(
          session, n, Informed::downloaded,
          [&](const FileRecord& fresh) { return waiting_for(fresh, session); }, record))
    tell_board(session, {{NoticeEvent::downloaded, record_name(record.from_name),
                          record_name(record.to_name), record_name(record.file_name)}});
}

}  // namespace

void download_files(Session& session) {
  // Before anything is asked: where the files come from and go through.
  if (!session.local_mode && !transfers_possible(session)) return;
  if (!store_possible(session, false)) return;
  RecordFile files = open_data_file(session, files_file_name, file_record_size);
  const int32_t count = record_count_locked(files, files_file_name);
  bool found = false;

  for (int32_t n = 1; n <= count; ++n) {
    FileRecord record = read_file_record_locked(files, n);
    if (!waiting_for(record, session)) continue;
    // Any other stored name would lead out of the store (a path, ".."): the
    // record is damaged, and its name is never followed.
    if (!is_stored_name(record.stored_as)) {
      tell_sysop(session, "   Error! - Record " + std::to_string(n) + " Of " +
                              std::string(files_file_name) + " Has A Damaged Stored Name!");
      continue;
    }
    found = true;
    if (!offer(session, record)) continue;
    const Delivery delivery = deliver(session, record);
    if (delivery == Delivery::stopped) break;
    if (delivery == Delivery::failed) {
      set_colour(session, 12, 0);
      print_text(session, "", true);
      print_text(session, "Error Transfering File!", true);
      continue;
    }
    finish_download(session, n, record);
  }

  if (!found) {
    set_colour(session, 12, 0);
    print_text(session, "There are no files waiting for you to download!", true);
  }
}

}  // namespace mv
