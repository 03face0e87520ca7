// The Upload command: one file, a two-line description, up to ten recipients;
// the file is stored once and one record per recipient is appended.
//
// Nothing reaches the data files before the stored file is complete and
// accepted. The stored name is claimed by creating its file exclusively; its
// owner removes it again on every way out (a guard ending the visit at the
// protocol menu included) until the records and the counters are in. A
// received file arrives in a private directory inside the work directory
// and moves into the store where it can, else it is copied.
#include "door/exchange/send.h"

#include <cerrno>
#include <climits>
#include <optional>
#include <vector>

#include "data/data_files.h"
#include "door/dialogues/prompts.h"
#include "door/exchange/board_notice.h"
#include "door/exchange/recipient.h"
#include "door/exchange/store.h"
#include "door/exchange/transfer.h"
#include "door/output/output.h"
#include "door/session/caller_record.h"
#include "door/session/end.h"
#include "door/session/visit_end.h"
#include "platform/board_log.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

namespace {

// The recipient list has room for ten names, whatever the configuration says.
constexpr int16_t max_recipients = 10;

// What the caller gave for one upload before anything is stored.
struct Upload {
  std::string typed;                    // local mode: the path as typed
  std::string file_name;                // upper case; the name the records carry
  std::string line1, line2;             // the description as typed
  std::vector<std::string> recipients;  // each a 30-character field
};

void say(Session& session, int colour, std::string_view text, bool newline) {
  set_colour(session, colour, 0);
  print_text(session, text, newline);
}

void tell_no_room(Session& session) {
  say(session, 11, "  You currently have", false);
  say(session, 12, number_with_blank(session.user_record.active_files), false);
  say(session, 11, " files uploaded that have not been downloaded.", true);
  print_text(session, "You can not upload any more files until files you have already", true);
  print_text(session, "uploaded have been downloaded.", true);
  print_text(session, "", true);
  press_enter(session);
}

// A local path that names an existing file, or a plain name for the protocol
// receive; false (the caller told why) when there is none.
bool choose_file(Session& session, Upload& upload) {
  if (session.local_mode) {
    say(session, 13, "\xFE Local Mode Detected!", true);
    say(session, 11, "Enter Path And File Name: ", false);
    set_colour(session, 14, 0);
    upload.typed = trim(input_line(session, 52));
    print_text(session, "", true);
    if (!file_exists(upload.typed)) {
      say(session, 28, "That file does not exist!", true);
      return false;
    }
    upload.file_name = to_upper(trim(upload.typed));
    return true;
  }
  say(session, 11, "Enter Name Of File: ", false);
  set_colour(session, 14, 0);
  upload.file_name = to_upper(plain_file_name(input_line(session, 12)));
  if (upload.file_name.empty()) {
    say(session, 12, "No File Name Given!  Aborting. . .", true);
    return false;
  }
  return true;
}

// The two description lines, either of them possibly empty.
void describe(Session& session, Upload& upload) {
  say(session, 11, "Enter file description: [2 Line Maximum]", true);
  say(session, 15, "        |--------------------------------------|", true);
  say(session, 11, "Line 1: ", false);
  set_colour(session, 13, 0);
  upload.line1 = input_line(session, 40);
  say(session, 11, "Line 2: ", false);
  set_colour(session, 13, 0);
  upload.line2 = input_line(session, 40);
}

// A name typed at a prompt: in the form the door knows its callers by (a
// drop file's name is taken the same way at start-up, so a name typed with
// a u umlaut finds the caller it names), blanks at both ends dropped, in
// proper case.
std::string typed_name(Session& session) {
  set_colour(session, 14, 0);
  std::string name = trim(name_without_controls(input_line(session, 30)));
  proper_case(name);
  return name;
}

// The single-recipient form: one name, not checked against the list; none
// when the caller typed none, for no record is ever written to a blank one.
std::vector<std::string> ask_one_recipient(Session& session) {
  print_text(session, "", true);
  say(session, 7,
      "  Your SysOp has configured a maximum file size of " + picture_trimmed(session.max_bytes) +
          " bytes.  If the file you upload is larger than this, it will be deleted!",
      true);
  print_text(session, "", true);
  say(session, 11, "Send This File To: ", false);
  std::string name = typed_name(session);
  if (name.empty()) return {};
  return {pad_to(name, 30)};
}

// The list form, each name checked; empty when the caller gave none.
std::vector<std::string> ask_recipients(Session& session, int16_t allowance) {
  std::vector<std::string> names;
  print_text(session, "", true);
  say(session, 7,
      "  You may send this file to as many as" + number_with_blank(allowance) +
          " users.  Enter their names below.",
      true);
  if (!session.is_sysop) {
    print_text(session, "Hit <ENTER> on a blank line when done.  Your SysOp has configured a",
               true);
    print_text(session,
               "maximum file size of " + picture_trimmed(session.max_bytes) +
                   " bytes.  If the file you upload is larger than",
               true);
    print_text(session, "this, it will be deleted!", true);
  }
  print_text(session, "", true);
  int i = 1;
  while (i <= allowance) {
    say(session, 11, "[", false);
    say(session, 10, number_with_blank(i), false);
    say(session, 11, " ] User Name: ", false);
    std::string name = typed_name(session);
    if (name.empty()) break;
    switch (check_recipient(session, name)) {
      case Recipient::own_name:
        say(session, 12, "You may not send a file to yourself!", true);
        break;
      case Recipient::unknown:
        say(session, 12, name, false);
        print_text(session, " does not call this BBS!", true);
        break;
      case Recipient::unchecked:
      case Recipient::known:
        names.push_back(pad_to(name, 30));
        ++i;
        break;
    }
  }
  return names;
}

// The file into the store at the claimed name (put is store_file for the
// source). When someone else's file has taken the name meanwhile, that file
// is left alone and one new name claimed.
template <typename Put>
bool put_in_store(Session& session, std::string_view source, StoredName& stored, Put put) {
  errno = 0;  // a failure that sets none is told without a reason
  StoreResult result = put(stored);
  if (result == StoreResult::claim_lost) {
    stored = next_stored_name(session.storage_dir);
    stored.tell_cleanup(cleanup_teller(session));
    result = stored.empty() ? StoreResult::failed : put(stored);
  }
  if (result != StoreResult::stored) {
    const int error = errno;
    tell_sysop(session, "   Error! - Can't Store " + std::string(source) + "!",
               failure_text("store", host_path(source), error));
  }
  return result == StoreResult::stored;
}

// What came of taking the file: the size of the stored file, 0 when none is
// complete (the caller has been told then); or too big, which the driver
// found while the file arrived, and kept nothing.
struct Received {
  int64_t size = 0;
  bool too_big = false;
};

// The file into the store: copied from the typed path, or received through
// the protocol driver into a staging directory and moved in.
Received receive_into_store(Session& session, Upload& upload, StoredName& stored) {
  bool stored_ok;
  if (session.local_mode) {
    print_text(session, "Copying File. . .", false);
    stored_ok = put_in_store(session, upload.typed, stored, [&](StoredName& claim) {
      return store_file(upload.typed, claim, false);
    });
    print_text(session, "Done!", true);
    upload.file_name = plain_file_name(upload.file_name);
  } else {
    StagingDir stage(session.work_dir, cleanup_teller(session));
    if (!stage.made()) {
      tell_dir_fault(session, "   Error! - Can't Make A Directory In " + session.work_dir + "!",
                     stage.check().fault());
      say(session, 12, "File Not Received!", true);
      return {};
    }
    const TransferOutcome outcome = run_transfer(session, stage, upload.file_name, true);
    if (outcome == TransferOutcome::too_big) return {.too_big = true};
    if (outcome != TransferOutcome::transferred) {
      say(session, 12, "File Not Received!", true);
      return {};
    }
    say(session, 14, "\b \bFile Successfully Transferred!", true);
    stored_ok = put_in_store(session, upload.file_name, stored, [&](StoredName& claim) {
      return store_file(stage, upload.file_name, claim);
    });
  }
  // A copy that failed part-way must not be kept as the file that was sent.
  int64_t size = stored_ok ? file_length(stored.path()) : 0;
  if (size <= 0) {
    say(session, 12, "File Not Received!", true);
    return {};
  }
  return {.size = size};
}

// One file record per recipient and the uploader's counters, all or none.
// The count is taken under the exclusive lock, so appends from other lines
// never land on the same record numbers; the lock is held until the counters
// are raised, so records taken back out after a failure were never read.
void store_records(Session& session, FileRecord record, const std::vector<std::string>& recipients,
                   int64_t size) {
  RecordFile files = open_data_file(session, files_file_name, file_record_size);
  DataLock lock(files, LockMode::exclusive, files_file_name);
  const int32_t base = record_count(files);
  try {
    for (size_t k = 0; k < recipients.size(); ++k) {
      record.to_name = recipients[k];
      Result<> written = write_file_record(files, base + static_cast<int32_t>(k) + 1, record);
      if (!written) fail_visit(renamed(written.error(), files_file_name));
    }
    const int16_t count = static_cast<int16_t>(recipients.size());
    update_user_record(session, [&](UserRecord& user) {
      user.active_files = static_cast<int16_t>(user.active_files + count);
      user.active_bytes = to_int32(int64_t{user.active_bytes} + size * count);
      user.files_uploaded = static_cast<int16_t>(user.files_uploaded + 1);
      user.bytes_uploaded = to_int32(int64_t{user.bytes_uploaded} + size);
    });
  } catch (const VisitEnd&) {
    // The records this upload appended are taken back out.
    if (record_count(files) > base)
      if (Result<> restored = record_truncate(files, base); !restored)
        fail_visit_with("   Error! - Can't Restore " + std::string(files_file_name) + "!",
                        restored.error());
    throw;
  }
}

// Each recipient told by the board that a file waits for him: once, however
// often his name was given.
void tell_recipients(Session& session, const FileRecord& record,
                     const std::vector<std::string>& recipients) {
  std::vector<Notice> notices;
  for (const std::string& to : recipients) {
    bool told = false;
    for (const Notice& n : notices) told = told || same_name_any_case(n.recipient, to);
    if (!told)
      notices.push_back({NoticeEvent::sent, record_name(record.from_name), record_name(to),
                         record_name(record.file_name)});
  }
  tell_board(session, notices);
}

// The records of an accepted upload, then its log lines and the board's
// notices; the stored file stays once the records are in.
void record_upload(Session& session, const Upload& upload, StoredName& stored, int64_t size) {
  FileRecord record;
  record.from_name = pad_to(session.user_record.user_name, 30);
  record.file_name = pad_to(upload.file_name, 12);
  record.stored_as = pad_to(stored.name(), 12);
  record.file_size = static_cast<int32_t>(size);
  record.date_uploaded = pad_to(clock_date(), 10);
  record.description_line1 = pad_to(proper_cased(upload.line1), 40);
  record.description_line2 = pad_to(proper_cased(upload.line2), 40);
  set_file_state(record, FileState::fresh());

  try {
    store_records(session, record, upload.recipients, size);
  } catch (const VisitEnd&) {
    say(session, 12, "File Not Received!", true);
    throw;
  }
  stored.keep();
  for (const std::string& name : upload.recipients) {
    append_caller_log(session, "   Send To - ", false);
    append_caller_log(session, name, true);
  }
  tell_recipients(session, record, upload.recipients);
}

}  // namespace

