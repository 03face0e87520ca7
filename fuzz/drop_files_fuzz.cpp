// The standard drop-file readers from arbitrary bytes, as any kind of file
// and with any switches: lines by the text reader's rules, the values by the
// usual rule, and a line choice that is always one the door can act on.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/session/drop_file.h"
#include "fuzz/fuzz_check.h"
#include "platform/files.h"

using mvfuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace mv;
  using Kind = LineChoice::Kind;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (DropKind kind : {DropKind::door32_sys, DropKind::door_sys, DropKind::dorinfo_def}) {
    std::FILE* file = fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "rb");
    if (!file) return 0;
    TextReader reader;
    reader.file = file;
    reader.at_end = bytes.empty();
    std::vector<std::string> lines(drop_lines_of(kind));
    for (auto& line : lines)
      if (!text_read_line(reader, line)) break;
    text_close(reader);
    for (int s = 0; s < 2; ++s) {
      DropSwitches switches;
      switches.alias = s == 1;
      DropFacts f = read_drop_file(kind, lines, switches);
      check(f.line.kind != Kind::descriptor || f.line.number >= -1);
      check(f.line.kind != Kind::serial || (f.line.number >= 0 && f.line.number <= 255));
      check(f.line.fallback == Kind::stdio || f.line.fallback == Kind::serial);
      check(f.name.find('\r') == std::string::npos && f.name.find('\n') == std::string::npos);
    }
  }
  (void)drop_kind_of(bytes);
  (void)drop_switches(bytes);
  return 0;
}
