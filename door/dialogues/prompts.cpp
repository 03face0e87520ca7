// The shared dialogues. Each waits by calling get_key in a loop (get_key
// sleeps until a key or the next moment a guard acts, and ends the visit
// itself when a guard trips, so none of these has a time-out of its own).
#include "door/dialogues/prompts.h"

#include "door/dialogues/chat.h"
#include "door/output/output.h"
#include "door/session/guards.h"
#include "platform/keyboard.h"
#include "records/values.h"

namespace mv {

namespace {

int wait_for_key(Session& session) {
  int key;
  while ((key = get_key(session)) == 0) {
  }
  return key;
}

std::string repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

}  // namespace

int command_prompt(Session& session, std::string_view title, std::string_view keys) {
  for (;;) {
    print_text(session, "", true);
    set_colour(session, 15, 0);
    print_text(session, "You have been on", false);
    print_text(session, number_with_blank(session.minutes_on), false);
    print_text(session, session.minutes_on == 1 ? " minute with" : " minutes with", false);
    print_text(session, number_with_blank(session.minutes_left), false);
    print_text(session, " remaining.", true);
    print_text(session, title, false);
    print_text(session, " - [", false);
    print_text(session, keys, false);
    print_text(session, "]? ", false);
    for (;;) {
      int key = get_key(session);
      if (key >= 'a' && key <= 'z') key &= 223;
      if (key == ' ') key = 0;
      if (key == key_alt_c) {
        sysop_chat(session);
        break;  // banner and prompt afresh
      }
      if (key > 0 && key < 256 && keys.find(static_cast<char>(key)) != std::string_view::npos) {
        print_text(session, std::string(1, static_cast<char>(key)), true);
        return key;
      }
    }
  }
}

std::string input_line(Session& session, int width) {
  if (width < 0) width = 0;
  std::string buffer(static_cast<size_t>(width), ' ');
  int position = 1;
  bool erase_pending = false;
  for (;;) {
    int key;
    if (erase_pending) {
      key = key_backspace;
      erase_pending = false;
    } else {
      key = wait_for_key(session);
    }
    // DEL is no character to take: it reaches the records and the logs as a
    // control (the local keyboard gives Backspace for it).
    if (key >= 32 && key <= 255 && key != 127) {
      if (position <= width) buffer[static_cast<size_t>(position - 1)] = static_cast<char>(key);
      print_text(session, std::string(1, static_cast<char>(key)), false);
      ++position;
    } else if (key == key_backspace) {
      if (position > 1) {
        --position;
        print_text(session, session.backspace_erase, false);
        if (position <= width) buffer[static_cast<size_t>(position - 1)] = ' ';
      }
    } else if (key == key_enter) {
      print_text(session, "", true);
      return buffer;
    }
    // A character typed into a full buffer is echoed and at once rubbed out.
    if (position > width + 1) erase_pending = true;
  }
}

void press_enter(Session& session) {
  set_colour(session, 15, 0);
  print_text(session, "< ENTER > ", false);
  wait_for_key(session);
  session.last_key_time = now_seconds();
  print_text(session, repeated(session.backspace_erase, 10), false);
}

int more_prompt(Session& session) {
  set_colour(session, 15, 0);
  print_text(session, "MORE: <S>top, <N>on-Stop, < ENTER > To Continue: ", false);
  int answer;
  do {
    // The key as a 16-bit code, masked: folds s and n to upper case (and
    // makes the minus sign count as ENTER).
    answer = static_cast<uint16_t>(get_key(session)) & 223;
  } while (answer != 'S' && answer != 'N' && answer != key_enter);
  session.last_key_time = now_seconds();
  print_text(session, repeated(session.backspace_erase, 49), false);
  return answer;
}

}  // namespace mv
