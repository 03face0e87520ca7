// The console renderer: a pure function from two frames to the terminal bytes
// that turn the first into the second, drawn with CP437's Unicode forms
// (platform/charset.h). No I/O here; console_terminal.cpp writes the bytes.
//
// Frames are compared cell by cell; a run of changed cells in a row is written
// after one cursor move, and short stretches of unchanged cells between two
// changes are rewritten rather than jumped over (a jump costs more bytes).
// Rows that moved up since the last frame (the door scrolls at every line end)
// are moved by the terminal itself, with delete-line and insert-line, and only
// the rows that came in are drawn: a scroll costs one row, not the window.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/charset.h"
#include "platform/console.h"

namespace mv {

namespace {

struct Glyph {
  char bytes[4];
  uint8_t size;
};

Glyph utf8_of(char32_t cp) {
  std::string bytes;
  append_utf8(bytes, cp);
  Glyph g{};
  std::memcpy(g.bytes, bytes.data(), bytes.size());
  g.size = static_cast<uint8_t>(bytes.size());
  return g;
}

// What the terminal is sent for each CP437 code: 0 and 255 as plain blanks.
const std::array<Glyph, 256>& glyphs() {
  static const std::array<Glyph, 256> table = [] {
    std::array<Glyph, 256> t{};
    for (size_t i = 0; i < t.size(); ++i)
      t[i] = utf8_of(i == 0 || i == 255 ? U' ' : cp437_to_unicode(static_cast<uint8_t>(i)));
    return t;
  }();
  return table;
}

// The glyphs of the control codes are emoji-like symbols that some terminals
// draw two columns wide; the cursor is placed anew after each of them.
bool width_uncertain(uint8_t ch) {
  return (ch >= 1 && ch < 32) || ch == 127;
}

// PC colour number (bit 0 blue, 1 green, 2 red) to ANSI (bit 0 red, 2 blue).
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void append_number(std::string& out, int n) {
  char buf[12];
  auto res = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, res.ptr);
}

void append_move(std::string& out, int row, int col) {
  out += "\x1b[";
  append_number(out, row);
  if (col != 1) {
    out += ';';
    append_number(out, col);
  }
  out += 'H';
}

// The pen a cell is drawn with: the attribute itself in colour; in
// monochrome the MDA's reading of it, as flags above bit 8.
enum MonoFlag {
  mono = 0x100,
  mono_bold = 0x200,
  mono_under = 0x400,
  mono_blink = 0x800,
  mono_reverse = 0x1000,
  mono_hidden = 0x2000
};

int pen_of(uint8_t attr, bool monochrome) {
  if (!monochrome) return attr;
  int fg = attr & 7, bg = (attr >> 4) & 7;
  if (fg == 0 && bg == 0) return mono | mono_hidden;
  int pen = mono;
  if (attr & 0x08) pen |= mono_bold;
  if (attr & 0x80) pen |= mono_blink;
  if (fg == 0 && bg == 7) {
    pen |= mono_reverse;
  } else if (fg == 1) {
    pen |= mono_under;
  }
  return pen;
}

void append_pen(std::string& out, int pen) {
  out += "\x1b[0";
  if (pen & mono) {
    if (pen & mono_bold) out += ";1";
    if (pen & mono_under) out += ";4";
    if (pen & mono_blink) out += ";5";
    if (pen & mono_reverse) out += ";7";
  } else {
    int fg = pen & 7, bg = (pen >> 4) & 7;
    out += ';';
    append_number(out, ((pen & 0x08) ? 90 : 30) + ansi_colour[fg]);
    out += ';';
    append_number(out, 40 + ansi_colour[bg]);
    if (pen & 0x80) out += ";5";
  }
  out += 'm';
}

// Block when the cursor covers at least half the cell (8 scan lines on a
// colour adapter, 14 on a monochrome one), else underline.
bool cursor_is_block(const Screen& s, bool monochrome) {
  int height = monochrome ? 14 : 8;
  if (s.cursor_top > s.cursor_bottom) return true;  // the PC draws a wrapped, tall cursor
  return (s.cursor_bottom - s.cursor_top + 1) * 2 >= height;
}

void append_shape(std::string& out, bool block, CursorStyle style) {
  if (style == CursorStyle::decscusr) {
    out += block ? "\x1b[1 q" : "\x1b[3 q";  // blinking, as the PC's hardware cursor
  } else if (style == CursorStyle::linux_console) {
    out += block ? "\x1b[?6c" : "\x1b[?2c";
  }
}

int clamp(int v, int lo, int hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Unchanged cells between two changes that are rewritten instead of jumped.
constexpr int max_gap = 4;

// Rows top..bottom (0-based) of the last frame moved up by `lines`.
struct Scroll {
  int top = 0, bottom = -1, lines = 0;
};

bool same_row(const Cell* a, const Cell* b) {
  return std::memcmp(a, b, sizeof(Cell) * console_cols) == 0;
}

// The scroll that lets the most rows of `now` be taken from `last` as they
// are, within the band of rows that changed (top..bottom); none unless it
// keeps at least two rows more than drawing in place does, because the rows
// a scroll brings in are drawn whole where in place a few cells might do.
Scroll find_scroll(const Screen& last, const Screen& now, const bool changed[console_rows], int top,
                   int bottom) {
  int height = bottom - top + 1;
  Scroll best;
  if (height < 3) return best;
  int in_place = 0;
  for (int r = top; r <= bottom; ++r) in_place += changed[r] ? 0 : 1;
  int best_kept = in_place + 1;
  for (int k = 1; k < height && height - k > best_kept; ++k) {
    int kept = 0;
    for (int r = top; r + k <= bottom; ++r) {
      // Give up on a shift that can no longer win.
      if (kept + (bottom - k - r + 1) <= best_kept) break;
      if (same_row(now.cells[r], last.cells[r + k])) ++kept;
    }
    if (kept > best_kept) {
      best = {top, bottom, k};
      best_kept = kept;
    }
  }
  return best;
}

// Scrolls rows top..bottom up on the terminal without a scroll region, so no
// mode is left behind if the frame is cut short: delete the lines at the top,
// which pulls up everything below, then insert as many above the first row
// below the window, which puts those rows back.
void append_scroll(std::string& out, const Scroll& s, int hidden) {
  append_move(out, s.top + 1 - hidden, 1);
  out += "\x1b[";
  append_number(out, s.lines);
  out += 'M';
  if (s.bottom + 1 < console_rows) {
    append_move(out, s.bottom + 2 - s.lines - hidden, 1);
    out += "\x1b[";
    append_number(out, s.lines);
    out += 'L';
  }
}

// The part of the model a terminal of the options' size shows: the model's
// rows below the first `hidden` ones, its columns up to `cols`.
struct View {
  int hidden = 0;
  int cols = console_cols;
};

View view_of(const RenderOptions& options) {
  return {console_rows - clamp(options.rows, 1, console_rows),
          clamp(options.cols, 1, console_cols)};
}

// The terminal as the frame's bytes leave it: where its cursor is and the
// pen it draws with (0 and -1: not known), and whether a cell was drawn.
// Rows and columns are the terminal's; cells are put by the model's.
struct Painter {
  std::string& out;
  const RenderOptions& options;
  View view = view_of(options);
  const std::array<Glyph, 256>& glyph = glyphs();
  int at_row = 0, at_col = 0;
  int pen = -1;
  bool drew = false;

  // One cell at the model's (row, col), 1-based, moving and changing the pen
  // as needed; nothing for a cell the terminal does not show.
  void put(int model_row, int col, Cell cell) {
    if (model_row <= view.hidden || col > view.cols) return;
    const int row = model_row - view.hidden;
    if (at_row != row || at_col != col) append_move(out, row, col);
    int cell_pen = pen_of(cell.attr, options.monochrome);
    uint8_t ch = cell.ch;
    if (cell_pen & mono_hidden) {
      ch = ' ';
      cell_pen = mono;
    }
    if (cell_pen != pen) {
      append_pen(out, cell_pen);
      pen = cell_pen;
    }
    const Glyph& g = glyph[ch];
    out.append(g.bytes, g.size);
    at_row = row;
    at_col = col + 1;
    // Autowrap is off, so after the last column the cursor stays put.
    if (col == view.cols || width_uncertain(ch)) at_row = 0;
  }
};

// Which rows (0-based) the frame changes, and what each changed row of the
// terminal shows before the frame draws: the last frame's row, moved by a
// scroll, or nothing known (nullptr: drawn whole).
struct RowPlan {
  bool changed[console_rows] = {};
  const Cell* shows[console_rows] = {};
  int changed_rows = 0;
  int first_row = console_rows, end_row = 0;  // changed: first_row..end_row-1
};

// Rows the terminal does not show never count as changed.
RowPlan plan_rows(const Screen& last, const Screen& now, bool full, int hidden) {
  RowPlan plan;
  for (int r = hidden; r < console_rows; ++r) {
    plan.changed[r] = full || !same_row(last.cells[r], now.cells[r]);
    if (plan.changed[r]) {
      ++plan.changed_rows;
      plan.first_row = std::min(plan.first_row, r);
      plan.end_row = r + 1;
    }
  }
  for (int r = plan.first_row; r < plan.end_row; ++r)
    plan.shows[r] = full ? nullptr : last.cells[r];
  return plan;
}

// Moves rows up on the terminal when that keeps enough of them, and notes
// in the plan what the rows show afterwards.
void scroll_rows(Painter& p, RowPlan& plan, const Screen& last, const Screen& now) {
  // Fewer changed rows than three can never give a scroll that pays.
  if (plan.changed_rows < 3) return;
  Scroll scroll = find_scroll(last, now, plan.changed, plan.first_row, plan.end_row - 1);
  if (scroll.lines <= 0) return;
  append_scroll(p.out, scroll, p.view.hidden);
  for (int r = scroll.top; r <= scroll.bottom; ++r) {
    int from = r + scroll.lines;
    plan.shows[r] = from <= scroll.bottom ? last.cells[from] : nullptr;
    plan.changed[r] = plan.shows[r] == nullptr || !same_row(plan.shows[r], now.cells[r]);
  }
  // Delete-line and insert-line leave the cursor where they like.
  p.at_row = 0;
}

// Draws row (1-based) from what it shows (`was`, nullptr: unknown) to `is`:
// runs of changed cells, each run taking in short unchanged gaps.
void draw_row(Painter& p, int row, const Cell* was, const Cell* is) {
  const bool whole = was == nullptr;
  int c = 0;
  while (c < console_cols) {
    if (!whole && was[c] == is[c]) {
      ++c;
      continue;
    }
    int end = c + 1;  // one past the last cell of the run
    if (whole) {
      end = console_cols;
    } else {
      for (int j = end, gap = 0; j < console_cols; ++j) {
        if (was[j] == is[j]) {
          if (++gap > max_gap) break;
        } else {
          gap = 0;
          end = j + 1;
        }
      }
    }
    for (int k = c; k < end; ++k) p.put(row, k + 1, is[k]);
    p.drew = true;
    c = end;
  }
}

// The cursor where `now` has it, with its visibility and shape when they
// changed (everything on a full frame).
void place_cursor(Painter& p, const Screen& last, const Screen& now, bool full) {
  const View& v = p.view;
  int row = clamp(now.cursor_row, v.hidden + 1, console_rows) - v.hidden;
  int col = clamp(now.cursor_col, 1, v.cols);
  bool moved = row != clamp(last.cursor_row, v.hidden + 1, console_rows) - v.hidden ||
               col != clamp(last.cursor_col, 1, v.cols);
  if ((full || p.drew || moved) && (p.at_row != row || p.at_col != col))
    append_move(p.out, row, col);
  if (full || now.cursor_visible != last.cursor_visible) {
    p.out += now.cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
  }
  bool block = cursor_is_block(now, p.options.monochrome);
  if (full || block != cursor_is_block(last, p.options.monochrome)) {
    append_shape(p.out, block, p.options.cursor_style);
  }
}

}  // namespace

std::string render_frame(const Screen& last, const Screen& now, bool full) {
  return render_frame(last, now, full, RenderOptions{});
}

std::string render_frame(const Screen& last, const Screen& now, bool full,
                         const RenderOptions& options) {
  std::string out;
  if (full) out.reserve(size_t{console_rows} * (console_cols * 2 + 16));
  Painter painter{out, options};
  RowPlan plan = plan_rows(last, now, full, painter.view.hidden);
  if (!full) scroll_rows(painter, plan, last, now);
  for (int r = plan.first_row; r < plan.end_row; ++r)
    if (plan.changed[r]) draw_row(painter, r + 1, plan.shows[r], now.cells[r]);
  place_cursor(painter, last, now, full);
  return out;
}

}  // namespace mv
