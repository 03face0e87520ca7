// The sysop's status line on row 25, written straight into the console model
// field by field in a fixed order (later fields overwrite earlier ones where
// they overlap, which is how a fifth digit of the security level is lost to
// the bar). It keeps no state; columns 79 and 80 are never touched. Columns
// 74 to 78 show the caller's charset once it is known.
#include "door/output/status_line.h"

#include <string>

#include "door/output/output.h"
#include "platform/console.h"

namespace mv {

namespace {

constexpr int status_row = 25;
constexpr const char* bar = "\xB3";

}  // namespace

void draw_status_line(Output& out, bool on) {
  Console& c = out.console;
  const StatusFacts& facts = out.status;
  if (!on) {
    console_write_at(c, status_row, 1, std::string(78, ' '), 0x07);
    print_text(out, "", true);
    // Off comes before the driver and at the end: all the caller was shown goes now.
    flush_output(out);
    return;
  }
  console_write_at(c, status_row, 1, std::string(78, ' '), 0x70);
  console_write_at(c, status_row, 2, std::string_view(facts.user_name).substr(0, 30), 0x7E);
  console_write_at(c, status_row, 32, bar, 0x70);
  console_write_at(c, status_row, 34, std::to_string(facts.security_level), 0x74);
  console_write_at(c, status_row, 38, bar, 0x70);
  console_write_at(c, status_row, 72, bar, 0x70);
  // The caller's charset where DESQview's mark would be (this host has none).
  if (!facts.terminal.empty())
    console_write_at(c, status_row, 74, std::string_view(facts.terminal).substr(0, 5), 0x71);
  if (facts.desqview_version != 0) console_write_at(c, status_row, 74, "DESQ", 0x71);
  console_write_at(c, status_row, 40,
                   out.local_mode ? std::string("Local") : std::to_string(facts.connect_speed),
                   0x7B);
  console_write_at(c, status_row, 46, bar, 0x70);
  console_write_at(c, status_row, 48, "ALT+C", 0x79);
  console_write_at(c, status_row, 54, bar, 0x70);
  console_write_at(c, status_row, 56, "ALT+F2", 0x7F);
  console_write_at(c, status_row, 63, bar, 0x70);
  if (facts.is_sysop) console_write_at(c, status_row, 65, "SysOp", 0xF4);
  console_refresh(c);
}

}  // namespace mv
