// The key decoder as data: terminal bytes -> PC key codes, whole and split at
// every byte; the lone-ESC delay; and keyboard_poll on a real pty.
#include "platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace mv {
namespace {

// Everything the bytes decode to once no more bytes will come.
std::vector<int> decode_chunks(const std::vector<std::string>& chunks) {
  KeyDecoder d;
  std::vector<int> keys;
  int64_t t = 1000;
  for (const auto& chunk : chunks) {
    key_decoder_feed(d, chunk, t);
    for (int k; (k = key_decoder_next(d, t)) != 0;) keys.push_back(k);
  }
  for (int k; (k = key_decoder_next(d, t + 10000)) != 0;) keys.push_back(k);
  return keys;
}

struct Case {
  const char* bytes;
  std::vector<int> keys;
};

const std::vector<Case> cases = {
    // Characters, Enter, Backspace.
    {"aZ9 ~", {'a', 'Z', '9', ' ', '~'}},
    {"\r", {13}},
    {"\n", {13}},
    {"\r\n", {13}},
    {"\r\r\n\n", {13, 13, 13}},
    {"\t", {9}},
    {"\x7f", {8}},
    {"\b", {8}},
    {"\x03\x1a", {3, 26}},
    // UTF-8 back to CP437; characters without a CP437 form dropped.
    {"\xc3\xa9", {130}},  // e acute
    {"\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90", {218, 196, 191}},
    {"\xe2\x96\x88\xc2\xa0", {219, 255}},
    {"\xce\xb2", {225}},       // Greek beta typed for the sharp s
    {"\344\270\255a", {'a'}},  // no CP437 form
    {"\xe2\x98\xba", {}},      // the glyph of 1 is not Ctrl+A
    {"\360\237\230\200b", {'b'}},
    {"\303a", {'a'}},          // broken UTF-8
    {"\300\257c", {'c'}},      // overlong
    {"\355\240\200d", {'d'}},  // surrogate
    {"\200\377e", {'e'}},
    // Esc and Alt.
    {"\x1b", {27}},
    {"\x1b\x1b", {27, 27}},
    {"\033c", {-46}},
    {"\033C", {-46}},
    {"\033a\033z\033q", {-30, -44, -16}},
    {"\0331\0330", {-120, -129}},
    {"\x1b\r", {27, 13}},
    {"\033O", {-24}},
    {"\x1b[", {-26}},
    // Cursor keys: xterm, application mode, with modifiers, VT and Linux forms.
    {"\x1b[A\x1b[B\x1b[D\x1b[C", {-72, -80, -75, -77}},
    {"\x1bOA\x1bOB\x1bOD\x1bOC", {-72, -80, -75, -77}},
    {"\x1b[1;5A\x1b[1;2B\x1b[1;3D\x1b[1;8C", {-72, -80, -75, -77}},
    {"\x1bO5A", {-72}},
    {"\x1b[H\x1b[1~\x1b[7~\x1bOH", {-71, -71, -71, -71}},
    {"\x1b[F\x1b[4~\x1b[8~\x1bOF", {-79, -79, -79, -79}},
    {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {-82, -83, -73, -81}},
    {"\x1b[3;5~", {-83}},
    {"\x1b[Z", {-15}},
    // Function keys.
    {"\x1bOP\x1bOQ\x1bOR\x1bOS", {-59, -60, -61, -62}},
    {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~", {-59, -60, -61, -62, -63}},
    {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {-64, -65, -66, -67, -68}},
    {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E", {-59, -60, -61, -62, -63}},
    {"\x1b[23~\x1b[24~", {-133, -134}},
    {"\x1b[1;2P\x1b[15;5~\x1b[12^", {-84, -98, -95}},
    // Alt+F2 in every form a terminal sends it.
    {"\x1b[1;3Q", {-105}},
    {"\x1b[12;3~", {-105}},
    {"\x1b\x1bOQ", {-105}},
    {"\x1b\x1b[12~", {-105}},
    {"\x1b\x1b[[B", {-105}},
    {"\x1b\x1b[A", {-72}},
    {"\033\033c", {27, -46}},
    // Keypad in application mode.
    {"\x1bOM\x1bOp\x1bOy\x1bOk", {13, '0', '9', '+'}},
    // Complete sequences that are no key: swallowed, neighbours intact.
    {"a\x1b[99~b", {'a', 'b'}},
    {"a\x1b[?1;2cb", {'a', 'b'}},
    {"a\x1b[<0;10;20Mb", {'a', 'b'}},
    {"a\x1b[Ib", {'a', 'b'}},
    {"a\x1b[2 qb", {'a', 'b'}},
    {"a\x1bOzb", {'a', 'b'}},
    {"a\x1b[[Zb", {'a', 'b'}},
    {"a\x1b[E", {'a'}},
    // A sequence broken by a control byte is dropped; the byte counts.
    {"\x1b[1\r", {13}},
    {"\x1b[1\x1b[A", {-72}},
    // A flood of parameters is still one swallowed sequence.
    {"\033[1111111111111111111111111111111111111111111111111111111111111111111111111111111"
     "11111111111111111111111111111111111111;1111111~x",
     {'x'}},
    // An unfinished sequence that never completes is swallowed.
    {"\x1b[15", {}},
};

TEST(KeyDecoder, TableWholeAndSplitAtEveryByte) {
  for (const auto& c : cases) {
    std::string bytes = c.bytes;
    EXPECT_EQ(decode_chunks({bytes}), c.keys) << "whole: " << testing::PrintToString(bytes);
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      EXPECT_EQ(decode_chunks({bytes.substr(0, cut), bytes.substr(cut)}), c.keys)
          << "split at " << cut << ": " << testing::PrintToString(bytes);
    }
    // One byte per read.
    std::vector<std::string> singles;
    for (char b : bytes) singles.emplace_back(1, b);
    EXPECT_EQ(decode_chunks(singles), c.keys) << "bytewise: " << testing::PrintToString(bytes);
  }
}

TEST(KeyDecoder, NulIsCtrlTwo) {
  EXPECT_EQ(decode_chunks({std::string("\0a", 2)}), (std::vector<int>{-3, 'a'}));
}

TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
  KeyDecoder d;
  key_decoder_feed(d, "\x1b", 0);
  EXPECT_EQ(key_decoder_next(d, 0), 0);
  EXPECT_EQ(key_decoder_pending_ms(d, 0), 50);
  EXPECT_EQ(key_decoder_next(d, 49), 0);
  EXPECT_EQ(key_decoder_pending_ms(d, 49), 1);
  EXPECT_EQ(key_decoder_next(d, 50), 27);
  EXPECT_EQ(key_decoder_pending_ms(d, 50), -1);
  EXPECT_EQ(key_decoder_next(d, 60), 0);
}

TEST(KeyDecoder, EscThenALateLetterIsTwoKeys) {
  // Within the delay ESC c is Alt+C; after it, Esc and then c.
  KeyDecoder d;
  key_decoder_feed(d, "\x1b", 0);
  key_decoder_feed(d, "c", 49);
  EXPECT_EQ(key_decoder_next(d, 49), -46);
  key_decoder_feed(d, "\x1b", 100);
  key_decoder_feed(d, "c", 150);  // no poll in between: the feed itself decides
  EXPECT_EQ(key_decoder_next(d, 150), 27);
  EXPECT_EQ(key_decoder_next(d, 150), 'c');
}

TEST(KeyDecoder, StartedSequenceGetsLongerAcrossSlowReads) {
  // ESC [ 1 with the rest 200 ms later still decodes as F1.
  KeyDecoder d;
  key_decoder_feed(d, "\x1b[1", 0);
  EXPECT_EQ(key_decoder_next(d, 200), 0);
  EXPECT_GT(key_decoder_pending_ms(d, 200), 0);
  key_decoder_feed(d, "1~", 200);
  EXPECT_EQ(key_decoder_next(d, 200), -59);
}

TEST(KeyDecoder, KeysComeOutInArrivalOrder) {
  KeyDecoder d;
  key_decoder_feed(d, "x\x1b[Ay\x1b", 0);
  EXPECT_EQ(key_decoder_next(d, 0), 'x');
  EXPECT_EQ(key_decoder_next(d, 0), -72);
  EXPECT_EQ(key_decoder_next(d, 0), 'y');
  EXPECT_EQ(key_decoder_next(d, 0), 0);
  EXPECT_EQ(key_decoder_next(d, 1000), 27);
}

class PtyKeyboard : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    struct termios t;
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  // Polls until a key comes (the pty hands bytes over asynchronously).
  int next_key(Keyboard& kb) {
    for (int i = 0; i < 2000; ++i) {
      if (int k = keyboard_poll(kb)) return k;
      usleep(1000);
    }
    return 0;
  }
  int master_ = -1, slave_ = -1;
};

