// The renderer on a real pty, read back through libvterm: what the sysop's
// terminal shows must be the model, cell by cell (characters, colours,
// cursor), whether drawn in one frame or in many small ones.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/console.h"

namespace mv {
namespace {

// A reference terminal (of 25 x 80 unless given) fed from bytes.
struct RefTerm {
  // Owned, and freed by the destructor; screen belongs to it and must not be freed on its own.
  VTerm* vt;
  VTermScreen* screen;
  // State that no cell holds, kept up to date by the callbacks below as bytes are fed.
  bool cursor_visible = true;
  int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
  int bells = 0;

  explicit RefTerm(int rows = console_rows, int cols = console_cols) {
    vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    // libvterm keeps the pointer to this table, so the table has to outlive the constructor: hence
    // static. The entries go by position; the two set here are the property change and the bell.
    static const VTermScreenCallbacks callbacks = {nullptr,
                                                   nullptr,
                                                   nullptr,
                                                   [](VTermProp prop, VTermValue* val, void* user) {
                                                     auto* self = static_cast<RefTerm*>(user);
                                                     if (prop == VTERM_PROP_CURSORVISIBLE)
                                                       self->cursor_visible = val->boolean;
                                                     if (prop == VTERM_PROP_CURSORSHAPE)
                                                       self->cursor_shape = val->number;
                                                     return 1;
                                                   },
                                                   [](void* user) {
                                                     ++static_cast<RefTerm*>(user)->bells;
                                                     return 1;
                                                   },
                                                   nullptr,
                                                   nullptr,
                                                   nullptr};
    // Passes this object as the callbacks' user pointer, so it must stay at its address as long as
    // vt lives.
    vterm_screen_set_callbacks(screen, &callbacks, this);
    vterm_screen_reset(screen, 1);
  }
  ~RefTerm() { vterm_free(vt); }
  // A copy would free vt a second time, and the callbacks would still write to the first object.
  RefTerm(const RefTerm&) = delete;
  RefTerm& operator=(const RefTerm&) = delete;

  void feed(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }
  // Rows and columns count from 1 here, as in the model's calls; libvterm counts from 0.
  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
    return c;
  }
  // An empty cell holds 0 and is read as a space, so a blank that was erased and one that was
  // written compare equal.
  char32_t ch(int row, int col) const {
    char32_t c = cell(row, col).chars[0];
    return c == 0 ? U' ' : c;
  }
  // Counts from 0, unlike cell and ch, so the checks subtract 1 from the model's cursor.
  VTermPos cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    return pos;
  }
};

