// The door's command line; see command_line.h.
#include "door/session/command_line.h"

namespace mv {

// Arguments become words here, and parse_command_line then gives each word its role by position
// alone, so a blank argument after the drop file has to survive as an empty word.
std::vector<std::string> command_words(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  for (const std::string& argument : arguments) {
    std::string_view rest = argument;
    if (words.empty()) {
      // Blanks and tabs before the drop file, as before a command tail.
      size_t first = rest.find_first_not_of(" \t");
      rest = first == std::string_view::npos ? std::string_view() : rest.substr(first);
      if (rest.empty()) continue;
    }
    bool any = false;
    for (size_t at = 0; at < rest.size();) {
      size_t end = rest.find(' ', at);
      if (end == std::string_view::npos) end = rest.size();
      // Blanks in a row give end == at and add no word.
      if (end > at) {
        words.emplace_back(rest.substr(at, end - at));
        any = true;
      }
      at = end + 1;
    }
    if (!any) words.emplace_back();
  }
  return words;
}

std::optional<CommandLine> parse_command_line(const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return std::nullopt;
  CommandLine line;
  line.door_file = words[0];
  if (words.size() > 1) line.work_dir = words[1];
  for (size_t i = 2; i < words.size(); ++i) {
    // The two scans differ: "X/STDIO" sets stdio, yet its "X" still lands in unknown.
    add_switches(line.switches, words[i]);
    for (std::string& part : unknown_switches(words[i])) line.unknown.push_back(std::move(part));
  }
  // "/SFLOGON/RAW" sets this, "/home/bbs" does not; neither turns a switch on. The empty test must
  // precede front().
  line.work_dir_is_switches = !line.work_dir.empty() && line.work_dir.front() == '/' &&
                              unknown_switches(line.work_dir).empty();
  return line;
}

}  // namespace mv
