// The local ANSI interpreter: byte chunks in, console cells, attributes and
// cursor out. Each table row starts from a freshly initialised interpreter
// with the cursor at row 1, column 1.
#include "door/output/local_ansi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mv {
namespace {

// Pairs a console with an interpreter and feeds it byte chunks, one local_ansi_write call per
// chunk, so a test chooses where a sequence is cut. What was drawn is then read back from the
// console's cells, and the position from both the interpreter and the console. Rows and columns
// count from 1 as in the escape sequences, while the cell array counts from 0. The interpreter
// keeps unfinished sequences, colours and a pending wrap between writes, so the tables build a new
// screen for each case.
struct Screen80 {
  Console console;
  LocalAnsi ansi;
  explicit Screen80(bool monochrome = false) {
    console_init(console);
    // Has to be set before local_ansi_init, which takes the interpreter's monochrome flag from the
    // console.
    console.monochrome = monochrome;
    local_ansi_init(ansi, console);
  }
  void write(const std::vector<std::string>& chunks) {
    for (const auto& c : chunks) local_ansi_write(ansi, console, c);
  }
  // Returns the full width, trailing blanks included, so expected rows have to be padded to 80 as
  // well.
  std::string row(int r) const {
    std::string s;
    for (int c = 0; c < console_cols; ++c)
      s += static_cast<char>(console.screen.cells[r - 1][c].ch);
    return s;
  }
  uint8_t attr(int r, int c) const { return console.screen.cells[r - 1][c - 1].attr; }
  uint8_t ch(int r, int c) const { return console.screen.cells[r - 1][c - 1].ch; }
};

// padded("") is a blank row. Text longer than 80 would be cut off, not reported.
std::string padded(std::string s) {
  s.resize(80, ' ');
  return s;
}

const std::string a80(80, 'A');

struct CursorCase {
  const char* name;
  std::vector<std::string> chunks;
  int row, col;
};

TEST(LocalAnsiCursor, MovesStopAtTheWindowEdges) {
  // The oversized numbers catch counters that wrap around: 65537 is 1 in 16 bits and 4294967297 is
  // 1 in 32 bits, so a wrapped A would go from row 10 to row 9 instead of stopping at row 1. Row
  // 24 is the lowest row a movement reaches, although the console has a row 25.
  const CursorCase cases[] = {
      {"H with row and column", {"\x1b[10;5H"}, 10, 5},
      {"H alone homes", {"\x1b[10;5H\x1b[H"}, 1, 1},
      {"H with empty row and column homes", {"\x1b[10;5H\x1b[;H"}, 1, 1},
      {"H beyond the screen stops at 24,80", {"\x1b[99;99H"}, 24, 80},
      {"H without ; goes to the left edge", {"\x1b[1;40H\x1b[10H"}, 10, 1},
      {"f with empty row", {"\x1b[10;10f\x1b[;5f"}, 1, 5},
      {"H with zeros lands on the edge", {"\x1b[10;10H\x1b[0;0H"}, 1, 1},
      {"final letter right after ESC", {"\x1b[10;10H\x1bH"}, 1, 1},
      {"5A at row 3 stops at row 1", {"\x1b[3;7H\x1b[5A"}, 1, 7},
      {"A moves one row", {"\x1b[5;1H\x1b[A"}, 4, 1},
      {"0A moves one row", {"\x1b[5;1H\x1b[0A"}, 4, 1},
      {"1A moves one row", {"\x1b[5;1H\x1b[1A"}, 4, 1},
      {"B stops at row 24, not 25", {"\x1b[20;3H\x1b[9B"}, 24, 3},
      {"C stops at column 80", {"\x1b[2;75H\x1b[9C"}, 2, 80},
      {"D stops at column 1", {"\x1b[2;5H\x1b[9D"}, 2, 1},
      {"huge H saturates", {"\x1b[99999999999999999999;4294967377H"}, 24, 80},
      {"65537A is not 1A", {"\x1b[10;10H\x1b[65537A"}, 1, 10},
      {"4294967297A is not 1A", {"\x1b[10;10H\x1b[4294967297A"}, 1, 10},
      {"TAB is a fixed step of 8", {"\x1b[1;3H\t"}, 1, 11},
      {"TAB stops at column 80", {"\x1b[1;78H\t"}, 1, 80},
      {"u before any s does nothing", {"\x1b[5;5H\x1b[u"}, 5, 5},
      {"u returns to s", {"\x1b[5;6H\x1b[s\x1b[10;10H\x1b[u"}, 5, 6},
      {"BS at the left edge stays", {"\x1b[5;1H\b"}, 5, 1},
      {"other control characters are dropped", {"\x1b[5;5H\x01\x02\x0e\x1f"}, 5, 5},
      {"n, h and l are consumed", {"\x1b[5;5H\x1b[6n\x1b[4h\x1b[4l"}, 5, 5},
      {"CR goes to column 1", {"\x1b[5;5H\r"}, 5, 1},
      {"LF keeps the column", {"\x1b[5;5H\n"}, 6, 5},
  };
  for (const auto& tc : cases) {
    Screen80 s;
    s.write(tc.chunks);
    EXPECT_EQ(s.ansi.row, tc.row) << tc.name;
    EXPECT_EQ(s.ansi.col, tc.col) << tc.name;
    // The console's own cursor has to follow even when a sequence moves without drawing.
    EXPECT_EQ(s.console.screen.cursor_row, tc.row) << tc.name << " (visible cursor)";
    EXPECT_EQ(s.console.screen.cursor_col, tc.col) << tc.name << " (visible cursor)";
    EXPECT_EQ(s.row(1), padded("")) << tc.name << ": a sequence drew something";
  }
}

TEST(LocalAnsiWrap, EightyCharactersThenCrLfLeaveOneLine) {
  // The 80th character leaves the cursor at column 80 with the wrap pending. Wrapping at once
  // would put the cursor on row 2 before the CR LF, and B would land on row 3.
  Screen80 s;
  s.write({a80 + "\r\n", "B"});
  EXPECT_EQ(s.row(1), a80);
  EXPECT_EQ(s.row(2), padded("B"));
  EXPECT_EQ(s.ansi.row, 2);
  EXPECT_EQ(s.ansi.col, 2);
}

TEST(LocalAnsiWrap, TextAfterEightyCharactersContinuesOnTheNextLine) {
  // The second split ends a call exactly at the margin, so the pending wrap has to outlive the
  // call.
  for (const auto& chunks : {std::vector<std::string>{a80 + "BC"}, {a80, "BC"}}) {
    Screen80 s;
    s.write(chunks);
    EXPECT_EQ(s.row(1), a80);
    EXPECT_EQ(s.row(2), padded("BC"));
    EXPECT_EQ(s.ansi.col, 3);
  }
}

TEST(LocalAnsiWrap, ColourChangeKeepsTheWrapPendingUntilCr) {
  Screen80 s;
  s.write({a80, "\x1b[0m"});
  // While the wrap is pending the cursor stays on column 80; there is no column 81.
  EXPECT_EQ(s.console.screen.cursor_row, 1);
  EXPECT_EQ(s.console.screen.cursor_col, 80);
  EXPECT_TRUE(s.ansi.pending_wrap);
  s.write({"\r\n", "x"});
  EXPECT_EQ(s.row(2), padded("x"));
}

// A movement that arrives while the wrap is pending cancels it, as on the
// caller's terminal: the erase triple after a full line blanks column 79.
TEST(LocalAnsiWrap, MovementsCancelThePendingWrap) {
  Screen80 s;
  // The first BS goes from 80 to 79 and blanks it, the space is drawn there and moves on to 80,
  // and the second BS returns to 79. The A in column 80 is never touched.
  s.write({a80 + "\b \b"});
  EXPECT_EQ(s.row(1), std::string(78, 'A') + " A");
  EXPECT_EQ(s.row(2), padded(""));
  EXPECT_EQ(s.ansi.col, 79);

  Screen80 t;
  // LF drops the pending wrap but keeps column 80, so x fills the last cell of row 2 and nothing
  // reaches row 3.
  t.write({a80 + "\nx"});
  EXPECT_EQ(t.row(2), padded("").substr(0, 79) + "x");
  EXPECT_EQ(t.row(3), padded(""));
}

TEST(LocalAnsiWrap, LongTextScrollsAtTheBottom) {
  Screen80 s;
  // The 80 x's leave a wrap pending on row 24. The first y carries it out, which scrolls the x's
  // up to row 23.
  s.write({"\x1b[24;1H" + std::string(80, 'x') + std::string(20, 'y')});
  EXPECT_EQ(s.row(23), std::string(80, 'x'));
  EXPECT_EQ(s.row(24), padded(std::string(20, 'y')));
  EXPECT_EQ(s.ansi.row, 24);
  EXPECT_EQ(s.ansi.col, 21);
}

// Fills row 25 too, which lies outside the interpreter's window, so a clear or scroll that goes
// too far shows up there. The attribute 0x1e differs from those the tests set afterwards.
void fill(Screen80& s) {
  for (int r = 1; r <= 25; ++r) console_write_at(s.console, r, 1, std::string(80, '#'), 0x1e);
}

TEST(LocalAnsiClear, ClearsRowsOneTo24AndHomes) {
  for (const char* clear : {"\x1b[2J", "\x1b[J", "\x1b[0J", "\x1b[1J", "\f"}) {
    Screen80 s;
    fill(s);
    // Blue background 44 is PC colour 1, so cleared cells must have 0x17, the current colours, and
    // not the default 0x07.
    s.write({"\x1b[5;5H\x1b[44m" + std::string(80, 'z'), clear});
    for (int r = 1; r <= 24; ++r) {
      // ASSERT stops at the first wrong cell; otherwise one bad clear could report up to 1920 of
      // them.
      ASSERT_EQ(s.row(r), padded("")) << clear << " row " << r;
      for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.attr(r, c), 0x17) << clear;
    }
    EXPECT_EQ(s.row(25), std::string(80, '#')) << clear;
    EXPECT_EQ(s.attr(25, 1), 0x1e) << clear;
    EXPECT_EQ(s.ansi.row, 1);
    EXPECT_EQ(s.ansi.col, 1);
    EXPECT_FALSE(s.ansi.pending_wrap);
  }
}