// A pty whose slave is the console's terminal; a thread drains the master
// so that no frame can block on a full pty buffer.
class PtyConsole : public testing::Test {
 protected:
  void SetUp() override {
    struct winsize ws = {console_rows, console_cols, 0, 0};
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    // Taken before any attach changes the settings; the detach tests compare with it.
    tcgetattr(slave_, &original_);
    reader_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        // On Linux the read fails once the last slave descriptor is closed, and that ends the
        // thread. The lock is taken only after the read, so a wait for bytes does not keep take()
        // out.
        if (n <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buf, static_cast<size_t>(n));
      }
    });
    console_init(console_);
  }
  void TearDown() override {
    // Detaching needs the slave still open. The master is closed last, after the join, because the
    // reader thread uses it until then.
    console_detach(console_);
    close(slave_);  // ends the reader's reads
    reader_.join();
    close(master_);
  }

  // Everything the terminal was sent since the last call, up to a marker
  // written behind it (the pty keeps the order).
  std::string take() {
    // An operating system command ended by BEL. It is cut off before a RefTerm sees the bytes, so
    // its BEL is not counted as a bell.
    static const std::string marker = "\x1b]4242;sync\x07";
    EXPECT_EQ(write(slave_, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    // Up to 5000 pauses of 1 ms, so a lost marker fails the test after some seconds instead of
    // hanging it.
    for (int i = 0; i < 5000; ++i) {
      {
        // Held in this inner block only: the reader must be able to append while this thread
        // sleeps.
        std::lock_guard<std::mutex> lock(mutex_);
        auto at = received_.find(marker);
        if (at != std::string::npos) {
          std::string out = received_.substr(0, at);
          received_.erase(0, at + marker.size());
          return out;
        }
      }
      usleep(1000);
    }
    ADD_FAILURE() << "the pty never delivered the marker";
    return {};
  }

  // Feeds the terminal just the bytes of this one refresh, so a terminal used again and again goes
  // through the same changes as a real one.
  void refresh_into(RefTerm& term) {
    console_refresh(console_);
    term.feed(take());
  }

  int master_ = -1, slave_ = -1;
  struct termios original_ = {};
  std::thread reader_;
  // Guards received_, which the reader thread fills and take() empties.
  std::mutex mutex_;
  std::string received_;
  Console console_;
};

// PC attributes have blue in bit 0 and red in bit 2, ANSI colours the reverse, so the two bits
// change places: PC blue 1 is ANSI 4, PC cyan 3 is ANSI 6, while 0, 2, 5 and 7 stay as they are.
constexpr int ansi_of_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// 0 and 255 both show as blanks, so a plain space is expected for them and not a no-break space.
char32_t expected_char(uint8_t ch) {
  return ch == 0 || ch == 255 ? U' ' : cp437_to_unicode(ch);
}

// The terminal's cell matches the model's cell in character and colours.
void expect_cell(const RefTerm& term, const Screen& s, int row, int col) {
  Cell c = s.cells[row - 1][col - 1];
  VTermScreenCell got = term.cell(row, col);
  VTermColor fg, bg;
  // For attribute 0x1E the foreground 14 is colour 6 with the bright bit, 3 + 8 = 11, and the
  // background 1 becomes 4. Bit 7 is blink and is masked out of the background.
  vterm_color_indexed(&fg, static_cast<uint8_t>(ansi_of_pc[c.attr & 7] + (c.attr & 8)));
  vterm_color_indexed(&bg, static_cast<uint8_t>(ansi_of_pc[(c.attr >> 4) & 7]));
  // A colour can be held as an index, as RGB or as the terminal's default, and
  // vterm_color_is_equal tells those kinds apart. Converting all four makes it a comparison of the
  // colours alone.
  vterm_screen_convert_color_to_rgb(term.screen, &fg);
  vterm_screen_convert_color_to_rgb(term.screen, &bg);
  vterm_screen_convert_color_to_rgb(term.screen, &got.fg);
  vterm_screen_convert_color_to_rgb(term.screen, &got.bg);
  EXPECT_EQ(term.ch(row, col), expected_char(c.ch)) << "row " << row << " col " << col;
  EXPECT_TRUE(vterm_color_is_equal(&got.fg, &fg))
      << "fg at row " << row << " col " << col << " attr " << int(c.attr);
  EXPECT_TRUE(vterm_color_is_equal(&got.bg, &bg))
      << "bg at row " << row << " col " << col << " attr " << int(c.attr);
  EXPECT_EQ(got.attrs.blink, (c.attr & 0x80) ? 1u : 0u) << "row " << row << " col " << col;
}

// A terminal of rows x cols shows the model from row 26 - rows on, as far
// as its columns go, with the cursor inside it.
void expect_view(const RefTerm& term, const Screen& s, int rows, int cols) {
  // With 24 rows one is hidden: terminal row 1 shows model row 2, and row 24 shows row 25, the
  // status line. A cursor above the visible part is expected on the top row, one past the last
  // column on that column.
  const int hidden = console_rows - rows;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c)
      EXPECT_EQ(term.ch(r, c), expected_char(s.cells[r + hidden - 1][c - 1].ch))
          << "row " << r << " col " << c;
  }
  EXPECT_EQ(term.cursor().row, std::max(s.cursor_row - hidden, 1) - 1);
  EXPECT_EQ(term.cursor().col, std::min(s.cursor_col, cols) - 1);
}

void expect_screen(const RefTerm& term, const Screen& s) {
  for (int r = 1; r <= console_rows; ++r) {
    for (int c = 1; c <= console_cols; ++c) expect_cell(term, s, r, c);
  }
  EXPECT_EQ(term.cursor().row, s.cursor_row - 1);
  EXPECT_EQ(term.cursor().col, s.cursor_col - 1);
  EXPECT_EQ(term.cursor_visible, s.cursor_visible);
}

