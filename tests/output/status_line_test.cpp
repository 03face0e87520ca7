// The sysop's status line: every field at its column in its attribute, read
// back from row 25 of the console model.
#include "door/output/status_line.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door/output/local_ansi.h"
#include "door/output/output.h"
#include "platform/serial.h"

namespace mv {

namespace {

// Attribute letters for the expected rows: g 70h, y 7Eh, r 74h, c 7Bh,
// b 79h, w 7Fh, d 71h, s F4h, . untouched.
uint8_t attr_of(char code) {
  // The high digit is the background and the low digit the text: 7Eh is yellow on light grey. F4h
  // is 74h with the blink bit, 80h, added.
  switch (code) {
    case 'g':
      return 0x70;
    case 'y':
      return 0x7e;
    case 'r':
      return 0x74;
    case 'c':
      return 0x7b;
    case 'b':
      return 0x79;
    case 'w':
      return 0x7f;
    case 'd':
      return 0x71;
    case 's':
      return 0xf4;
    default:
      // Letters without a case, the dot among them, expect the filler's attribute, so a cell drawn
      // there fails the test.
      return 0x5a;  // the marker the test puts there
  }
}

struct Case {
  const char* name;
  bool local;
  int32_t speed;
  int16_t level;
  bool sysop;
  int16_t desq;
  std::string text;           // columns 1-80
  std::string attrs;          // columns 1-80
  std::string terminal = "";  // the caller's charset, once known
};

TEST(StatusLine, FieldsAtTheirColumnsAndAttributes) {
  // Padded to 30 characters, so the name fills columns 2 to 31 and the first bar falls in column
  // 32.
  const std::string name = "John Q Caller                 ";
  const std::string bar = "\xb3";
  // Level takes columns 34 to 37 and speed 40 to 45: 115200 fills its field up to the bar, and
  // 12345 is cut to 1234. The ## at the end is filler that drawing must leave in columns 79 and
  // 80.
  const Case cases[] = {
      {"local caller", true, 0, 255, false, 0,
       " " + name + bar + " 255 " + bar + " Local " + bar + " ALT+C " + bar + " ALT+F2 " + bar +
           "        " + bar + "      ##",
       "gyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyggrrrgggcccccgggbbbbbgggwwwwwwggggggggggggggggg.."},
      {"six-digit speed, sysop, DESQview", false, 115200, 10, true, 1,
       " " + name + bar + " 10  " + bar + " 115200" + bar + " ALT+C " + bar + " ALT+F2 " + bar +
           " SysOp  " + bar + " DESQ ##",
       "gyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyggrrggggccccccggbbbbbgggwwwwwwgggsssssggggddddg.."},
      {"five-digit level loses its fifth digit", false, 2400, 12345, false, 0,
       " " + name + bar + " 1234" + bar + " 2400  " + bar + " ALT+C " + bar + " ALT+F2 " + bar +
           "        " + bar + "      ##",
       "gyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyggrrrrggccccggggbbbbbgggwwwwwwggggggggggggggggg.."},
      {"the caller's charset where DESQview's mark would be", false, 2400, 10, false, 0,
       " " + name + bar + " 10  " + bar + " 2400  " + bar + " ALT+C " + bar + " ALT+F2 " + bar +
           "        " + bar + " UTF-8##",
       "gyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyggrrggggccccggggbbbbbgggwwwwwwggggggggggggddddd..", "UTF-8"},
  };
  for (const auto& tc : cases) {
    // The loop below indexes both strings up to 79, so a row of the wrong length has to stop the
    // test here.
    ASSERT_EQ(tc.text.size(), 80u) << tc.name;
    ASSERT_EQ(tc.attrs.size(), 80u) << tc.name;
    Output s;
    console_init(s.console);
    local_ansi_init(s.ansi, s.console);
    console_write_at(s.console, 25, 1, std::string(80, '#'), 0x5a);
    // A place away from the corner and from row 25, so that a cursor not put back after drawing
    // shows.
    console_set_cursor(s.console, 7, 9);
    s.status.user_name = name;
    s.local_mode = tc.local;
    s.status.connect_speed = tc.speed;
    s.status.security_level = tc.level;
    s.status.is_sysop = tc.sysop;
    s.status.desqview_version = tc.desq;
    s.status.terminal = tc.terminal;
    draw_status_line(s, true);
    for (size_t c = 1; c <= 80; ++c) {
      const Cell& cell = s.console.screen.cells[24][c - 1];
      // Plain char may be signed, so B3h from the string is made unsigned to compare as 179 with
      // the cell.
      EXPECT_EQ(cell.ch, static_cast<uint8_t>(tc.text[c - 1])) << tc.name << ", column " << c;
      EXPECT_EQ(cell.attr, attr_of(tc.attrs[c - 1])) << tc.name << ", column " << c;
    }
    EXPECT_EQ(s.console.screen.cursor_row, 7) << tc.name;
    EXPECT_EQ(s.console.screen.cursor_col, 9) << tc.name;
    for (int r = 1; r <= 24; ++r) {
      ASSERT_EQ(s.console.screen.cells[r - 1][0], Cell{}) << tc.name << ": row " << r << " changed";
    }
  }
}

TEST(StatusLine, OffBlanksItAndSendsOneLineEnd) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The path is taken while the slave is still open, and set before port_open opens COM1.
  setenv("MORVANTO_COM1", ttyname(slave), 1);
  Output s;
  ASSERT_TRUE(port_open(s.port, "COM1:2400,N,8,1,RB512,RTS"));
  close(slave);
  console_init(s.console);
  local_ansi_init(s.ansi, s.console);
  console_write_at(s.console, 25, 1, std::string(80, '#'), 0x5a);
  s.status.user_name = "Somebody                      ";
  draw_status_line(s, true);
  // Leaves the cursor in column 4 with text pending, so the line end that switching off sends
  // shows both on the screen and on the line.
  print_text(s, "abc", false);
  draw_status_line(s, false);

  // Blanking covers the same 78 columns as drawing, so the filler in 79 and 80 survives both
  // calls.
  for (int c = 1; c <= 78; ++c) {
    EXPECT_EQ(s.console.screen.cells[24][c - 1], (Cell{' ', 0x07})) << "column " << c;
  }
  EXPECT_EQ(s.console.screen.cells[24][78], (Cell{'#', 0x5a}));
  EXPECT_EQ(s.console.screen.cells[24][79], (Cell{'#', 0x5a}));
  EXPECT_EQ(s.ansi.row, 2);
  EXPECT_EQ(s.ansi.col, 1);

  std::string got;
  char buf[64];
  struct pollfd p = {master, POLLIN, 0};
  // No flush is called here: draw_status_line has to have sent the pending text itself. 200 ms of
  // silence ends the loop.
  while (poll(&p, 1, 200) > 0) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "abc\r\n") << "the status line itself never goes to the caller";
  port_close(s.port);
  close(master);
}

}  // namespace
}  // namespace mv
