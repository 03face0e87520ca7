// The telnet codec: what reaches the door as data, what it answers, and that
// no input makes it loop, hold back keys or keep memory.
#include "platform/telnet.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <random>
#include <string>

namespace mv {
namespace {

constexpr char IAC = '\xff', DONT = '\xfe', DO = '\xfd', WONT = '\xfc', WILL = '\xfb', SB = '\xfa',
               SE = '\xf0';
constexpr char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31, COMPRESS2 = 86;

std::string cmd(char verb, char option) {
  return {IAC, verb, option};
}

struct Codec : ::testing::Test {
  TelnetCodec codec;
  std::string wire;
  void SetUp() override { ASSERT_TRUE(telnet_open(codec, true)); }
  // Fed in the given pieces; the data that came out.
  std::string feed(std::initializer_list<std::string> pieces) {
    std::string data;
    for (const auto& p : pieces) telnet_decode(codec, p, data, wire);
    return data;
  }
};

TEST_F(Codec, OnlyDataReachesTheDoorHoweverTheReadsSplitIt) {
  std::string sb = std::string{IAC, SB, TTYPE, 0} + "XTERM" + std::string{IAC, SE};
  std::string compress = std::string{IAC, SB, COMPRESS2, IAC, SE};
  struct {
    const char* what;
    std::initializer_list<std::string> pieces;
    std::string data;
  } cases[] = {
      {"IAC IAC is 255", {std::string{'a', IAC, IAC, 'b'}}, std::string{'a', IAC, 'b'}},
      {"IAC split between reads",
       {std::string{'a', IAC}, std::string{IAC, 'b'}},
       std::string{'a', IAC, 'b'}},
      {"commands are removed",
       {std::string{'x', IAC, '\xf1', IAC, '\xf6', IAC, '\xf3', 'y'}},
       "xy"},
      {"a subnegotiation is removed, split anywhere",
       {"k" + sb.substr(0, 2), sb.substr(2, 5), sb.substr(7) + "m"},
       "km"},
      {"CR NUL is one Enter", {std::string("A\r\0B", 4)}, "A\rB"},
      {"CR LF is one Enter, split too", {"A\r", "\nB"}, "A\rB"},
      {"a lone CR and LF stay", {"\r\r\n\n"}, "\r\r\n"},
      {"negotiation between keys", {"Y" + cmd(DO, ECHO) + "N"}, "YN"},
      // COMPRESS2 was never agreed to: what follows its marker is no zlib
      // stream, and nothing of it may be lost or inflated.
      {"an unasked COMPRESS2 marker changes nothing after it",
       {"a" + compress + "bc" + std::string{'\x78', '\x9c'} + "d"},
       "abc" + std::string{'\x78', '\x9c'} + "d"},
      {"the same, split after the marker", {"a" + compress, "bc"}, "abc"},
      {"twice", {compress + "x" + compress + "y"}, "xy"},
  };
  for (const auto& c : cases) {
    TelnetCodec fresh;
    ASSERT_TRUE(telnet_open(fresh, true));
    std::string data;
    for (const auto& p : c.pieces) telnet_decode(fresh, p, data, wire);
    EXPECT_EQ(data, c.data) << c.what;
  }
}

TEST_F(Codec, WithoutEnterFoldingCrNulAndCrLfStayData) {
  TelnetCodec raw;
  ASSERT_TRUE(telnet_open(raw, false));
  std::string data;
  telnet_decode(raw, std::string("\r\0\r\n", 4) + std::string{IAC, IAC}, data, wire);
  EXPECT_EQ(data, std::string("\r\0\r\n\xff", 5));
}

TEST_F(Codec, AgreesToEchoSgaAndBinaryAndRefusesTheRest) {
  struct {
    std::string in;
    std::string answer;
  } cases[] = {
      {cmd(DO, ECHO), cmd(WILL, ECHO)},
      {cmd(DO, SGA), cmd(WILL, SGA)},
      {cmd(WILL, SGA), cmd(DO, SGA)},
      {cmd(DO, BINARY), cmd(WILL, BINARY)},
      {cmd(WILL, BINARY), cmd(DO, BINARY)},
      {cmd(WILL, ECHO), cmd(DONT, ECHO)},
      {cmd(DO, TTYPE), cmd(WONT, TTYPE)},
      {cmd(WILL, NAWS), cmd(DONT, NAWS)},
      {cmd(DONT, ECHO), ""},
      {cmd(WONT, SGA), ""},
  };
  for (const auto& c : cases) {
    TelnetCodec fresh;
    ASSERT_TRUE(telnet_open(fresh, true));
    std::string data, answer;
    telnet_decode(fresh, c.in, data, answer);
    EXPECT_EQ(answer, c.answer) << static_cast<int>(c.in[1]) << " " << static_cast<int>(c.in[2]);
    EXPECT_EQ(data, "");
  }
}

TEST_F(Codec, TheServersOpeningIsNeverRepeatedAndAnswersNeverLoop) {
  telnet_offer_server_modes(codec, wire);
  EXPECT_EQ(wire, cmd(WILL, ECHO) + cmd(WILL, SGA) + cmd(DO, SGA));
  wire.clear();
  // The peer agrees: nothing more is said, and saying it again changes nothing.
  for (int round = 0; round < 3; ++round) {
    feed({cmd(DO, ECHO) + cmd(DO, SGA) + cmd(WILL, SGA)});
    EXPECT_EQ(wire, "") << round;
  }
  telnet_offer_server_modes(codec, wire);
  EXPECT_EQ(wire, "");
  // Asked to stop, it confirms once.
  feed({cmd(DONT, ECHO)});
  EXPECT_EQ(wire, cmd(WONT, ECHO));
  wire.clear();
  feed({cmd(DONT, ECHO)});
  EXPECT_EQ(wire, "");
}

TEST_F(Codec, BinaryIsAskedForBothWaysAndOnlyWhatWasTurnedOnIsTurnedOff) {
  telnet_binary(codec, true, wire);
  EXPECT_EQ(wire, cmd(DO, BINARY) + cmd(WILL, BINARY));
  wire.clear();
  feed({cmd(WILL, BINARY)});  // the peer's side; ours is refused
  feed({cmd(DONT, BINARY)});
  EXPECT_TRUE(codec.peer_binary);
  EXPECT_FALSE(codec.our_binary);
  EXPECT_EQ(wire, "");
  telnet_binary(codec, false, wire);
  EXPECT_EQ(wire, cmd(DONT, BINARY));
}

// The caller's terminal: NAWS asked and its reports kept, CHARSET offered and,
// once agreed, a REQUEST whose answer is kept; a refusal ends each question,
// however the peer's bytes are split.
TEST(CodecTerminal, AsksForTheSizeAndTheCharsetAndKeepsTheAnswers) {
  constexpr char CHARSET = 42;
  using Answer = TelnetTerminal::Answer;
  const std::string request =
      std::string{IAC, SB, CHARSET, 1} + ";UTF-8;IBM437;CP437;US-ASCII" + std::string{IAC, SE};
  auto sb = [](char option, std::string body) {
    return std::string{IAC, SB, option} + body + std::string{IAC, SE};
  };
  struct {
    const char* what;
    bool charset;
    std::string peer;
    Answer size, chars;
    std::string name;
    int cols, rows;
    bool requested;
  } cases[] = {
      {"both agreed", true,
       cmd(WILL, NAWS) + sb(NAWS, std::string{0, 80, 0, 24}) + cmd(DO, CHARSET) +
           sb(CHARSET, "\x02UTF-8"),
       Answer::given, Answer::given, "UTF-8", 80, 24, true},
      {"a size of 255 columns, its IAC doubled", false,
       cmd(WILL, NAWS) + sb(NAWS, std::string{0, IAC, IAC, 0, 50}), Answer::given,
       Answer::not_asked, "", 255, 50, false},
      {"both refused", true, cmd(WONT, NAWS) + cmd(DONT, CHARSET), Answer::refused, Answer::refused,
       "", 0, 0, false},
      {"CHARSET agreed, then REJECTED", true,
       cmd(WONT, NAWS) + cmd(DO, CHARSET) + sb(CHARSET, "\x03"), Answer::refused, Answer::refused,
       "", 0, 0, true},
      // In the order sent, wherever the reads split it.
      {"CHARSET agreed, then turned off before its answer", true,
       cmd(WONT, NAWS) + cmd(DO, CHARSET) + cmd(DONT, CHARSET) + sb(CHARSET, "\x02UTF-8"),
       Answer::refused, Answer::refused, "", 0, 0, true},
      {"no answer yet", true, "", Answer::waiting, Answer::waiting, "", 0, 0, false},
  };
  for (const auto& c : cases) {
    for (size_t cut = 0; cut <= c.peer.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << c.what << ", split at " << cut);
      TelnetCodec codec;
      ASSERT_TRUE(telnet_open(codec, true));
      std::string wire, data;
      telnet_ask_terminal(codec, c.charset, wire);
      EXPECT_EQ(wire, cmd(DO, NAWS) + (c.charset ? cmd(WILL, CHARSET) : ""));
      wire.clear();
      telnet_decode(codec, c.peer.substr(0, cut), data, wire);
      telnet_decode(codec, c.peer.substr(cut) + "k", data, wire);
      EXPECT_EQ(data, "k");
      EXPECT_EQ(codec.terminal.size, c.size);
      EXPECT_EQ(codec.terminal.charset, c.chars);
      EXPECT_EQ(codec.terminal.charset_name, c.name);
      EXPECT_EQ(codec.terminal.cols, c.cols);
      EXPECT_EQ(codec.terminal.rows, c.rows);
      EXPECT_EQ(wire.find(request) != std::string::npos, c.requested);
      EXPECT_EQ(telnet_terminal_answered(codec), c.size != Answer::waiting);
    }
  }
  // A later resize is reported too.
  TelnetCodec codec;
  ASSERT_TRUE(telnet_open(codec, true));
  std::string wire, data;
  telnet_ask_terminal(codec, false, wire);
  telnet_decode(codec, cmd(WILL, NAWS) + sb(NAWS, std::string{0, 80, 0, 25}), data, wire);
  telnet_decode(codec, sb(NAWS, std::string{0, 100, 0, 40}), data, wire);
  EXPECT_EQ(codec.terminal.cols, 100);
  EXPECT_EQ(codec.terminal.rows, 40);
}

TEST_F(Codec, EveryByte255GoesOutDoubled) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  telnet_encode(codec, all + all, wire);
  std::string want;
  for (char c : all + all) {
    want.push_back(c);
    if (c == IAC) want.push_back(IAC);
  }
  EXPECT_EQ(wire, want);
}

