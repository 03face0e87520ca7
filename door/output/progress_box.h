// The box on the sysop's console while a protocol transfer runs: a frame over
// the middle of the caller's screen with a title and a few labelled values.
// It draws into the console model only, never on the line; the cells under it
// are kept when it opens and put back when it closes, so the caller's screen
// is whole again afterwards. Row 25 (the status line) is never touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace mv {

inline constexpr int progress_box_top = 9;
inline constexpr int progress_box_left = 13;
inline constexpr int progress_box_rows = 7;   // a frame around five values
inline constexpr int progress_box_cols = 56;  // columns 13 to 68

struct ProgressRow {
  std::string label;  // up to 9 characters
  std::string value;  // cut to what fits
};

struct ProgressBox {
  bool open = false;
  Cell saved[progress_box_rows][progress_box_cols];
};

// Keeps the cells the box will cover; drawing happens in progress_box_draw.
void progress_box_open(ProgressBox& box, Console& console);
// The frame with the title in its top edge and up to five rows; a no-op
// while the box is not open.
void progress_box_draw(ProgressBox& box, Console& console, std::string_view title,
                       const std::vector<ProgressRow>& rows);
// Puts back what the box covered.
void progress_box_close(ProgressBox& box, Console& console);

}  // namespace mv