TEST(LocalAnsiClear, EraseLineClearsToColumn80WhateverTheParameter) {
  for (const char* erase : {"\x1b[K", "\x1b[0K", "\x1b[1K", "\x1b[2K"}) {
    Screen80 s;
    fill(s);
    // Erasing starts at the cursor: columns 1 to 9 keep their text and 0x1e, and columns 10 to 80
    // become 71 blanks in 0x47, grey on red. The cursor does not move.
    s.write({"\x1b[3;10H\x1b[41m", erase});
    EXPECT_EQ(s.row(3), std::string(9, '#') + std::string(71, ' ')) << erase;
    EXPECT_EQ(s.attr(3, 9), 0x1e) << erase;
    EXPECT_EQ(s.attr(3, 10), 0x47) << erase;
    EXPECT_EQ(s.row(2), std::string(80, '#')) << erase;
    EXPECT_EQ(s.ansi.row, 3);
    EXPECT_EQ(s.ansi.col, 10);
  }
}

TEST(LocalAnsiScroll, LfAtRow24ScrollsTheWindowAndLeavesRow25) {
  Screen80 s;
  fill(s);
  // 5;31;44 gives 0x94: blink 0x80, blue background 0x10 and red 4. The new row takes the same
  // colours without the blink bit, 0x14. "bottom" fills columns 5 to 10, and LF keeps the cursor
  // in column 11.
  s.write({"\x1b[1;1Htop\x1b[24;5H\x1b[5;31;44mbottom\n"});
  EXPECT_EQ(s.row(1), std::string(80, '#'));  // the old row 2
  EXPECT_EQ(s.row(23), "####bottom" + std::string(70, '#'));
  EXPECT_EQ(s.row(24), padded(""));
  EXPECT_EQ(s.attr(24, 1), 0x14) << "scrolled-in lines never blink";
  EXPECT_EQ(s.attr(23, 5), 0x94);
  EXPECT_EQ(s.row(25), std::string(80, '#'));
  EXPECT_EQ(s.attr(25, 1), 0x1e);
  EXPECT_EQ(s.ansi.row, 24);
  EXPECT_EQ(s.ansi.col, 11);
}