int16_t upload_allowance(Session& session) {
  reload_user_record(session);
  if (session.is_sysop) return 10;
  int32_t room = static_cast<int32_t>(session.max_active_files) - session.user_record.active_files;
  int32_t allowance = session.max_users < room ? session.max_users : room;
  return static_cast<int16_t>(allowance < INT16_MIN ? INT16_MIN : allowance);
}

void send_file(Session& session) {
  print_text(session, "", true);
  say(session, 15, ">>>>>>>>>>>>>>>> Upload File <<<<<<<<<<<<<<<<", true);
  print_text(session, "", true);
  // Before anything is asked: where the file would go.
  if (!session.local_mode && !transfers_possible(session)) return;
  if (!store_possible(session, true)) return;

  int16_t allowance = upload_allowance(session);
  if (allowance < 1) {
    tell_no_room(session);
    return;
  }
  if (allowance > max_recipients) allowance = max_recipients;

  Upload upload;
  if (!choose_file(session, upload)) return;
  describe(session, upload);
  // Which form asks depends on the configuration, not on the allowance.
  upload.recipients =
      session.max_users == 1 ? ask_one_recipient(session) : ask_recipients(session, allowance);
  if (upload.recipients.empty()) return;

  StoredName stored = next_stored_name(session.storage_dir);
  stored.tell_cleanup(cleanup_teller(session));
  if (stored.empty()) {
    say(session, 12, "Unable To Store The File!  Aborting. . .", true);
    return;
  }
  const Received got = receive_into_store(session, upload, stored);
  const int64_t size = got.size;
  if (size <= 0 && !got.too_big) return;

  append_caller_log(session, "   Uploaded ", false);
  append_caller_log(session, upload.file_name, true);
  // The driver's limit, checked again on what arrived: a file too large for
  // the record's 32-bit size is refused even for a sysop.
  if (got.too_big || size > upload_limit(session)) {
    say(session, 12, "That File Exceeded The Maximum Size Of File Uploads", true);
    print_text(session, "As Defined By Your SysOp!.  Deleteing File!", true);
    append_caller_log(session, "   File was too big!  Deleteing!", true);
    return;
  }
  record_upload(session, upload, stored, size);
}

}  // namespace mv
