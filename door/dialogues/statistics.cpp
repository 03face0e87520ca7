// Three small menu commands on the caller's own record: his statistics, the
// expert-mode toggle (stored at once) and the about screen.
#include "door/dialogues/statistics.h"

#include "door/dialogues/prompts.h"
#include "door/output/output.h"
#include "door/session/caller_record.h"
#include "platform/charset.h"
#include "records/values.h"

namespace mv {

namespace {

// Prints label and value on one line: the false after the label keeps the line open, the true
// after the value ends it. The label is always colour 11; the caller picks the value's colour.
void show_value(Session& session, std::string_view label, int value_colour,
                const std::string& value) {
  set_colour(session, 11, 0);
  print_text(session, label, false);
  set_colour(session, value_colour, 0);
  print_text(session, value, true);
}

}  // namespace

void show_statistics(Session& session) {
  reload_user_record(session);  // what other parts stored meanwhile
  const UserRecord& u = session.user_record;
  set_colour(session, 15, 0);
  print_text(session, "", true);
  print_text(session, "<<<<<<<<<<<<< Your Statisics >>>>>>>>>>>>>", true);
  // The stored name is stripped of control bytes before it reaches the caller's screen.
  show_value(session, "Your Name: ", 14, without_controls(u.user_name));
  show_value(session, "Expert Mode: ", 14, u.expert_mode != 0 ? "On" : "Off");
  show_value(session, "Total Files Uploaded:", 14, number_with_blank(u.files_uploaded));
  show_value(session, "Total Bytes Uploaded: ", 14, picture_trimmed(u.bytes_uploaded));
  // Colour 12 sets apart the two counters that fall again: finishing a waiting file takes it off
  // its sender's active figures, while a download adds to the caller's downloaded ones.
  show_value(session, "Active Files:", 12, number_with_blank(u.active_files));
  show_value(session, "Active Bytes: ", 12, picture_trimmed(u.active_bytes));
  show_value(session, "Files Downloaded:", 14, number_with_blank(u.files_downloaded));
  show_value(session, "Bytes Downloaded: ", 14, picture_trimmed(u.bytes_downloaded));
  print_text(session, "", true);
  press_enter(session);
}

void toggle_expert_mode(Session& session) {
  // Flips every bit, so 0 becomes -1 and -1 becomes 0. The field must hold one of these two: a
  // stored 1 would become -2, which still reads as On. The cast is needed because ~ works on the
  // value widened to int.
  update_user_record(session,
                     [](UserRecord& u) { u.expert_mode = static_cast<int16_t>(~u.expert_mode); });
  set_colour(session, 11, 0);
  print_text(session, "", true);
  print_text(session, "Expert Mode Toggled ", false);
  // Read after the update from the session's copy, so the word shown relies on update_user_record
  // leaving the new value there.
  print_text(session, session.user_record.expert_mode != 0 ? "On" : "Off", true);
}

void show_about(Session& session) {
  print_text(session, "", true);
  set_colour(session, 15, 0);
  print_text(session, "<<<<<<<<<< About Morvanto >>>>>>>>>", true);
  set_colour(session, 10, 0);
  print_text(session, "Morvanto v1.0", true);
  set_colour(session, 11, 0);
  print_text(session, "Archive Name: MRVT10.ZIP", true);
  print_text(session, "", true);
  press_enter(session);
}

}  // namespace mv
