// The output path: the colour sequences byte for byte, and print_text drawing
// on the local console and sending on a real pty line.
#include "door/output/output.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "door/output/local_ansi.h"
#include "output/pty_output.h"

namespace mv {

namespace {

// PC colours count blue as 1 and red as 4, while ANSI counts red as 1 and blue as 4, so colour 1
// must give 34 and colour 4 must give 31.
TEST(ColourSequence, PiecesFollowThePcColourOrder) {
  const char* fg[8] = {"30", "34", "32", "36", "31", "35", "33", "37"};
  const char* bg[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};
  for (int f = 0; f < 8; ++f) {
    for (int b = 0; b < 8; ++b) {
      EXPECT_EQ(colour_sequence(f, b, false, false),
                std::string("\x1b[0;") + fg[f] + ";" + bg[b] + "m");
    }
  }
  // The third argument adds 1 for bright and the fourth adds 5 for blink, in that order and before
  // the colours.
  EXPECT_EQ(colour_sequence(4, 1, true, true), "\x1b[0;1;5;31;44m");
  EXPECT_EQ(colour_sequence(6, 0, false, true), "\x1b[0;5;33;40m");
}

// Reads what has arrived on fd within a short time.
std::string drain(int fd, int timeout_ms = 200) {
  std::string out;
  for (;;) {
    // The first wait lasts the full timeout; once something has arrived, 50 ms of silence is
    // enough to end the reading.
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return out;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
    timeout_ms = 50;
  }
}

struct Door : PtyOutput {
  Output& session = out;
  const Cell& cell(int r, int c) const { return session.console.screen.cells[r - 1][c - 1]; }
  // What the caller got once the door flushed, as it does before every wait.
  std::string sent() {
    // Without the flush, text under 4 KiB would still be pending and the result would be empty.
    flush_output(session);
    return drain(master);
  }
};

TEST_F(Door, SetColourSendsTheDoorsSequences) {
  // 28 is 16 + 12: 16 asks for blink, and 12 is 8 for bright plus 4 for red, giving 1;5;31.
  struct {
    int fg;
    const char* bytes;
  } cases[] = {
      {7, "\x1b[0;37;40m"},    {10, "\x1b[0;1;32;40m"},   {11, "\x1b[0;1;36;40m"},
      {12, "\x1b[0;1;31;40m"}, {13, "\x1b[0;1;35;40m"},   {14, "\x1b[0;1;33;40m"},
      {15, "\x1b[0;1;37;40m"}, {28, "\x1b[0;1;5;31;40m"}, {29, "\x1b[0;1;5;35;40m"},
  };
  for (const auto& c : cases) {
    set_colour(session, c.fg, 0);
    EXPECT_EQ(sent(), c.bytes) << c.fg;
  }
}

// What set_colour sends comes back on the local screen as the very colour asked for.
TEST_F(Door, EveryColourSurvivesTheRoundTrip) {
  session.local_mode = true;
  for (int fg = 0; fg < 32; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      set_colour(session, fg, bg);
      // The carriage return puts each X back in column 1 of the same row, so the 256 rounds never
      // wrap or scroll.
      print_text(session, "\rX", false);
      flush_output(session);
      // Blink moves from bit 4 of fg to bit 7 of the attribute: fg 28 on bg 1 gives 12 + 16 + 128
      // = 156.
      uint8_t want = static_cast<uint8_t>((fg & 15) + 16 * bg + (fg & 16 ? 128 : 0));
      ASSERT_EQ(cell(session.ansi.row, 1).attr, want) << "fg " << fg << " bg " << bg;
    }
  }
}

TEST_F(Door, OutputIsGatheredUntilTheDoorFlushesOrFourKiBArePending) {
  for (int i = 0; i < 10; ++i) print_text(session, "line " + std::to_string(i), true);
  // This read has to come before sent(), whose flush would let the text out.
  EXPECT_EQ(drain(master, 50), "") << "nothing goes out before the door waits";
  std::string all;
  for (int i = 0; i < 10; ++i) all += "line " + std::to_string(i) + "\r\n";
  EXPECT_EQ(sent(), all);
  EXPECT_EQ(cell(10, 1).ch, 'l');

  // A long list goes out as it grows, the console drawn before each piece.
  std::string row(78, 'x');
  // Each row is 80 bytes with its line end, 4800 in all, so the 4096 mark is passed once and a
  // tail stays pending for sent() to fetch.
  for (int i = 0; i < 60; ++i) print_text(session, row, true);
  std::string first = drain(master);
  EXPECT_GE(first.size(), 4096u);
  EXPECT_LT(first.size(), 60u * 80);
  EXPECT_EQ(cell(23, 1).ch, 'x');
  EXPECT_EQ(first + sent(), [&] {
    std::string want;
    for (int i = 0; i < 60; ++i) want += row + "\r\n";
    return want;
  }());
}

TEST_F(Door, PrintTextSendsUnchangedAndDrawsTheSame) {
  // The cursor jumps to row 2, the bell moves nothing, and the bare line feed leads to row 3,
  // still in column 1, where "line" is drawn.
  std::string text = "\x1b[0;1;33;40mMenu\xb3\x1b[2;1H\a\nline\r";
  print_text(session, text, false);
  EXPECT_EQ(sent(), text) << "no translation, no filtering";
  EXPECT_EQ(cell(1, 1).ch, 'M');
  EXPECT_EQ(cell(1, 1).attr, 0x0e);
  EXPECT_EQ(cell(1, 5).ch, 0xb3);
  EXPECT_EQ(cell(3, 1).ch, 'l');
  EXPECT_EQ(session.console.bells, 1);

  print_text(session, "end", true);
  EXPECT_EQ(sent(), "end\r\n");
  EXPECT_EQ(session.ansi.row, 4);
  EXPECT_EQ(session.ansi.col, 1);
}

TEST_F(Door, EmptyTextSendsOnlyTheLineEnd) {
  print_text(session, "abc", false);
  sent();
  print_text(session, "", false);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(session.ansi.row, 1);
  EXPECT_EQ(session.ansi.col, 4);
  print_text(session, "", true);
  EXPECT_EQ(sent(), "\r\n");
  EXPECT_EQ(session.ansi.row, 2);
  EXPECT_EQ(session.ansi.col, 1);
}

TEST_F(Door, LocalModeSendsNothingButDrawsEverything) {
  session.local_mode = true;
  set_colour(session, 12, 0);
  print_text(session, "local", true);
  EXPECT_EQ(sent(), "");
  EXPECT_EQ(cell(1, 1).ch, 'l');
  EXPECT_EQ(cell(1, 1).attr, 0x0c);
  EXPECT_EQ(session.ansi.row, 2);
}

TEST_F(Door, WithoutAnsiSetColourChangesNothing) {
  session.ansi_enabled = false;
  set_colour(session, 28, 0);
  print_text(session, "x", false);
  EXPECT_EQ(sent(), "x");
  // Colour 28 would have given 8Ch; the cell keeps the grey on black the console started with.
  EXPECT_EQ(cell(1, 1).attr, 0x07);
}

}  // namespace
}  // namespace mv
