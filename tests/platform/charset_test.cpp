// The charset maps, all 256 characters each way: CP437 to UTF-8 against the
// harness's own table (written apart from the program's), back again where
// the character round-trips, and CP437 folded to ASCII; the UTF-8 reader on
// text split at every byte and on broken input.
#include "platform/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "harness/harness.h"

namespace mv {
namespace {

std::string one(int byte) {
  return std::string(1, static_cast<char>(byte));
}

std::string to_utf8(std::string_view cp437) {
  std::string out;
  encode_for_terminal(Charset::utf8, cp437, out);
  return out;
}

std::string from_utf8(std::string_view utf8) {
  Utf8Reader reader;
  std::string out;
  utf8_to_cp437(reader, utf8, out);
  EXPECT_FALSE(utf8_pending(reader)) << utf8;
  return out;
}

TEST(Charset, EveryCp437CharacterGoesOutAsUtf8AndComesBack) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string out = to_utf8(one(b));
    if (b < 128) {
      // Controls stay controls (a CR, the ESC of a colour), ASCII stays ASCII.
      EXPECT_EQ(out, one(b));
      continue;
    }
    EXPECT_EQ(out, mvtest::cp437_to_utf8(one(b)));
    EXPECT_EQ(from_utf8(out), one(b));
  }
  // A whole line at once is the characters one by one.
  std::string all;
  for (int b = 0; b < 256; ++b) all += one(b);
  EXPECT_EQ(to_utf8(all), mvtest::cp437_to_utf8(all));
  EXPECT_EQ(from_utf8(to_utf8(all)), all);
}

TEST(Charset, TypedGlyphsOfControlCodesAndCharactersCp437LacksAreQuestionMarks) {
  for (int b : {1, 2, 7, 8, 10, 13, 27, 31, 127}) {
    std::string glyph;
    append_utf8(glyph, cp437_to_unicode(static_cast<uint8_t>(b)));
    EXPECT_EQ(from_utf8(glyph), "?") << b;
  }
  // The euro sign, a CJK character, an emoji, a C1 control.
  EXPECT_EQ(from_utf8("\xe2\x82\xac|\xe4\xb8\xad|\xf0\x9f\x98\x80|\xc2\x85"), "?|?|?|?");
  // Look-alikes typed for a CP437 character: Greek beta for the sharp s.
  EXPECT_EQ(from_utf8("\xce\xb2"), "\xe1");
}

TEST(Charset, Utf8SplitAtEveryByteDecodesAsIfWhole) {
  const std::string typed =
      "Gr\xc3\xbc\xc3\x9f"
      "e aus K\xc3\xb6ln \xe2\x95\x90\xf0\x9f\x98\x80!";
  const std::string want =
      "Gr\x81\xe1"
      "e aus K\x94ln \xcd?!";
  ASSERT_EQ(from_utf8(typed), want);
  for (size_t cut = 0; cut <= typed.size(); ++cut) {
    for (size_t cut2 = cut; cut2 <= typed.size(); ++cut2) {
      Utf8Reader reader;
      std::string out;
      utf8_to_cp437(reader, std::string_view(typed).substr(0, cut), out);
      utf8_to_cp437(reader, std::string_view(typed).substr(cut, cut2 - cut), out);
      utf8_to_cp437(reader, std::string_view(typed).substr(cut2), out);
      EXPECT_EQ(out, want) << cut << " " << cut2;
    }
  }
}