TEST_F(Codec, AnOversizedSubnegotiationIsDroppedWholeNotReadAsKeys) {
  std::string body(100 * 1024, 'Q');
  std::string in = std::string{IAC, SB, TTYPE} + body + std::string{IAC, SE} + "Y";
  // In reads of 1000 bytes, as a socket may give them.
  std::string data;
  for (size_t at = 0; at < in.size(); at += 1000)
    telnet_decode(codec, in.substr(at, 1000), data, wire);
  EXPECT_EQ(data, "Y");
}

TEST_F(Codec, EndlessGarbageNeverGrowsMemory) {
  std::mt19937 gen(7);
  std::string chunk(64 * 1024, '\0');
  std::string data;
  size_t heap = mallinfo2().uordblks;
  for (int round = 0; round < 256; ++round) {  // 16 MiB
    for (auto& c : chunk) {
      // Mostly IAC, SB and negotiation bytes, so that every state is hit.
      unsigned r = gen();
      c = r % 3 == 0 ? IAC : static_cast<char>(r % 4 == 0 ? SB : static_cast<char>(r >> 8));
    }
    data.clear();
    wire.clear();
    telnet_decode(codec, chunk, data, wire);
    EXPECT_LE(data.size(), chunk.size());
  }
  data.clear();
  data.shrink_to_fit();
  wire.clear();
  wire.shrink_to_fit();
  // libtelnet's own buffers are bounded (16 KiB of subnegotiation, one
  // entry per option); nothing grows with the input.
  EXPECT_LT(mallinfo2().uordblks, heap + 256 * 1024);
}

}  // namespace
}  // namespace mv
