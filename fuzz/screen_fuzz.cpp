// The sysop's screen along its whole path: arbitrary bytes, cut into chunks
// as print_text calls cut them, through the local ANSI interpreter into the
// console model, and every change of the model through the renderer into a
// reference terminal (libvterm) as the sysop's terminal would get it.
//
// After every chunk the interpreter's cursor is inside the window and is the
// model's cursor, a pending wrap waits only at the right edge, and row 25 (the
// status line's) is as it was. At the end the reference terminal shows the
// model cell for cell (character, colours or the monochrome reading, blink)
// with the cursor where the model has it, and so does a terminal that got one
// full frame: frames drawn one after another add up to the same screen.
//
// Input: a byte choosing the adapter and the start row, a byte seeding the
// chunk sizes and choosing the cursor style, then the bytes.
#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/local_ansi_fuzz.h"
#include "platform/console.h"

namespace {

using mvfuzz::check;

constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A 25 x 80 terminal as the renderer's frames expect it: autowrap off.
struct RefTerm {
  VTerm* vt = vterm_new(mv::console_rows, mv::console_cols);
  VTermScreen* screen = nullptr;

  RefTerm() {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    feed("\x1b[?7l");
  }
  ~RefTerm() { vterm_free(vt); }
  RefTerm(const RefTerm&) = delete;
  RefTerm& operator=(const RefTerm&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
};

bool same_colour(VTermScreen* screen, VTermColor got, int index) {
  VTermColor want;
  vterm_color_indexed(&want, static_cast<uint8_t>(index));
  vterm_screen_convert_color_to_rgb(screen, &want);
  vterm_screen_convert_color_to_rgb(screen, &got);
  return vterm_color_is_equal(&got, &want);
}

// The terminal shows the model: every cell and the cursor.
void check_terminal(const RefTerm& term, const mv::Screen& s, bool monochrome) {
  for (int r = 0; r < mv::console_rows; ++r) {
    for (int c = 0; c < mv::console_cols; ++c) {
      mv::Cell cell = s.cells[r][c];
      int fg = cell.attr & 7, bg = (cell.attr >> 4) & 7;
      bool hidden = monochrome && fg == 0 && bg == 0;
      VTermScreenCell got;
      vterm_screen_get_cell(term.screen, VTermPos{r, c}, &got);
      char32_t want =
          hidden || cell.ch == 0 || cell.ch == 255 ? U' ' : mv::cp437_to_unicode(cell.ch);
      char32_t shown = got.chars[0] == 0 ? U' ' : got.chars[0];
      check(shown == want, "the terminal shows the model's character");
      if (hidden) continue;
      check(got.attrs.blink == ((cell.attr & 0x80) ? 1u : 0u), "blink as the attribute says");
      if (monochrome) {
        check(got.attrs.bold == ((cell.attr & 0x08) ? 1u : 0u), "intensity as the MDA shows it");
        check(got.attrs.reverse == (fg == 0 && bg == 7 ? 1u : 0u), "reverse as the MDA shows it");
        check(got.attrs.underline == (fg == 1 ? 1u : 0u), "underline as the MDA shows it");
      } else {
        check(same_colour(term.screen, got.fg, ansi_of_pc[fg] + (cell.attr & 8)),
              "the model's foreground");
        check(same_colour(term.screen, got.bg, ansi_of_pc[bg]), "the model's background");
      }
    }
  }
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(term.vt), &pos);
  check(pos.row == s.cursor_row - 1 && pos.col == s.cursor_col - 1,
        "the terminal's cursor is the model's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool monochrome = data[0] & 1;
  mvfuzz::AnsiScreen screen(monochrome, 1 + (data[0] >> 1) % 24);
  const mv::Screen& model = screen.console.screen;
  const mv::CursorStyle styles[] = {mv::CursorStyle::decscusr, mv::CursorStyle::linux_console,
                                    mv::CursorStyle::none};
  const mv::RenderOptions options{monochrome, styles[data[1] % 3]};

  // The first frame draws everything, as on the terminal's first refresh;
  // each chunk's change goes after it.
  RefTerm term;
  mv::Screen shown;
  term.feed(mv::render_frame(shown, model, true, options));
  shown = model;
  screen.write(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2), data[1], [&] {
    term.feed(mv::render_frame(shown, model, false, options));
    shown = model;
  });
  check_terminal(term, model, monochrome);
  RefTerm fresh;
  fresh.feed(mv::render_frame(mv::Screen{}, model, true, options));
  check_terminal(fresh, model, monochrome);
  return 0;
}
