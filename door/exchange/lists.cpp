// The sent and waiting views of "MVFiles.Dat", boxed in CP437 line characters.
// Text fields are shown at their full stored width.
#include "door/exchange/lists.h"

#include "door/exchange/store.h"
#include "door/terminal/output.h"
#include "door/terminal/prompts.h"
#include "records/values.h"

namespace mv {

namespace {

const std::string top_border = "\xDA" + std::string(76, '\xC4') + "\xBF";
const std::string bottom_border = "\xC0" + std::string(76, '\xC4') + "\xD9";
const std::string separator(78, '\xC4');

}  // namespace

void list_files(Session& session, ListView view) {
  const bool sent = view == ListView::sent;
  print_text(session, "", true);
  set_colour(session, 14, 0);
  print_text(session,
             sent ? " You have sent the following file(s):"
                  : " The following file(s) are waiting for you to download. . .",
             true);
  set_colour(session, 11, 0);
  print_text(session, top_border, true);
  print_text(session, "\xB3 ", false);
  set_colour(session, 15, 0);
  print_text(session, std::string(sent ? "Sent To  " : "Sent From") + std::string(32, ' ') + "File" +
                          std::string(29, ' '),
             false);
  set_colour(session, 11, 0);
  print_text(session, " \xB3", true);
  print_text(session, "\xB3 ", false);
  set_colour(session, 15, 0);
  print_text(session, "Date Sent    File Name    File Size      Description                       ",
             false);
  set_colour(session, 11, 0);
  print_text(session, "\xB3", true);
  print_text(session, bottom_border, false);
  set_colour(session, 10, 0);

  RecordFile files;
  record_open(files, files_file_name, file_record_size);
  const int32_t count = record_count(files);
  const std::string caller = session.user_record.user_name;
  int shown = 0;
  int total = 0;
  bool non_stop = false;
  for (int32_t n = 1; n <= count; ++n) {
    std::optional<FileRecord> read = read_file_record_locked(files, n);
    if (read && read->downloaded != -1 &&
        (sent ? same_name_any_case(read->from_name, caller) : read->to_name == caller)) {
      const FileRecord& r = *read;
      if (total > 0) {
        set_colour(session, 15, 0);
        print_text(session, separator, false);
        set_colour(session, 10, 0);
      }
      ++shown;
      ++total;
      if (sent) {
        print_text(session, "", true);
        print_text(session, "  " + r.to_name + std::string(7, ' ') + r.description_line1, true);
        print_text(session, "  " + r.date_uploaded + "   " + r.file_name + picture(r.file_size, 10) +
                                "  " + r.description_line2,
                   true);
      } else {
        print_text(session, "    " + r.from_name + std::string(8, ' ') + r.description_line1, true);
        print_text(session, "  " + r.date_uploaded + " " + r.file_name + picture(r.file_size, 12) +
                                "   " + r.description_line2,
                   true);
      }
    }
    if (shown >= 6 && !non_stop) {
      int answer = more_prompt(session);
      if (answer == 'S') break;
      if (answer == 'N') non_stop = true;
      shown = 0;
    }
  }
  record_close(files);

  if (total == 0) {
    set_colour(session, 12, 0);
    print_text(session,
               sent ? "          You have not sent any files that have not yet been downloaded!"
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
