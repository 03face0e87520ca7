// The sysop's status line on row 25, written straight into the console model
// field by field in a fixed order (later fields overwrite earlier ones where
// they overlap, which is how a fifth digit of the security level is lost to
// the bar). It keeps no state; columns 79 and 80 are never touched.
#include "door/terminal/status_line.h"

#include <string>

#include "door/terminal/output.h"
#include "platform/console.h"

namespace mv {

namespace {

constexpr int status_row = 25;
constexpr const char* bar = "\xB3";

}  // namespace

void draw_status_line(Session& session, bool on) {
  Console& c = session.console;
  if (!on) {
    console_write_at(c, status_row, 1, std::string(78, ' '), 0x07);
    print_text(session, "", true);
    return;
  }
  console_write_at(c, status_row, 1, std::string(78, ' '), 0x70);
  console_write_at(c, status_row, 2, std::string_view(session.user_record.user_name).substr(0, 30),
                   0x7E);
  console_write_at(c, status_row, 32, bar, 0x70);
  console_write_at(c, status_row, 34, std::to_string(session.security_level), 0x74);
  console_write_at(c, status_row, 38, bar, 0x70);
  console_write_at(c, status_row, 72, bar, 0x70);
  if (session.desqview_version != 0) console_write_at(c, status_row, 74, "DESQ", 0x71);
  console_write_at(
      c, status_row, 40,
      session.local_mode ? std::string("Local") : std::to_string(session.connect_speed), 0x7B);
  console_write_at(c, status_row, 46, bar, 0x70);
  console_write_at(c, status_row, 48, "ALT+C", 0x79);
  console_write_at(c, status_row, 54, bar, 0x70);
  console_write_at(c, status_row, 56, "ALT+F2", 0x7F);
  console_write_at(c, status_row, 63, bar, 0x70);
  if (session.is_sysop) console_write_at(c, status_row, 65, "SysOp", 0xF4);
  console_refresh(c);
}

}  // namespace mv