TEST_F(PtyKeyboard, PollsWithoutBlockingAndDecodes) {
  Keyboard kb;
  keyboard_open(kb, slave_);
  EXPECT_EQ(keyboard_poll(kb), 0);  // nothing typed: returns at once
  ASSERT_EQ(write(master_, "q\x1b[1;3Q\x7f", 8), 8);
  EXPECT_EQ(next_key(kb), 'q');
  EXPECT_EQ(next_key(kb), -105);
  EXPECT_EQ(next_key(kb), 8);
  // The descriptor stays blocking: it is shared with the screen.
  EXPECT_FALSE(fcntl(slave_, F_GETFL) & O_NONBLOCK);
  ASSERT_EQ(write(master_, "\x1b", 1), 1);
  EXPECT_EQ(next_key(kb), 27);
  EXPECT_EQ(keyboard_pending_ms(kb), -1);
}

TEST_F(PtyKeyboard, TerminalGoneStopsReading) {
  Keyboard kb;
  keyboard_open(kb, slave_);
  ASSERT_EQ(write(master_, "z", 1), 1);
  EXPECT_EQ(next_key(kb), 'z');
  close(master_);
  master_ = -1;
  EXPECT_EQ(keyboard_poll(kb), 0);
  EXPECT_EQ(kb.fd, -1);
  EXPECT_EQ(keyboard_poll(kb), 0);
}

}  // namespace
}  // namespace mv
