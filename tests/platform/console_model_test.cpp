// The console model's BIOS-like operations: where they write, what they
// leave alone, and that no input can reach outside the 80 x 25 cells.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>

#include "platform/console.h"

namespace mv {
namespace {

// A screen where every cell is different, so a moved or lost cell shows.
Screen patterned_screen();

// Each row starts 7 characters further on in a run of 90 than the row above, so no two of the 25
// rows read the same, and the 80 columns of one row hold no character twice. The attribute is the
// row number. The characters run from '!' to 'z' without a space, so a blanked cell can't pass for
// an untouched one.
void pattern(Console& con) {
  console_init(con);
  for (int r = 0; r < console_rows; ++r) {
    for (int c = 0; c < console_cols; ++c) {
      con.screen.cells[r][c] =
          Cell{static_cast<uint8_t>('!' + (r * 7 + c) % 90), static_cast<uint8_t>(r + 1)};
    }
  }
}

Screen patterned_screen() {
  Console con;
  pattern(con);
  return con.screen;
}

// Takes the row counted from 1, as the console calls do, and gives characters only: a comparison
// through it does not see a wrong attribute.
std::string row_text(const Screen& screen, int row) {
  std::string s;
  for (const Cell& c : screen.cells[row - 1]) s += static_cast<char>(c.ch);
  return s;
}
std::string row_text(const Console& con, int row) {
  return row_text(con.screen, row);
}

TEST(ConsoleWriteAt, ClipsAtTheRowEndAndKeepsTheCursor) {
  Console con;
  pattern(con);
  Screen before = con.screen;
  console_set_cursor(con, 4, 4);
  // A lands in column 77 and D in column 80; E, F and G have no column left and are dropped.
  console_write_at(con, 10, 77, "ABCDEFG", 0x1E);
  std::string row = row_text(con, 10);
  EXPECT_EQ(row.substr(76), "ABCD");
  EXPECT_EQ(con.screen.cells[9][79].attr, 0x1E);
  EXPECT_EQ(row.substr(0, 76), row_text(before, 10).substr(0, 76));
  EXPECT_EQ(row_text(con, 11), row_text(before, 11));  // nothing spills over
  EXPECT_EQ(con.screen.cursor_row, 4);
  EXPECT_EQ(con.screen.cursor_col, 4);
}

// Text that begins left of the screen loses what lies before column 1: "abcdef" at column -2 has
// a, b and c in columns -2, -1 and 0, so d is the first to show. INT_MAX and INT_MIN are there for
// column sums that would overflow an int.
TEST(ConsoleWriteAt, OutOfRangePositionsWriteNothingOutside) {
  struct Case {
    int row, col;
    const char* text;
    int first_col;  // where the visible part starts, 0: nothing written
    const char* shown;
  } cases[] = {
      {1, -2, "abcdef", 1, "def"}, {1, 0, "xy", 1, "y"},       {1, -5, "abc", 0, ""},
      {0, 1, "abc", 0, ""},        {26, 1, "abc", 0, ""},      {1, 81, "abc", 0, ""},
      {1, INT_MAX, "abc", 0, ""},  {1, INT_MIN, "abc", 0, ""}, {25, 80, "zz", 80, "z"},
  };
  for (const auto& c : cases) {
    Console con;
    pattern(con);
    Screen before = con.screen;
    console_write_at(con, c.row, c.col, c.text, 0x4F);
    // The expected screen is painted by hand over the old one. With nothing shown the loop does
    // not run, so row 0 or 26 and first_col 0 are not used as an index.
    Screen expect = before;
    std::string shown = c.shown;
    for (size_t i = 0; i < shown.size(); ++i) {
      expect.cells[c.row - 1][c.first_col - 1 + i] = Cell{static_cast<uint8_t>(shown[i]), 0x4F};
    }
    for (int r = 1; r <= console_rows; ++r) {
      EXPECT_EQ(row_text(con, r), row_text(expect, r)) << c.row << "," << c.col << " row " << r;
    }
  }
}

TEST(ConsoleScrollUp, MovesOnlyTheWindowAndFillsWithTheAttribute) {
  // Narrow windows move part rows, full-width ones whole blocks of rows.
  struct Case {
    int top, left, bottom, right, lines;
  } cases[] = {
      {3, 10, 6, 20, 1}, {5, 70, 9, 80, 2},  {1, 1, 24, 80, 1},
      {1, 1, 24, 80, 5}, {2, 1, 25, 80, 23}, {10, 1, 12, 80, 3},
  };
  for (const Case& k : cases) {
    Console con;
    pattern(con);
    Screen before = con.screen;
    console_scroll_up(con, k.top, k.left, k.bottom, k.right, k.lines, 0x1F);
    for (int r = 1; r <= console_rows; ++r) {
      for (int c = 1; c <= console_cols; ++c) {
        Cell got = con.screen.cells[r - 1][c - 1];
        Cell want = before.cells[r - 1][c - 1];
        if (r >= k.top && r <= k.bottom && c >= k.left && c <= k.right) {
          // A row takes the one that many lines below it while that is still in the window: for
          // 1-24 by 5, row 19 shows old row 24 and rows 20 to 24 are filled.
          int from = r + k.lines;
          want = from <= k.bottom ? before.cells[from - 1][c - 1] : Cell{' ', 0x1F};
        }
        ASSERT_EQ(got, want) << k.top << "," << k.left << "-" << k.bottom << "," << k.right
                             << " by " << k.lines << ": row " << r << " col " << c;
      }
    }
  }
}

TEST(ConsoleScrollUp, LineCountsAndBadWindows) {
  // More lines than the window blanks it; none, or an inverted window, changes nothing.
  Console con;
  pattern(con);
  console_scroll_up(con, 1, 1, 24, 80, 99, 0x07);
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(row_text(con, r), std::string(80, ' '));
  EXPECT_EQ(row_text(con, 25), row_text(patterned_screen(), 25));
  // In turn: no lines, a negative count, a bottom above the top, a right edge left of the left
  // one.
  for (auto args : {std::array<int, 5>{1, 1, 24, 80, 0},
                    {1, 1, 24, 80, -3},
                    {9, 1, 3, 80, 1},
                    {1, 50, 24, 10, 1}}) {
    Console c2;
    pattern(c2);
    console_scroll_up(c2, args[0], args[1], args[2], args[3], args[4], 0x70);
    for (int r = 1; r <= console_rows; ++r)
      EXPECT_EQ(row_text(c2, r), row_text(patterned_screen(), r));
  }
  // A window reaching past the screen is clamped to it.
  Console c3;
  pattern(c3);
  console_scroll_up(c3, -5, -5, 99, 99, 1, 0x07);
  EXPECT_EQ(row_text(c3, 1), row_text(patterned_screen(), 2));
  EXPECT_EQ(row_text(c3, 25), std::string(80, ' '));
}

TEST(ConsoleTeletype, WrapsScrollsAndActsOnControls) {
  Console con;
  pattern(con);
  Screen before = con.screen;
  console_set_cursor(con, 25, 79);
  console_teletype(con, "ab", 0x0E);  // b in column 80, then wrap: scrolls all 25 rows
  EXPECT_EQ(row_text(con, 1), row_text(before, 2));
  // Written on row 25, the letters have moved up with the scroll to row 24, index 23.
  EXPECT_EQ(con.screen.cells[23][78], (Cell{'a', 0x0E}));
  EXPECT_EQ(con.screen.cells[23][79], (Cell{'b', 0x0E}));
  EXPECT_EQ(row_text(con, 25), std::string(80, ' '));
  EXPECT_EQ(con.screen.cursor_row, 25);
  EXPECT_EQ(con.screen.cursor_col, 1);

  // x and y go to columns 1 and 2, two backspaces step back without erasing, and Z replaces the x.
  // The LF on row 25 scrolls, so "Zy" is looked for in row 24.
  console_teletype(con, "\bxy\b\bZ\r\n\x07", 0x07);  // BS at column 1 stays there
  EXPECT_EQ(row_text(con, 24).substr(0, 2), "Zy");
  EXPECT_EQ(con.screen.cursor_row, 25);
  EXPECT_EQ(con.screen.cursor_col, 1);
  EXPECT_EQ(con.bells, 1);
  EXPECT_EQ(row_text(con, 25), std::string(80, ' '));  // the bell draws nothing

  console_set_cursor(con, 3, 5);
  console_teletype(con, "\n", 0x07);  // LF keeps the column
  EXPECT_EQ(con.screen.cursor_row, 4);
  EXPECT_EQ(con.screen.cursor_col, 5);
}

TEST(ConsoleTeletype, StaysInsideWhateverTheCursorFieldsHold) {
  Console con;
  console_init(con);
  // The fields are set directly, past the clamping in console_set_cursor, so the teletype itself
  // has to bring 1000 and -7 back to row 25 and column 1.
  con.screen.cursor_row = 1000;
  con.screen.cursor_col = -7;
  console_teletype(con, "q", 0x07);
  EXPECT_EQ(con.screen.cells[24][0].ch, 'q');
}

TEST(ConsoleCursor, PositionAndShapeAreClamped) {
  Console con;
  console_init(con);
  console_set_cursor(con, 0, 200);
  EXPECT_EQ(con.screen.cursor_row, 1);
  EXPECT_EQ(con.screen.cursor_col, 80);
  // Scan lines are held within 0 to 31.
  console_set_cursor_shape(con, -1, 40);
  EXPECT_EQ(con.screen.cursor_top, 0);
  EXPECT_EQ(con.screen.cursor_bottom, 31);
}

}  // namespace
}  // namespace mv
