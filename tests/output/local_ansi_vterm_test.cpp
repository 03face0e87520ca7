// The local interpreter against a real terminal emulator (libvterm, 24 x 80):
// random streams of what the door and typical ANSI screens send must show
// the same characters, colours and cursor on both. Where the interpreter
// deliberately differs from a VT-style terminal, the stream feeds libvterm the
// equivalent, and a named test below pins the difference down.
#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "door/output/local_ansi.h"
#include "door/output/output.h"

namespace mv {

namespace {

// ANSI colour to PC colour.
constexpr int pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// libvterm reads UTF-8; a CP437 byte above 127 goes to it as a code point of
// its own (U+0100 + byte) so every cell can be matched one to one.
void put_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

char32_t vterm_char_of(uint8_t byte) {
  return byte < 128 ? byte : 0x100 + byte;
}

struct Vterm {
  VTerm* vt;
  VTermScreen* screen;
  Vterm() {
    vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~Vterm() { vterm_free(vt); }
  void write(const std::string& s) { vterm_input_write(vt, s.data(), s.size()); }
  VTermPos cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
    return p;
  }
  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &c);
    return c;
  }
};

int vterm_fg(const VTermScreenCell& c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c.fg)) return 7;
  return pc_colour[c.fg.indexed.idx & 7];
}
int vterm_bg(const VTermScreenCell& c) {
  if (VTERM_COLOR_IS_DEFAULT_BG(&c.bg)) return 0;
  return pc_colour[c.bg.indexed.idx & 7];
}

struct Pair {
  Console console;
  LocalAnsi ansi;
  Vterm vterm;
  Pair() {
    console_init(console);
    local_ansi_init(ansi, console);
  }
};

// Compares rows 1-24 and the cursor; a blank shows only its background.
::testing::AssertionResult same_screen(const Pair& p) {
  for (int r = 1; r <= 24; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell& ours = p.console.screen.cells[r - 1][c - 1];
      VTermScreenCell theirs = p.vterm.cell(r, c);
      char32_t ch = theirs.chars[0] ? theirs.chars[0] : U' ';
      int fg = vterm_fg(theirs) | (theirs.attrs.bold ? 8 : 0);
      int bg = vterm_bg(theirs);
      bool blank = ours.ch == ' ';
      if (ch != vterm_char_of(ours.ch) || bg != ((ours.attr >> 4) & 7) ||
          (!blank && (fg != (ours.attr & 15) || theirs.attrs.blink != ((ours.attr & 0x80) != 0)))) {
        return ::testing::AssertionFailure()
               << "cell " << r << "," << c << ": ours ch " << int(ours.ch) << " attr "
               << int(ours.attr) << ", libvterm ch " << int(ch) << " fg " << fg << " bg " << bg
               << " blink " << theirs.attrs.blink;
      }
    }
  }
  VTermPos cur = p.vterm.cursor();
  if (cur.row + 1 != p.ansi.row || cur.col + 1 != p.ansi.col) {
    return ::testing::AssertionFailure() << "cursor: ours " << p.ansi.row << "," << p.ansi.col
                                         << ", libvterm " << cur.row + 1 << "," << cur.col + 1;
  }
  return ::testing::AssertionSuccess();
}

// One piece of a stream: what the interpreter gets and what libvterm gets.
struct Piece {
  std::string ours, theirs;
};

Piece random_text(std::mt19937& rng, int len) {
  Piece p;
  for (int i = 0; i < len; ++i) {
    uint8_t b =
        rng() % 3 ? static_cast<uint8_t>(32 + rng() % 95) : static_cast<uint8_t>(160 + rng() % 96);
    if (b == 127) b = '~';
    p.ours += static_cast<char>(b);
    put_utf8(p.theirs, vterm_char_of(b));
  }
  return p;
}

// The interpreter's state steers the stream: some texts end exactly at
// column 80, and a bare LF with a wrap pending gets its libvterm equivalent.
Piece random_piece(std::mt19937& rng, const LocalAnsi& a) {
  int col = a.col;
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto same = [](std::string s) { return Piece{s, s}; };
  auto number = [&]() -> std::string {
    const char* values[] = {"", "0", "1", "2", "3", "7", "10", "24", "25", "79", "80", "99"};
    return values[pick(12)];
  };
  switch (pick(20)) {
    case 0:
    case 1:
    case 2:
      return random_text(rng, pick(5) == 0 ? 60 + pick(120) : 1 + pick(20));
    case 3:
    case 4:  // up to the right edge: the wrap is left pending
      return random_text(rng, 81 - col);
    case 5:
      return same("\r\n");
    case 6:
      if (pick(2)) return same("\r");
      // libvterm keeps a pending wrap over an LF that scrolls; here every
      // movement cancels it (CUF at the right edge cancels it there too).
      return a.pending_wrap ? Piece{"\n", "\x1b[C\n"} : same("\n");
    case 7:  // destructive backspace
      return {"\b", "\b \b"};
    case 8:  // a fixed step of 8 columns
      return {"\t", "\x1b[8C"};
    case 9:
    case 10:
      return same("\x1b[" + number() + "ABCD"[pick(4)]);
    case 11:
      return same(pick(4) ? "\x1b[" + number() + ";" + number() + "Hf"[pick(2)]
                          : "\x1b[" + number() + "H");
    case 12:
    case 13: {  // the door's colour changes
      int fg = pick(32), bg = pick(8);
      return same(colour_sequence(fg & 7, bg, fg & 8, fg & 16));
    }
    case 14:
    case 15: {  // SGR as ANSI screens write it
      const char* sgr[] = {"0", "", "1", "5", "0;1", "1;5"};
      std::string s = "\x1b[" + std::string(sgr[pick(6)]);
      if (pick(2)) s += ";3" + std::to_string(pick(8));
      if (pick(2)) s += ";4" + std::to_string(pick(8));
      return same(s + "m");
    }
    case 16:
    case 17:
      return same(pick(2) ? "\x1b[K" : "\x1b[0K");
    case 18:  // clearing homes the cursor here
      return pick(3) ? same("\a") : Piece{pick(2) ? "\x1b[2J" : "\f", "\x1b[2J\x1b[H"};
    default:
      return same("\a");
  }
}