struct AttrCase {
  const char* name;
  std::vector<std::string> chunks;
  uint8_t attr;  // of the "X" drawn after the chunks
};

void check_attrs(const std::vector<AttrCase>& cases, bool monochrome) {
  for (const auto& tc : cases) {
    Screen80 s(monochrome);
    s.write(tc.chunks);
    s.write({"X"});
    // The X is one column left of the cursor only if it was not drawn in column 80, where the
    // cursor would stay. Cases must therefore leave the cursor short of the edge.
    int col = s.ansi.col - 1;
    ASSERT_EQ(s.ch(s.ansi.row, col), 'X') << tc.name;
    EXPECT_EQ(s.attr(s.ansi.row, col), tc.attr) << tc.name;
  }
}

TEST(LocalAnsiRendition, ColourAdapter) {
  // ANSI and PC colours number red and blue, and yellow and cyan, the other way round: 36;45 is 3
  // on 5, 0x53, while 34;46 is 1 on 3, 0x31. Bright adds 8 and blink 0x80. Reverse sets a fixed
  // 0x70 and does not swap the current colours, and ";1" resets before it brightens.
  check_attrs(
      {
          {"bright red", {"\x1b[1;31m"}, 0x0c},
          {"bright red then reset", {"\x1b[1;31m", "\x1b[0m"}, 0x07},
          {"empty m resets", {"\x1b[1;31m\x1b[m"}, 0x07},
          {"blink brown on blue", {"\x1b[5;33;44m"}, 0x96},
          {"repeating 1 does not add twice", {"\x1b[1;1;1m"}, 0x0f},
          {"colour keeps bright", {"\x1b[1m\x1b[32m"}, 0x0a},
          {"colour before bright", {"\x1b[31;1m"}, 0x0c},
          {"empty parameter counts as 0", {"\x1b[1;32m\x1b[;1m"}, 0x0f},
          {"reverse", {"\x1b[1;31;44m\x1b[7m"}, 0x70},
          {"hidden", {"\x1b[1;31;44m\x1b[8m"}, 0x00},
          {"underline ignored on colour", {"\x1b[4m"}, 0x07},
          {"unknown values ignored", {"\x1b[38;90;100;3;22m"}, 0x07},
          {"each ANSI colour to its PC colour", {"\x1b[30;41m"}, 0x40},
          {"cyan on magenta", {"\x1b[36;45m"}, 0x53},
          {"blue on cyan", {"\x1b[34;46m"}, 0x31},
          {"split across calls", {"x\x1b[1;3", "3m"}, 0x0e},
          {"split right after ESC", {"\x1b", "[1;33m"}, 0x0e},
          {"split after [", {"\x1b[", "1;33m"}, 0x0e},
      },
      false);
}