// A box, every CP437 character, every attribute and a status line.
void draw_sample(Console& con) {
  std::string top = "\xda" + std::string(20, '\xc4') + "\xbf";
  std::string mid = "\xb3" + std::string(20, ' ') + "\xb3";
  std::string bottom = "\xc0" + std::string(20, '\xc4') + "\xd9";
  console_write_at(con, 1, 1, top, 0x1F);
  console_write_at(con, 2, 1, mid, 0x1F);
  console_write_at(con, 3, 1, bottom, 0x1F);
  // 64 to a line: character 127 goes to row 6, column 64, and 128 starts row 7. Through
  // console_write_at the control codes are cells like the others, not acted on as in
  // console_teletype.
  for (int i = 0; i < 256; ++i) {
    char ch = static_cast<char>(i);
    console_write_at(con, 5 + i / 64, 1 + i % 64, std::string_view(&ch, 1), 0x07);
    console_write_at(con, 10 + i / 64, 1 + i % 64, "A", static_cast<uint8_t>(i));
  }
  console_write_at(con, 25, 1, std::string(78, ' '), 0x70);
  console_write_at(con, 25, 2, "Jim Sysop                     ", 0x7E);
  console_write_at(con, 25, 32, "\xb3", 0x70);
  console_write_at(con, 25, 34, "255", 0x74);
  console_write_at(con, 25, 38, "\xb3", 0x70);
  console_write_at(con, 25, 40, "Local", 0x7B);
  // 0xF4 has bit 7 set: the one blinking part of the status line.
  console_write_at(con, 25, 65, "SysOp", 0xF4);
  console_set_cursor(con, 24, 10);
}

TEST_F(PtyConsole, ShowsEveryCharacterAndAttributeOfTheModel) {
  ASSERT_TRUE(console_attach(console_, slave_));
  draw_sample(console_);
  RefTerm term;
  refresh_into(term);
  expect_screen(term, console_.screen);
  // Spot checks of what a reader would look for.
  EXPECT_EQ(term.ch(1, 1), U'\u250C');
  EXPECT_EQ(term.ch(1, 2), U'\u2500');
  EXPECT_EQ(term.ch(1, 22), U'\u2510');
  EXPECT_EQ(term.ch(2, 1), U'\u2502');
  // Characters 1, 127, 128, 192 and 255 of the grid in draw_sample.
  EXPECT_EQ(term.ch(5, 2), U'\u263A');
  EXPECT_EQ(term.ch(6, 64), U'\u2302');
  EXPECT_EQ(term.ch(7, 1), U'\u00C7');
  EXPECT_EQ(term.ch(8, 1), U'\u2514');
  EXPECT_EQ(term.ch(8, 64), U' ');
  EXPECT_EQ(term.cell(25, 65).attrs.blink, 1u);
}

TEST_F(PtyConsole, ChangesDrawnInManyFramesEqualOneFullFrame) {
  ASSERT_TRUE(console_attach(console_, slave_));
  RefTerm term;
  refresh_into(term);
  // A fixed seed, so a failure comes back on the next run. The generator relies on unsigned
  // arithmetic wrapping, and the shift by 8 skips its lowest bits, which repeat after short
  // periods.
  uint32_t seed = 12345;
  auto rnd = [&] {
    seed = seed * 1103515245 + 12345;
    return static_cast<int>((seed >> 8) & 0xFFFF);
  };
  for (int step = 0; step < 120; ++step) {
    int kind = rnd() % 4;
    if (kind == 0) {
      std::string text(static_cast<size_t>(1 + rnd() % 12), ' ');
      for (auto& ch : text) ch = static_cast<char>(rnd() & 0xFF);
      // The start is on the screen but the text may run past column 80, so clipping is drawn too.
      console_write_at(console_, 1 + rnd() % 25, 1 + rnd() % 80, text, static_cast<uint8_t>(rnd()));
    } else if (kind == 1) {
      // The door's window, or any other window: full rows and part rows.
      int top = 1, bottom = 24, left = 1, right = 80;
      if (rnd() % 2) {
        top = 1 + rnd() % 25;
        // Keeps bottom between top and 25: from top 20 the remainder is 0 to 5. The right edge
        // below is kept within 80 the same way.
        bottom = top + rnd() % (26 - top);
        if (rnd() % 2) {
          left = 1 + rnd() % 80;
          right = left + rnd() % (81 - left);
        }
      }
      console_scroll_up(console_, top, left, bottom, right, 1 + rnd() % 4,
                        static_cast<uint8_t>(rnd() & 0x7F));
    } else if (kind == 2) {
      console_teletype(console_, "line of text\r\n", static_cast<uint8_t>(rnd()));
    } else {
      console_set_cursor(console_, 1 + rnd() % 25, 1 + rnd() % 80);
      console_show_cursor(console_, rnd() % 2);
    }
    if (step == 30 || step == 80) draw_sample(console_);
    // Refreshing at each step makes a frame build on the one before, so a wrong idea of what the
    // terminal shows can last until the final comparison.
    refresh_into(term);
  }
  // One full frame on an untouched terminal, beside the one that went through all 121 refreshes.
  RefTerm fresh;
  fresh.feed(render_frame(Screen{}, console_.screen, true));
  expect_screen(term, console_.screen);
  expect_screen(fresh, console_.screen);
}