TEST(Charset, BrokenUtf8NeverReachesTheTextHalfWay) {
  struct {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"a lead byte and then a letter",
       "\xc3"
       "a",
       "a"},
      {"a three-byte character cut short", "x\xe2\x95y", "xy"},
      {"a stray continuation byte", "\x80\xbfok", "ok"},
      {"an overlong slash", "\xc0\xaf/", "/"},
      {"an overlong three-byte form", "\xe0\x80\xaf.", "."},
      {"a surrogate", "\xed\xa0\x80-", "-"},
      {"past U+10FFFF", "\xf4\x90\x80\x80+", "+"},
      {"bytes that begin nothing", "\xfe\xff\xf8z", "z"},
      {"a new lead byte cuts the last", "\xc3\xc3\xa9", "\x82"},
      {"an ESC inside a character", "\xe2\x1b[A", "\x1b[A"},
  };
  for (const auto& c : cases) EXPECT_EQ(from_utf8(c.in), c.out) << c.what;
  // Half a character at the end is held, not given out.
  Utf8Reader reader;
  std::string out;
  utf8_to_cp437(reader, "k\xc3", out);
  EXPECT_EQ(out, "k");
  EXPECT_TRUE(utf8_pending(reader));
}

TEST(Charset, Cp437FoldsToPrintableAsciiKeepingTheColumns) {
  for (int b = 0; b < 128; ++b) EXPECT_EQ(ascii_fold(static_cast<uint8_t>(b)), b);
  const std::string vertical = "\xb3\xba", horizontal = "\xc4\xcd";
  const std::string blocks = "\xb0\xb1\xb2\xdb\xdc\xdd\xde\xdf";
  for (int b = 128; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char f = ascii_fold(static_cast<uint8_t>(b));
    EXPECT_GE(f, ' ');
    EXPECT_LE(f, '~');
    if (b < 0xb0 || b > 0xdf) continue;
    const char c = static_cast<char>(b);
    // Corners, tees and crosses, single and double, are "+".
    char line = vertical.find(c) != std::string::npos     ? '|'
                : horizontal.find(c) != std::string::npos ? '-'
                : blocks.find(c) == std::string::npos     ? '+'
                                                          : f;
    EXPECT_EQ(f, line);
  }
  // The letters 80-A5 and the Greek letters E0-EF by their base letter.
  const std::string letters = "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounN";
  for (size_t i = 0; i < letters.size(); ++i)
    EXPECT_EQ(ascii_fold(static_cast<uint8_t>(0x80 + i)), letters[i]) << std::hex << 0x80 + i;
  EXPECT_EQ(ascii_fold(0xe0), 'a');  // alpha
  EXPECT_EQ(ascii_fold(0xe1), 's');  // sharp s
  EXPECT_EQ(ascii_fold(0xe3), 'p');  // pi
  EXPECT_EQ(ascii_fold(0xff), ' ');  // no-break space

  std::string out;
  encode_for_terminal(Charset::ascii,
                      "\x1b[0;1;36;40m\xc9\xcd\xcd\xbb\r\n\xba Gr\x81\xe1"
                      "e \xba",
                      out);
  EXPECT_EQ(out, "\x1b[0;1;36;40m+--+\r\n| Gruse |");
}

TEST(Charset, Cp437TextGoesOutAsItIs) {
  std::string all, out;
  for (int b = 0; b < 256; ++b) all += one(b);
  encode_for_terminal(Charset::cp437, all, out);
  EXPECT_EQ(out, all);
  EXPECT_TRUE(has_upper_half("abc\x80"));
  EXPECT_FALSE(has_upper_half("abc\x7f\x1b[0m"));
}

TEST(Charset, NamesAsBoardsAndTelnetProgramsWriteThem) {
  struct {
    const char* name;
    std::optional<Charset> charset;
  } cases[] = {
      {"UTF-8", Charset::utf8},  {"utf8", Charset::utf8},      {"IBM437", Charset::cp437},
      {"CP437", Charset::cp437}, {"cp-437", Charset::cp437},   {"US-ASCII", Charset::ascii},
      {"ascii", Charset::ascii}, {"ISO-8859-1", std::nullopt}, {"", std::nullopt},
      {"UTF-16", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(charset_named(c.name), c.charset) << c.name;
  EXPECT_STREQ(charset_name(Charset::utf8), "UTF-8");
  EXPECT_STREQ(charset_name(Charset::cp437), "CP437");
  EXPECT_STREQ(charset_name(Charset::ascii), "ASCII");
}

}  // namespace
}  // namespace mv