TEST(LocalAnsiRendition, MonochromeAdapter) {
  // Underline takes effect only here, as foreground 1; on a colour console the same sequence
  // leaves 0x07.
  check_attrs(
      {
          {"colour changes nothing", {"\x1b[31m"}, 0x07},
          {"background changes nothing", {"\x1b[44m"}, 0x07},
          {"underline gives foreground 1", {"\x1b[4m"}, 0x01},
          {"blink ignored", {"\x1b[5m"}, 0x07},
          {"bright still works", {"\x1b[1m"}, 0x0f},
          {"reverse still works", {"\x1b[7m"}, 0x70},
      },
      true);
}

TEST(LocalAnsiSequences, CharacterOutsideTheSetAbandonsTheSequence) {
  Screen80 s;
  // The ? is dropped together with the ESC [ before it, and the remaining "7h" is drawn as plain
  // text.
  s.write({"\x1b[?7h"});
  EXPECT_EQ(s.row(1), padded("7h"));
  EXPECT_EQ(s.ansi.col, 3);

  Screen80 t;  // ESC ESC: the second breaks the first off and is dropped with it
  t.write({"\x1b\x1b[1mX"});
  EXPECT_EQ(t.row(1), padded("[1mX"));
}

TEST(LocalAnsiControls, BellBackspaceAndDroppedCodes) {
  Screen80 s;
  // After abcd the cursor is in column 5; BEL only counts a bell, and BS steps back to column 4
  // and blanks it.
  s.write({"\x1b[44mabcd\a\b"});
  EXPECT_EQ(s.console.bells, 1);
  EXPECT_EQ(s.row(1), padded("abc"));
  EXPECT_EQ(s.attr(1, 4), 0x17) << "the backspace blank takes the current attribute";
  EXPECT_EQ(s.ansi.col, 4);
  // BS cannot move left of column 1 but still blanks it, so the a disappears and the next bytes
  // start in column 1.
  s.write({"\x1b[1;1H\b"});
  EXPECT_EQ(s.row(1), padded(" bc")) << "at the left edge BS blanks the first column";
  s.write({"\x7f\xb3\x80"});  // 127 and above are CP437 characters
  EXPECT_EQ(s.ch(1, 1), 0x7f);
  EXPECT_EQ(s.ch(1, 2), 0xb3);
  EXPECT_EQ(s.ch(1, 3), 0x80);
}