TEST(RenderFrame, DrawsOnlyWhatChanged) {
  Screen a;
  for (int r = 0; r < console_rows; ++r) {
    for (int c = 0; c < console_cols; ++c)
      a.cells[r][c] = Cell{static_cast<uint8_t>('A' + c % 26), 0x1E};
  }
  EXPECT_EQ(render_frame(a, a, false), "");
  Screen b = a;
  b.cells[9][39] = Cell{'x', 0x1E};
  b.cells[9][41] = Cell{'y', 0x1E};  // one unchanged cell between: one run
  // Attribute 0x1E becomes 93;44, bright yellow on blue. The O and Q around the y are the old
  // cells, 'A' + 40 % 26 and 'A' + 42 % 26. The cursor stands at row 1, column 1, and the move
  // back to it leaves out the column because 1 is the default.
  std::string out = render_frame(a, b, false);
  RefTerm term;
  term.feed(render_frame(Screen{}, a, true));
  term.feed(out);
  EXPECT_EQ(term.ch(10, 40), U'x');
  EXPECT_EQ(term.ch(10, 41), U'O');
  EXPECT_EQ(term.ch(10, 42), U'y');
  EXPECT_EQ(term.ch(10, 43), U'Q');
  // One move to the run, one pen, three cells, one move back to the cursor.
  EXPECT_EQ(out, "\x1b[10;40H\x1b[0;93;44mxOy\x1b[1H");
  // A cursor move alone is just the move.
  Screen c = a;
  c.cursor_row = 5;
  c.cursor_col = 7;
  EXPECT_EQ(render_frame(a, c, false), "\x1b[5;7H");
}

TEST(RenderFrame, AScrollIsLeftToTheTerminalAndOnlyTheNewRowsAreDrawn) {
  // Every row different, and a status line below the door's window.
  Console con;
  console_init(con);
  for (int r = 1; r <= console_rows; ++r) {
    std::string text = "row " + std::to_string(r) + std::string(70, static_cast<char>('a' + r));
    // Foreground 12 to 14 and background 0 to 7 change from row to row, so a row scrolled with the
    // wrong colours shows.
    console_write_at(con, r, 1, text, static_cast<uint8_t>(0x10 * (r % 8) + 0x0E - r % 3));
  }
  console_write_at(con, 25, 1, std::string(78, ' '), 0x70);
  const Screen before = con.screen;
  const std::string full = render_frame(Screen{}, before, true);
  // The average cost of a row in a full frame, the measure for the limit below.
  const size_t row_bytes = full.size() / console_rows;
  struct Case {
    int top, bottom, lines;
    bool new_text;  // a line of output on the window's new bottom row
  } cases[] = {
      {1, 24, 1, true}, {1, 24, 1, false}, {1, 24, 4, true},
      {1, 25, 1, true}, {3, 20, 2, false}, {1, 24, 20, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.top << "-" << c.bottom << " by " << c.lines);
    con.screen = before;
    console_scroll_up(con, c.top, 1, c.bottom, 80, c.lines, 0x07);
    if (c.new_text) console_write_at(con, c.bottom, 1, "FILE1.ZIP  1000 bytes", 0x0B);
    // Just behind the 21 characters of the new text.
    console_set_cursor(con, c.bottom, 22);
    std::string out = render_frame(before, con.screen, false);
    RefTerm term;
    term.feed(full);
    term.feed(out);
    expect_screen(term, con.screen);
    // One row's worth for each new row and one to spare for the scroll and the cursor: by 1 line
    // that is 2 rows, while drawing a 24-row window again would take about 24.
    EXPECT_LE(out.size(), static_cast<size_t>(c.lines + 1) * row_bytes);
  }
}

