// The help viewer on an arbitrary Morvanto.Hlp: the real show_help, the
// caller choosing a command at the help menu and answering every MORE pause
// the same way, the text read back from the caller's line.
//
// Whatever the file holds, the viewer must come back (to its ENTER pause)
// with the keys it was given. For a file without tokens the shown text can be
// read back: it is the lines that follow the first header of the chosen key,
// in order and whole, the header itself never among them, up to the section's
// "-END-" (the first line is shown even when it is "-END-"), the end of the
// file, or an "S" at a pause.
//
// Without a help file the viewer says so and pauses, asking for no key.
//
// Input: a byte choosing the key (U D A V ? W X E Y Q), a byte choosing the
// answer at the pause (S, N or ENTER), the colour mode (bit 7) and no help
// file at all (bit 6), then the file.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "door/dialogues/help.h"
#include "fuzz/door_fuzz.h"

namespace {

const std::string more_prompt = "MORE: <S>top, <N>on-Stop, < ENTER > To Continue: ";

void remove_all(std::string& text, const std::string& piece) {
  for (size_t at; (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using mvfuzz::check;
  if (size < 2 || size > 16384) return 0;
  const char key = "UDAV?WXEYQ"[data[0] % 10];
  const char answer = "SN\r"[data[1] % 3];
  const bool colour = data[1] & 0x80;
  std::string_view file(reinterpret_cast<const char*>(data + 2), size - 2);

  mvfuzz::DoorRun run(true);
  run.s.ansi_enabled = colour;
  if (data[1] & 0x40) {
    unlink("Morvanto.Hlp");
    run.type("\r");
    auto end = run.run([&] { mv::show_help(run.s); });
    std::string sent = run.sent();
    check(!end && run.keys_left() == 0, "the missing file's pause takes the one key");
    check(sent.find("Morvanto.Hlp File Not Found!  On-Line Help Is Not Available!\r\n") !=
                  std::string::npos &&
              sent.find("HELP MENU") == std::string::npos,
          "a missing file is told, and no key is asked for");
    return 0;
  }
  mvfuzz::put_file("Morvanto.Hlp", file);
  // The key, then an answer for every pause the file could ask for, then the
  // ENTER that ends the viewer.
  std::vector<std::string> lines = mvfuzz::lines_of(file);
  std::string keys(1, key);
  keys += answer == '\r' ? std::string(lines.size() / 22 + 1, '\r') : std::string(1, answer);
  keys += '\r';
  run.type(keys);
  auto end = run.run([&] { mv::show_help(run.s); });
  std::string sent = run.sent();
  check(!end, "the viewer returns with the keys it was given");

  const std::string echo = std::string("]? ") + key + "\r\n";
  const std::string closing = "< ENTER > " + mvfuzz::repeated("\b \b", 10);
  size_t from = sent.find(echo);
  check(from != std::string::npos, "the help menu took the key");
  check(sent.size() >= closing.size() &&
            sent.compare(sent.size() - closing.size(), closing.size(), closing) == 0,
        "the viewer ends at its ENTER pause");
  // Tokens change the text, and a line that reads like the pause would be
  // taken out with it.
  if (colour || file.find('@') != std::string_view::npos ||
      file.find("MORE:") != std::string_view::npos)
    return 0;

  // Plain text: the section, lines whole and in order, pauses taken out.
  std::string shown =
      sent.substr(from + echo.size(), sent.size() - closing.size() - from - echo.size());
  remove_all(shown, more_prompt + mvfuzz::repeated("\b \b", 49));
  size_t header = 0;
  while (header < lines.size() && (lines[header].empty() || lines[header][0] != key)) ++header;
  if (header == lines.size()) {
    check(shown == "On-Line Help Is Not Available For That Item!\r\n", "no section for the key");
    return 0;
  }
  size_t next = header + 1;
  std::string expected;
  while (next < lines.size() && expected.size() < shown.size()) {
    if (next > header + 1 && lines[next] == "-END-") break;
    expected += lines[next++] + "\r\n";
  }
  check(shown == expected, "the lines after the header, whole and in order");
  bool ended = next == lines.size() || lines[next] == "-END-";
  check(ended || answer == 'S', "the section is shown to its end unless the caller stops it");
  return 0;
}