// Splitting a stream at any byte draws exactly what the whole stream draws.
TEST(LocalAnsiCarry, AnySplitDrawsTheSame) {
  // The 80 A's start in column 24 and cross the right edge, so one of the cuts falls while a wrap
  // is pending. The lone ESC at the end has to stay in carry whatever the cut.
  const std::string stream =
      "\x1b[2J\x1b[1;33;44mHello\x1b[0m\r\n\x1b[5;10Hmid\x1b[s\x1b[2A\x1b[3Cup\x1b[u!"
      "\x1b[K\x1b[?5h\tT\b\x1b[31m" +
      a80 + "\x1b[0mZ\x1b";
  Screen80 whole;
  whole.write({stream});
  // The first and last cuts make one chunk empty, which must change nothing.
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    Screen80 s;
    s.write({stream.substr(0, cut), stream.substr(cut)});
    for (int r = 1; r <= 25; ++r) {
      for (int c = 1; c <= 80; ++c) {
        ASSERT_EQ(s.console.screen.cells[r - 1][c - 1], whole.console.screen.cells[r - 1][c - 1])
            << "cut at " << cut << ", cell " << r << "," << c;
      }
    }
    ASSERT_EQ(s.ansi.row, whole.ansi.row) << cut;
    ASSERT_EQ(s.ansi.col, whole.ansi.col) << cut;
    ASSERT_EQ(s.ansi.carry, "\x1b") << cut;
  }
}

// A caller who sends parameter bytes without end must not make every later
// call slower and the carry-over larger.
TEST(LocalAnsiCarry, EndlessParametersStayBounded) {
  Screen80 s;
  s.write({"\x1b["});
  for (int i = 0; i < 20000; ++i) {
    local_ansi_write(s.ansi, s.console, "1");
    ASSERT_LE(s.ansi.carry.size(), 256u);
  }
  // The m ends the sequence if it is still open. CR LF then gives ok a line of its own, so the
  // check does not depend on what became of the digits.
  s.write({"m\r\nok"});
  EXPECT_EQ(s.row(s.ansi.row).substr(0, 2), "ok");
  EXPECT_TRUE(s.ansi.carry.empty());
}

TEST(LocalAnsiInit, StartsGreyOnBlackAtTheTopWithMonochromeFromTheConsole) {
  Console console;
  console_init(console);
  console.monochrome = true;
  LocalAnsi a;
  // Values left from earlier use, which local_ansi_init has to overwrite. A leftover carry would
  // swallow the first text, and a leftover saved_row would let ESC [u jump without any ESC [s
  // before it.
  a.carry = "\x1b[";
  a.row = 9;
  a.fg = 12;
  a.saved_row = 3;
  local_ansi_init(a, console);
  EXPECT_TRUE(a.carry.empty());
  EXPECT_EQ(a.row, 1);
  EXPECT_EQ(a.col, 1);
  EXPECT_EQ(a.fg, 7);
  EXPECT_EQ(a.bg, 0);
  EXPECT_EQ(a.saved_row, 0);
  EXPECT_EQ(a.top, 1);
  EXPECT_EQ(a.bottom, 24);
  EXPECT_EQ(a.left, 1);
  EXPECT_EQ(a.right, 80);
  EXPECT_TRUE(a.monochrome);
}

}  // namespace
}  // namespace mv