TEST(RenderFrame, ATerminalSmallerThanTheConsoleKeepsTheStatusLineOnItsLastRow) {
  struct {
    int rows, cols;
  } sizes[] = {{24, 80}, {20, 60}, {25, 40}, {1, 80}};
  for (auto [rows, cols] : sizes) {
    SCOPED_TRACE(testing::Message() << rows << "x" << cols);
    Console con;
    console_init(con);
    for (int r = 1; r <= console_rows; ++r) {
      // At least 81 characters, clipped to 80, so every column has something to compare.
      std::string text = "row " + std::to_string(r) + std::string(76, static_cast<char>('a' + r));
      console_write_at(con, r, 1, text, 0x07);
    }
    console_write_at(con, 25, 1, " Jim Sysop ³ ALT+C", 0x70);
    // Column 70 is past the edge of the 60 and 40 column terminals.
    console_set_cursor(con, 24, 70);
    RenderOptions options;
    options.rows = rows;
    options.cols = cols;
    RefTerm term(rows, cols);
    // What the terminal was last given. Each later frame is worked out against it, so it has to be
    // set again after every render_frame.
    Screen last = con.screen;
    term.feed(render_frame(Screen{}, last, true, options));
    expect_view(term, con.screen, rows, cols);
    // The door's window scrolls, the status line changes, the cursor moves
    // into a row the terminal does not show: drawn frame by frame.
    for (int step = 0; step < 6; ++step) {
      console_scroll_up(con, 1, 1, 24, 80, 1 + step % 2, 0x07);
      console_write_at(con, 24, 1, "FILE" + std::to_string(step) + ".ZIP", 0x0B);
      console_write_at(con, 25, 40, std::to_string(step), 0x7B);
      // Step 3 puts the cursor in model row 1, which is hidden on the terminals with less than 25
      // rows; their top row must take it.
      console_set_cursor(con, step == 3 ? 1 : 24, 10 + step);
      term.feed(render_frame(last, con.screen, false, options));
      last = con.screen;
      expect_view(term, con.screen, rows, cols);
    }
  }
}

TEST(RenderFrame, CursorVisibilityAndShapeFollowTheModel) {
  struct Case {
    // First and last scan line of the cursor. A cursor of two low lines is an underline and one of
    // eight lines a block: 6-7 and 0-7 in colour, 11-12 and 5-12 in monochrome.
    int top, bottom;
    bool monochrome;
    int shape;
  } cases[] = {
      {6, 7, false, VTERM_PROP_CURSORSHAPE_UNDERLINE},
      {0, 7, false, VTERM_PROP_CURSORSHAPE_BLOCK},
      {11, 12, true, VTERM_PROP_CURSORSHAPE_UNDERLINE},
      {5, 12, true, VTERM_PROP_CURSORSHAPE_BLOCK},
  };
  for (const auto& c : cases) {
    Screen before, after;
    after.cursor_top = c.top;
    after.cursor_bottom = c.bottom;
    after.cursor_visible = false;
    RenderOptions options{c.monochrome, CursorStyle::decscusr};
    RefTerm term;
    term.feed(render_frame(before, before, true, options));
    // No cell differs between the two screens, so the hidden cursor has to be noticed as a change
    // by itself.
    term.feed(render_frame(before, after, false, options));
    EXPECT_EQ(term.cursor_shape, c.shape) << c.top << "-" << c.bottom;
    EXPECT_FALSE(term.cursor_visible);
  }
  // Without DECSCUSR no shape is sent at all.
  Screen s;
  // A DECSCUSR sequence ends in a space and a q, which is what the search looks for.
  RenderOptions none{false, CursorStyle::none};
  EXPECT_EQ(render_frame(s, s, true, none).find(" q"), std::string::npos);
}

