// The transfer's box over the console model; see progress_box.h. The frame is
// CP437's double line, white on blue, the title and the values yellow, the
// labels light cyan, so it stands apart from whatever the caller's screen
// shows.
#include "door/output/progress_box.h"

namespace mv {

namespace {

constexpr uint8_t frame_attr = 0x1F;
constexpr uint8_t title_attr = 0x1E;
constexpr uint8_t label_attr = 0x1B;
constexpr uint8_t value_attr = 0x1E;
constexpr int inner = progress_box_cols - 2;
constexpr int label_width = 10;  // the label and the blank after it
constexpr int value_rows = progress_box_rows - 2;

// A top or bottom edge of the frame.
std::string edge(char left, char right) {
  return left + std::string(inner, '\xCD') + right;
}

}  // namespace

void progress_box_open(ProgressBox& box, Console& console) {
  for (int r = 0; r < progress_box_rows; ++r)
    for (int c = 0; c < progress_box_cols; ++c)
      box.saved[r][c] = console.screen.cells[progress_box_top - 1 + r][progress_box_left - 1 + c];
  box.open = true;
}

void progress_box_draw(ProgressBox& box, Console& console, std::string_view title,
                       const std::vector<ProgressRow>& rows) {
  if (!box.open) return;
  const int top = progress_box_top;
  const int left = progress_box_left;
  console_write_at(console, top, left, edge('\xC9', '\xBB'), frame_attr);
  std::string head = " " + std::string(title.substr(0, inner - 4)) + " ";
  console_write_at(console, top, left + 1 + (inner - static_cast<int>(head.size())) / 2, head,
                   title_attr);
  for (int i = 0; i < value_rows; ++i) {
    int row = top + 1 + i;
    console_write_at(console, row, left, "\xBA" + std::string(inner, ' ') + "\xBA", frame_attr);
    if (i >= static_cast<int>(rows.size())) continue;
    const ProgressRow& r = rows[static_cast<size_t>(i)];
    console_write_at(console, row, left + 2, r.label.substr(0, label_width - 1), label_attr);
    console_write_at(console, row, left + 2 + label_width,
                     r.value.substr(0, static_cast<size_t>(inner - 2 - label_width)), value_attr);
  }
  console_write_at(console, top + progress_box_rows - 1, left, edge('\xC8', '\xBC'), frame_attr);
}

void progress_box_close(ProgressBox& box, Console& console) {
  if (!box.open) return;
  for (int r = 0; r < progress_box_rows; ++r)
    for (int c = 0; c < progress_box_cols; ++c)
      console.screen.cells[progress_box_top - 1 + r][progress_box_left - 1 + c] = box.saved[r][c];
  box.open = false;
}

}  // namespace mv
