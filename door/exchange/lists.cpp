// The two views of "MVFiles.Dat" in a box of CP437 line characters: what the
// caller sent that still waits for its recipients (sent view), and what waits
// for him (waiting view). Only records still waiting appear. The sent view
// ignores letter case in the sender's name; the waiting view compares the
// recipient's name exactly.
//
// The waiting view's entry lines are 82 and 80 characters and follow the
// border directly: on an 80-column screen they fill whole rows.
#include "door/exchange/lists.h"

#include "door/dialogues/prompts.h"
#include "door/exchange/file_access.h"
#include "door/output/output.h"
#include "door/session/visit_end.h"
#include "platform/charset.h"
#include "records/values.h"

namespace mv {

namespace {

const std::string top_border = "\xDA" + std::string(76, '\xC4') + "\xBF";
const std::string bottom_border = "\xC0" + std::string(76, '\xC4') + "\xD9";
const std::string separator(78, '\xC4');

void show_heading(Session& session, ListView view) {
  const bool sent = view == ListView::sent;
  print_text(session, "", true);
  set_colour(session, 14, 0);
  print_text(session,
             sent ? " You have sent the following file(s):"
                  : " The following file(s) are waiting for you to download. . .",
             true);
  set_colour(session, 11, 0);
  print_text(session, top_border, true);
  set_colour(session, 11, 0);
  print_text(session, "\xB3 ", false);
  set_colour(session, 15, 0);
  print_text(session,
             std::string(sent ? "Sent To  " : "Sent From") + std::string(32, ' ') + "File" +
                 std::string(29, ' '),
             false);
  set_colour(session, 11, 0);
  print_text(session, " \xB3", true);
  set_colour(session, 11, 0);
  print_text(session, "\xB3 ", false);
  set_colour(session, 15, 0);
  print_text(session, "Date Sent    File Name    File Size      Description                       ",
             false);
  set_colour(session, 11, 0);
  print_text(session, "\xB3", true);
  set_colour(session, 11, 0);
  print_text(session, bottom_border, false);
  set_colour(session, 10, 0);
}

// A record's fields reach the caller without their control bytes
// (records/values.h).
void show_entry(Session& session, ListView view, const FileRecord& record) {
  FileRecord r = record;
  for (std::string* field : {&r.to_name, &r.from_name, &r.file_name, &r.date_uploaded,
                             &r.description_line1, &r.description_line2})
    *field = without_controls(*field);
  if (view == ListView::sent) {
    print_text(session, "", true);
    print_text(session, "  " + r.to_name + std::string(7, ' ') + r.description_line1, true);
    print_text(session,
               "  " + r.date_uploaded + "   " + r.file_name + picture(r.file_size, 10) + "  " +
                   r.description_line2,
               true);
  } else {
    print_text(session, "    " + r.from_name + std::string(8, ' ') + r.description_line1, true);
    print_text(session,
               "  " + r.date_uploaded + " " + r.file_name + picture(r.file_size, 12) + "   " +
                   r.description_line2,
               true);
  }
}

}  // namespace

void list_files(Session& session, ListView view) {
  show_heading(session, view);

  RecordFile file = open_data_file(session, files_file_name, file_record_size);
  const std::string me = session.user_record.user_name;
  int shown = 0;           // entries since the last MORE question
  bool any_shown = false;  // also the mark that the next entry needs a separator
  bool non_stop = false;
  bool stopped = false;
  walk_file_records(file, [&](int32_t, const uint8_t* bytes) {
    FileRecord r = decode_file_record(bytes);
    bool taken = view == ListView::sent ? waiting_from(r, me, NameMatch::any_case)
                                        : waiting_for(r, me, NameMatch::exact);
    if (taken) {
      ++shown;
      if (any_shown) {
        set_colour(session, 15, 0);
        print_text(session, separator, false);
        set_colour(session, 10, 0);
      }
      any_shown = true;
      show_entry(session, view, r);
    }
    if (shown >= 6 && !non_stop) {
      int answer = more_prompt(session);
      if (answer == 'S') {
        stopped = true;
        return false;
      }
      if (answer == 'N')
        non_stop = true;
      else
        shown = 0;
    }
    return true;
  });

  if (!any_shown && !stopped) {
    set_colour(session, 12, 0);
    print_text(session,
               view == ListView::sent
                   ? "          You have not sent any files that have not yet been downloaded!"
                   : "                There are no files waiting for you to download!",
               true);
  }
  set_colour(session, 11, 0);
  print_text(session, top_border, true);
  print_text(session, bottom_border, true);
  print_text(session, "", true);
  if (!session.logon_mode) press_enter(session);
}

}  // namespace mv