TEST(RenderFrame, MonochromeShowsIntensityUnderlineReverseBlinkOnly) {
  // Foreground 1 on black stands for underline, 0x70 with or without blink for reverse, and 0 or 8
  // on black for invisible. The other pairs are plain or bold by bit 3: 0x7E is bold and not
  // reversed, 0x74 is plain.
  struct Case {
    uint8_t attr;
    bool visible, bold, underline, reverse, blink;
  } cases[] = {
      {0x07, true, false, false, false, false},  {0x0F, true, true, false, false, false},
      {0x01, true, false, true, false, false},   {0x09, true, true, true, false, false},
      {0x70, true, false, false, true, false},   {0xF0, true, false, false, true, true},
      {0x87, true, false, false, false, true},   {0x00, false, false, false, false, false},
      {0x88, false, false, false, false, false}, {0x7E, true, true, false, false, false},
      {0x1F, true, true, false, false, false},   {0x74, true, false, false, false, false},
  };
  Screen s;
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
    s.cells[0][i] = Cell{'M', cases[i].attr};
  RefTerm term;
  term.feed(render_frame(Screen{}, s, true, RenderOptions{true, CursorStyle::none}));
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    const auto& c = cases[i];
    VTermScreenCell got = term.cell(1, i + 1);
    SCOPED_TRACE(testing::Message() << "attr " << std::hex << int(c.attr));
    // An invisible cell is expected as a space, and 0x88 must not blink though its blink bit is
    // set.
    EXPECT_EQ(term.ch(1, i + 1), c.visible ? U'M' : U' ');
    EXPECT_EQ(got.attrs.bold, c.bold ? 1u : 0u);
    EXPECT_EQ(got.attrs.underline, c.underline ? 1u : 0u);
    EXPECT_EQ(got.attrs.reverse, c.reverse ? 1u : 0u);
    EXPECT_EQ(got.attrs.blink, c.blink ? 1u : 0u);
    // No colour may be set at all, so both stay the terminal's own defaults.
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&got.fg));
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&got.bg));
  }
}

TEST(Cp437, RoundTripsAndKnowsTheLookAlikes) {
  for (int i = 1; i < 256; ++i) {
    EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(i))), i) << i;
  }
  // Beta is taken for the sharp s, 225, which it resembles; a character without a counterpart
  // gives -1; a bare control code point gives its own number, although character 1 is drawn as a
  // smiling face.
  EXPECT_EQ(unicode_to_cp437(U'\u03B2'), 225);
  EXPECT_EQ(unicode_to_cp437(U'\u4E2D'), -1);
  EXPECT_EQ(unicode_to_cp437(U'\1'), 1);
}

// A resize: the SIGWINCH makes the next refresh draw everything again, for
// the new size.
TEST_F(PtyConsole, ASigwinchRedrawsTheWholeConsoleForTheNewSize) {
  ASSERT_TRUE(console_attach(console_, slave_));
  draw_sample(console_);
  RefTerm term;
  refresh_into(term);
  expect_screen(term, console_.screen);
  struct winsize small = {24, 80, 0, 0};
  // Sets the size only. The pty is not the controlling terminal of this process, so the kernel
  // sends it no signal and the test raises one by hand.
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &small), 0);
  raise(SIGWINCH);
  // A new, empty terminal: it shows the right screen only if the refresh draws everything and not
  // just the differences.
  RefTerm resized(24, 80);
  refresh_into(resized);
  expect_view(resized, console_.screen, 24, 80);
  // The same size again: a SIGWINCH still redraws it all (the terminal may
  // have lost what it showed), and without one nothing is sent.
  raise(SIGWINCH);
  console_refresh(console_);
  std::string again = take();
  // The erase of the whole display marks a full redraw.
  EXPECT_NE(again.find("\x1b[2J"), std::string::npos);
  console_refresh(console_);
  EXPECT_EQ(take(), "");
}

TEST_F(PtyConsole, RefreshIsSilentWhenNothingChangedAndRingsBells) {
  console_bell(console_);  // before there is a terminal: not rung later
  console_refresh(console_);
  ASSERT_TRUE(console_attach(console_, slave_));
  RefTerm term;
  refresh_into(term);
  EXPECT_EQ(term.bells, 0);
  console_refresh(console_);
  EXPECT_EQ(take(), "");
  // No cell changes here, so the pending bells alone must make the refresh write, and two must
  // ring as two.
  console_bell(console_);
  console_bell(console_);
  refresh_into(term);
  EXPECT_EQ(term.bells, 2);
  console_refresh(console_);
  EXPECT_EQ(take(), "");
}

