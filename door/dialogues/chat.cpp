// The sysop's chat: every key from either side is shown to both, in bright
// cyan, until ESC (either side) or Alt+C (the sysop).
#include "door/dialogues/chat.h"

#include "door/output/output.h"
#include "door/session/guards.h"
#include "platform/keyboard.h"

namespace mv {

void sysop_chat(Session& session) {
  if (session.local_mode) {
    set_colour(session, 12, 0);
    print_text(session, "", true);
    print_text(session, "", true);
    print_text(session, "Chat mode disabled while in Local Mode!", true);
    return;
  }
  print_text(session, "", true);
  set_colour(session, 11, 0);
  print_text(session, "", true);
  print_text(session, "Sorry to break in. . .", true);
  for (;;) {
    int key = get_key(session);
    if (key == 0) continue;
    session.last_key_time = now_seconds();
    if (key == key_esc || key == key_alt_c) break;
    if (key == key_enter)
      print_text(session, session.line_end + session.line_end, false);
    else if (key == key_backspace)
      print_text(session, session.backspace_erase, false);
    else if (key > 0 && key < 256)
      print_text(session, std::string(1, static_cast<char>(key)), false);
  }
  print_text(session, "", true);
  print_text(session, "Chat Mode Terminated", true);
}

}  // namespace mv
