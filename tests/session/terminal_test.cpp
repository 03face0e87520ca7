// The pieces of finding the caller's terminal that need no line: what the
// board writes (terminal.ini, the drop files, the switches) and what the
// probe's two cursor reports say. The whole detection runs end to end in
// tests/door/terminals_test.cpp.
#include "door/session/terminal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/session/drop_file.h"

namespace mv {
namespace {

// Names and charsets match in any case, with blanks around them dropped. A charset the door does
// not know leaves chars unset, yet the lines after it still count. A line without "=" or without a
// name is skipped, and a size that is negative or no number stays 0, meaning not told.
TEST(TerminalIni, KeysInAnyCaseWithSectionsAndCommentsSkipped) {
  struct {
    const char* what;
    std::vector<std::string> lines;
    std::optional<Charset> chars;
    int cols, rows;
  } cases[] = {
      {"as a board writes it", {"chars=UTF-8", "cols=132", "rows=50"}, Charset::utf8, 132, 50},
      {"sections, comments, blanks and case",
       {"; written by the board", "[terminal]", "  Chars = cp437 ", "# size", "COLS=80", "Rows=24"},
       Charset::cp437,
       80,
       24},
      {"US-ASCII", {"chars=US-ASCII"}, Charset::ascii, 0, 0},
      {"a charset the door cannot speak", {"chars=ISO-8859-1", "rows=25"}, std::nullopt, 0, 25},
      {"garbage", {"chars", "=UTF-8", "cols=wide", "rows=-3", "rows 40"}, std::nullopt, 0, 0},
      {"empty", {}, std::nullopt, 0, 0},
  };
  for (const auto& c : cases) {
    TerminalIni ini = parse_terminal_ini(c.lines);
    EXPECT_EQ(ini.chars, c.chars) << c.what;
    EXPECT_EQ(ini.cols, c.cols) << c.what;
    EXPECT_EQ(ini.rows, c.rows) << c.what;
  }
}

TEST(DropFile, TheTerminalAsTheBoardDescribesIt) {
  std::vector<std::string> door32(11);
  door32[0] = "2";
  door32[9] = "0";
  // Only an emulation of 0 means a plain ASCII terminal; an empty line does not.
  EXPECT_TRUE(read_drop_file(DropKind::door32_sys, door32, {}).ascii_terminal);
  for (const char* emulation : {"1", "", "4"}) {
    door32[9] = emulation;
    EXPECT_FALSE(read_drop_file(DropKind::door32_sys, door32, {}).ascii_terminal) << emulation;
  }
  std::vector<std::string> door_sys(52);
  door_sys[0] = "COM1:";
  for (auto [line, rows] : {std::pair{"23", 23}, {"", 0}, {"0", 0}, {"lots", 0}}) {
    door_sys[20] = line;
    EXPECT_EQ(read_drop_file(DropKind::door_sys, door_sys, {}).screen_rows, rows) << line;
  }
  auto sw = drop_switches("/sflogon/utf8");
  EXPECT_TRUE(sw.utf8);
  EXPECT_FALSE(sw.cp437 || sw.ascii);
  // Switches that contradict each other are both reported; nothing is chosen between them here.
  sw = drop_switches("X/CP437/Ascii");
  EXPECT_TRUE(sw.cp437 && sw.ascii);
  EXPECT_FALSE(sw.utf8);
}

// The character sent is one column wide in UTF-8 but two bytes long, so CP437 moves two columns. A
// cursor that stays put means UTF-8 only at the right edge, taken as column 80 when cols is 0. A
// column that goes back shows a wrap, even when scrolling keeps the row at 25.
TEST(Probe, TheReportsAroundTheCharacterTellTheCharset) {
  struct {
    const char* what;
    CursorReport before, after;
    int cols;
    Charset charset;
  } cases[] = {
      {"UTF-8: one column", {3, 10}, {3, 11}, 0, Charset::utf8},
      {"CP437: a column per byte", {3, 10}, {3, 12}, 0, Charset::cp437},
      {"UTF-8 at the right edge: the cursor stays", {1, 80}, {1, 80}, 0, Charset::utf8},
      {"UTF-8 at the edge of a wide terminal", {1, 132}, {1, 132}, 132, Charset::utf8},
      {"nothing drawn mid-line: no UTF-8 terminal", {5, 40}, {5, 40}, 0, Charset::cp437},
      {"CP437 wrapping past the edge", {4, 80}, {5, 2}, 0, Charset::cp437},
      {"CP437 wrapping at the bottom, which scrolls", {25, 80}, {25, 2}, 80, Charset::cp437},
  };
  for (const auto& c : cases)
    EXPECT_EQ(probe_verdict(c.before, c.after, c.cols), c.charset) << c.what;
}

TEST(Probe, ReportsAreTakenOutOfWhatTheLineBringsHoweverItIsSplit) {
  const std::string line = "x\x1b[3;10R\x1b[A\x1b[3;11Ry\x1b";
  // Each cut, including both ends where one piece is empty, must give the same result, so a report
  // begun in one read is kept in run until the next completes it.
  for (size_t cut = 0; cut <= line.size(); ++cut) {
    ProbeReader r;
    probe_read(r, std::string_view(line).substr(0, cut));
    probe_read(r, std::string_view(line).substr(cut));
    ASSERT_EQ(r.reports.size(), 2u) << cut;
    EXPECT_EQ(r.reports[0].row, 3);
    EXPECT_EQ(r.reports[0].col, 10);
    EXPECT_EQ(r.reports[1].col, 11);
    // Keys around the reports survive in order, and so does the arrow key sequence that begins
    // like a report.
    EXPECT_EQ(r.other, "x\x1b[Ay") << cut;
    EXPECT_EQ(r.run, "\x1b") << cut;  // perhaps the start of a late one
  }
}

}  // namespace
}  // namespace mv