TEST(LocalAnsiVterm, RandomStreamsShowTheSameScreen) {
  for (unsigned seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    Pair p;
    std::string so_far;
    for (int i = 0; i < 120; ++i) {
      Piece piece = random_piece(rng, p.ansi);
      p.vterm.write(piece.theirs);
      // The interpreter gets the piece in random chunks, as print_text calls cut it.
      std::string_view rest = piece.ours;
      while (!rest.empty()) {
        size_t n = std::min<size_t>(1 + rng() % 8, rest.size());
        local_ansi_write(p.ansi, p.console, rest.substr(0, n));
        rest.remove_prefix(n);
      }
      so_far += piece.ours;
      ASSERT_TRUE(same_screen(p)) << "seed " << seed << " after piece " << i << ", stream "
                                  << ::testing::PrintToString(so_far);
    }
  }
}

TEST(LocalAnsiVterm, FullLinesWrapAlike) {
  const std::string a80(80, 'A');
  for (std::string stream : {a80 + "\r\nx", a80 + "x", a80 + "\x1b[0m\r\nx", a80 + "\nx",
                             a80 + "\b \bx", a80 + "\x1b[Kx", a80 + "\x1b[3Dx", a80 + "\x1b[1;1Hx",
                             "\x1b[24;1H" + a80 + a80 + "x", "\x1b[24;1H" + a80 + "\r\n"}) {
    Pair p;
    local_ansi_write(p.ansi, p.console, stream);
    p.vterm.write(stream);
    EXPECT_TRUE(same_screen(p)) << stream.substr(80);
  }
}

// The deliberate differences, each against what libvterm does with the same bytes.
struct Difference {
  const char* name;
  std::string stream;
  int our_row, our_col, vterm_row, vterm_col;
};

TEST(LocalAnsiVterm, DeliberateDifferencesInCursorMovement) {
  const Difference cases[] = {
      {"TAB is 8 columns on, not the next tab stop", "abc\t", 1, 12, 1, 9},
      {"ESC [2J homes the cursor", "\x1b[5;5H\x1b[2J", 1, 1, 5, 5},
      {"FF clears and homes instead of feeding a line", "\x1b[5;5H\f", 1, 1, 6, 5},
      {"LF that scrolls cancels a pending wrap", "\x1b[24;1H" + std::string(80, 'A') + "\nx", 24,
       80, 24, 2},
  };
  for (const auto& d : cases) {
    Pair p;
    local_ansi_write(p.ansi, p.console, d.stream);
    p.vterm.write(d.stream);
    EXPECT_EQ(p.ansi.row, d.our_row) << d.name;
    EXPECT_EQ(p.ansi.col, d.our_col) << d.name;
    EXPECT_EQ(p.vterm.cursor().row + 1, d.vterm_row) << d.name;
    EXPECT_EQ(p.vterm.cursor().col + 1, d.vterm_col) << d.name;
  }
}

TEST(LocalAnsiVterm, DeliberateDifferencesInWhatIsErased) {
  Pair p;
  std::string stream = "abcdef\b\b";  // BS blanks here, libvterm only moves
  local_ansi_write(p.ansi, p.console, stream);
  p.vterm.write(stream);
  EXPECT_EQ(p.console.screen.cells[0][4].ch, ' ');
  EXPECT_EQ(p.vterm.cell(1, 5).chars[0], U'e');

  Pair q;  // ESC [J clears the whole window, libvterm only below the cursor
  stream = "top\x1b[3;1Hmid\x1b[2;1H\x1b[J";
  local_ansi_write(q.ansi, q.console, stream);
  q.vterm.write(stream);
  EXPECT_EQ(q.console.screen.cells[0][0].ch, ' ');
  EXPECT_EQ(q.vterm.cell(1, 1).chars[0], U't');
  EXPECT_EQ(q.vterm.cell(3, 1).chars[0], 0u);

  Pair r;  // ESC [1K clears to the right here, to the left on libvterm
  stream = "abcdef\x1b[1;3H\x1b[1K";
  local_ansi_write(r.ansi, r.console, stream);
  r.vterm.write(stream);
  EXPECT_EQ(r.console.screen.cells[0][0].ch, 'a');
  EXPECT_EQ(r.console.screen.cells[0][3].ch, ' ');
  EXPECT_EQ(r.vterm.cell(1, 1).chars[0], 0u);
  EXPECT_EQ(r.vterm.cell(1, 4).chars[0], U'd');
}

TEST(LocalAnsiVterm, DeliberateDifferencesInCharacters) {
  // Bytes 127-159 are CP437 characters here; to an 8-bit terminal they are
  // DEL and C1 controls.
  Pair p;
  std::string stream = "\x7f\x80\x9b";
  local_ansi_write(p.ansi, p.console, stream);
  vterm_set_utf8(p.vterm.vt, 0);
  p.vterm.write(stream + "x");
  EXPECT_EQ(p.ansi.col, 4);
  EXPECT_EQ(p.console.screen.cells[0][2].ch, 0x9b);
  EXPECT_NE(p.vterm.cursor().col + 1, 5);
}

}  // namespace
}  // namespace mv