TEST_F(PtyConsole, RawWhileAttachedAndRestoredOnDetach) {
  int pipe_fds[2];
  // A pipe is no terminal: the attach has to refuse it and leave the console unattached, ready for
  // the real one below.
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_FALSE(console_attach(console_, pipe_fds[1]));
  EXPECT_FALSE(console_.attached);
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  ASSERT_TRUE(console_attach(console_, slave_));
  struct termios raw;
  tcgetattr(slave_, &raw);
  // Without line editing, echo and signal keys, each key reaches the program as a byte. The output
  // flags have to stay as they were.
  EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(raw.c_iflag & (ICRNL | IXON));
  EXPECT_EQ(raw.c_oflag, original_.c_oflag);
  RefTerm term;
  console_write_at(console_, 3, 3, "hello", 0x4F);
  console_show_cursor(console_, false);
  refresh_into(term);
  EXPECT_FALSE(term.cursor_visible);
  // Changed with no refresh after it, so only the detach can bring it to the terminal.
  console_write_at(console_, 3, 3, "HELLO", 0x4F);
  console_detach(console_);  // draws the last change, then restores
  std::string tail = take();
  term.feed(tail);
  // The line end below row 25 scrolls a terminal of 25 rows by one.
  EXPECT_EQ(term.ch(2, 3), U'H');
  // Hidden by the model before; the detach has to bring it back, along with the plain pen and, by
  // ESC [?7h, the automatic wrap at the line end.
  EXPECT_TRUE(term.cursor_visible);
  EXPECT_NE(tail.find("\x1b[0m"), std::string::npos);
  EXPECT_NE(tail.find("\x1b[?7h"), std::string::npos);
  EXPECT_EQ(term.cursor().row, console_rows - 1);  // below the drawn screen
  struct termios after;
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, original_.c_lflag);
  EXPECT_EQ(after.c_iflag, original_.c_iflag);
  EXPECT_EQ(after.c_cflag, original_.c_cflag);
  EXPECT_FALSE(console_.attached);
}

TEST_F(PtyConsole, AttachAndDetachWithoutARefreshLeaveTheScreenAlone) {
  ASSERT_TRUE(console_attach(console_, slave_));
  console_write_at(console_, 1, 1, "never shown", 0x07);
  // Unlike in the test above no frame was drawn, so the detach must not draw the pending change,
  // only restore the settings.
  console_detach(console_);
  EXPECT_EQ(take(), "");
  struct termios after;
  tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, original_.c_lflag);
}

// A child attaches the pty, draws, and leaves in one of the ways that skip
// console_detach; the terminal must be restored every time.
TEST(ConsoleRestore, OnExitAndOnFatalSignals) {
  struct Case {
    const char* name;
    int signal;  // 0: exit(0)
  } cases[] = {{"exit", 0}, {"abort", SIGABRT}, {"segv", SIGSEGV}, {"fpe", SIGFPE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int master, slave;
    // No size is given, so the pty reports 0 x 0, and the frame has to come all the same.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct termios original;
    tcgetattr(slave, &original);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A sanitizer may handle these; the terminal must come back either way,
      // but the test wants to see the signal's own ending.
      if (c.signal != 0) signal(c.signal, SIG_DFL);
      // The default action is set before the attach; set after it, it would wipe out any handler
      // the attach installs for that signal.
      static Console con;
      console_init(con);
      // Codes 3 and 4 mark a failed attach and a signal that did not kill, so neither passes for
      // the expected end.
      if (!console_attach(con, slave)) _exit(3);
      console_write_at(con, 1, 1, "dying", 0x0C);
      console_refresh(con);
      // exit and not _exit, so that handlers registered with atexit run.
      if (c.signal == 0) exit(0);
      raise(c.signal);
      _exit(4);
    }
    std::string seen;
    int status = 0;
    // Reads while it waits: a child blocked on a full pty buffer would never end. The 50 ms of the
    // poll also keep the loop from spinning.
    for (;;) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) seen.append(buf, static_cast<size_t>(n));
      }
      if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    if (c.signal == 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      // The signal must still be what ends the child: restoring the terminal may not turn a crash
      // into a normal exit.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
    struct termios after;
    // Works after the child has gone because this process holds the slave open too.
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag, original.c_lflag);
    EXPECT_EQ(after.c_iflag, original.c_iflag);
    // The frame itself shows the cursor too: wait for the whole restore,
    // which may still be on its way through the pty after the child is gone.
    const std::string restored = "\x1b[0m\x1b[?25h\x1b[?7h";
    // At most 100 polls of up to 50 ms, about 5 seconds, before the checks below fail.
    for (int waits = 0; waits < 100 && seen.find(restored) == std::string::npos; ++waits) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) seen.append(buf, static_cast<size_t>(n));
      }
    }
    EXPECT_NE(seen.find("dying"), std::string::npos);
    EXPECT_NE(seen.find(restored), std::string::npos);
    close(master);
    close(slave);
  }
}

}  // namespace
}  // namespace mv
