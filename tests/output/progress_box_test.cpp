// The transfer's box on the console model: where it draws, what it leaves
// alone, and that closing it gives back every cell it covered.
#include "door/output/progress_box.h"

#include <gtest/gtest.h>

#include <string>

namespace mv {
namespace {

// Every cell different, so a cell the box should not have touched shows.
void pattern(Console& con) {
  console_init(con);
  for (int r = 0; r < console_rows; ++r)
    for (int c = 0; c < console_cols; ++c)
      con.screen.cells[r][c] =
          Cell{static_cast<uint8_t>('!' + (r * 7 + c) % 90), static_cast<uint8_t>(r + 1)};
  con.screen.cursor_row = 24;
  con.screen.cursor_col = 17;
}

std::string text_at(const Console& con, int row, int col, int length) {
  std::string s;
  for (int c = col; c < col + length; ++c)
    s += static_cast<char>(con.screen.cells[row - 1][c - 1].ch);
  return s;
}

bool inside_box(int row, int col) {
  return row >= progress_box_top && row < progress_box_top + progress_box_rows &&
         col >= progress_box_left && col < progress_box_left + progress_box_cols;
}

TEST(ProgressBox, DrawsOnlyInsideItsFrameAndCloseGivesEveryCellBack) {
  Console con;
  pattern(con);
  const Screen before = con.screen;
  ProgressBox box;
  progress_box_open(box, con);
  const std::string long_name(80, 'N');
  for (int redraw = 0; redraw < 3; ++redraw)
    progress_box_draw(
        box, con, "ZModem Download",
        {{"File", long_name}, {"Bytes", "1,024 of 300,007 (0%)"}, {"Elapsed", "0:00:01"}});

  for (int r = 1; r <= console_rows; ++r) {
    for (int c = 1; c <= console_cols; ++c) {
      if (!inside_box(r, c)) {
        EXPECT_EQ(con.screen.cells[r - 1][c - 1], before.cells[r - 1][c - 1]) << r << "," << c;
      }
    }
  }
  EXPECT_EQ(con.screen.cursor_row, 24);
  EXPECT_EQ(con.screen.cursor_col, 17);

  // The frame, the title in its top edge, a row's label and value, and a
  // value too long for the box cut at the frame.
  EXPECT_EQ(text_at(con, 9, 13, 1), "\xC9");
  EXPECT_EQ(text_at(con, 9, 68, 1), "\xBB");
  EXPECT_EQ(text_at(con, 15, 13, 1), "\xC8");
  EXPECT_EQ(text_at(con, 15, 68, 1), "\xBC");
  EXPECT_EQ(text_at(con, 9, 32, 17), " ZModem Download ");
  EXPECT_EQ(text_at(con, 11, 15, 30), "Bytes     1,024 of 300,007 (0%");
  EXPECT_EQ(text_at(con, 10, 25, 42), std::string(42, 'N'));
  EXPECT_EQ(text_at(con, 10, 67, 2), " \xBA");
  // Rows the caller did not fill are blank inside the frame.
  EXPECT_EQ(text_at(con, 13, 14, 54), std::string(54, ' '));
  EXPECT_EQ(con.screen.cells[12][13].attr, 0x1F);

  progress_box_close(box, con);
  for (int r = 1; r <= console_rows; ++r)
    for (int c = 1; c <= console_cols; ++c)
      EXPECT_EQ(con.screen.cells[r - 1][c - 1], before.cells[r - 1][c - 1]) << r << "," << c;
  // Once closed, a late redraw draws nothing.
  progress_box_draw(box, con, "late", {});
  for (int c = 1; c <= console_cols; ++c)
    EXPECT_EQ(con.screen.cells[8][c - 1], before.cells[8][c - 1]) << c;
}

}  // namespace
}  // namespace mv
