// The menu files on arbitrary bytes: the real show_menu with the caller
// typing Q (after keys the prompt ignores), the text read back from the
// caller's line and the sysop's screen checked.
//
// The caller must be sent his menu file exactly as stored, each line followed
// by CR LF and nothing changed inside it, then the prompt and the echoed Q;
// the file of the other colour mode is never shown (the built-in menu is);
// in expert mode only the prompt comes. Whatever the file's escape sequences
// do, the sysop's screen keeps its cursor inside rows 1-24 and row 25 as it
// was.
//
// Input: a flags byte (bit 0: ANSI caller, bit 1: the file stored under the
// other mode's name, bit 2: expert mode, bit 3: ignored keys before Q), then
// the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/menu.h"
#include "door/output/output.h"
#include "fuzz/door_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using mvfuzz::check;
  if (size < 1 || size > 16384) return 0;
  const uint8_t flags = data[0];
  const bool ansi = flags & 1, other_name = flags & 2, expert = flags & 4;
  std::string_view file(reinterpret_cast<const char*>(data + 1), size - 1);

  mvfuzz::DoorRun run(true);
  run.s.ansi_enabled = ansi;
  run.s.user_record.expert_mode = expert ? -1 : 0;
  const char* own = ansi ? "Morvanto.Clr" : "Morvanto.Bbs";
  const char* other = ansi ? "Morvanto.Bbs" : "Morvanto.Clr";
  unlink(own);
  unlink(other);
  mvfuzz::put_file(other_name ? other : own, file);
  const mv::Cell status{0xb3, 0x70};
  for (int c = 1; c <= mv::console_cols; ++c) run.s.console.screen.cells[24][c - 1] = status;
  run.type((flags & 8) ? " z1\x7f\x1bOPq" : "Q");

  int key = 0;
  auto end = run.run([&] { key = mv::show_menu(run.s); });
  std::string sent = run.sent();
  check(!end && key == 'Q', "the prompt returns the Q typed");

  const mv::Screen& screen = run.s.console.screen;
  check(screen.cursor_row >= 1 && screen.cursor_row <= 24 && screen.cursor_col >= 1 &&
            screen.cursor_col <= 80,
        "the sysop's cursor stays in rows 1-24");
  for (int c = 1; c <= mv::console_cols; ++c)
    check(screen.cells[24][c - 1] == status, "row 25 is never drawn on");

  const std::string prompt =
      "\r\n" + (ansi ? mv::colour_sequence(7, 0, true, false) : std::string()) + "You have been on";
  const std::string asked = "MORVANTO MENU - [U D A V ? W X E Y Q]? Q\r\n";
  size_t at = sent.rfind(prompt);
  check(at != std::string::npos, "the prompt follows the menu");
  check(sent.size() >= asked.size() &&
            sent.compare(sent.size() - asked.size(), asked.size(), asked) == 0,
        "the prompt ends with the echoed Q");
  std::string menu = sent.substr(0, at);
  if (expert) {
    check(menu.empty(), "expert mode shows only the prompt");
  } else if (other_name) {
    check(menu.find(">>>>>>>>> Morvanto <<<<<<<<<\r\n") != std::string::npos,
          "the other mode's file is not this caller's menu");
  } else {
    std::string expected;
    for (const std::string& line : mvfuzz::lines_of(file)) expected += line + "\r\n";
    check(menu == expected, "the menu file as stored, CR LF after each line");
  }
  return 0;
}
