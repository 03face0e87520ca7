// The shared text and number helpers, as tables.
#include "records/values.h"

#include <gtest/gtest.h>

#include "platform/charset.h"

namespace mv {
namespace {

TEST(TextValue, TakesTheNumberATextBeginsWith) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {"  42", 42},
      {"+7x", 7},
      {"-15 days", -15},
      {"- 3", 0},
      {"--3", 0},
      {"12.9", 12},
      {" 0", 0},
      {"\t5", 0},
      {"99999999999999999999999", INT64_MAX},
      {"-99999999999999999999999", INT64_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(text_value(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextValue, NarrowingWrapsLikeTheField) {
  EXPECT_EQ(to_int16(text_value("32768")), -32768);
  EXPECT_EQ(to_int16(text_value("65537")), 1);
  EXPECT_EQ(to_int32(text_value("4294967295")), -1);
}

TEST(Picture, RightAlignsWithThousandsSeparators) {
  struct Case {
    int64_t value;
    int width;
    const char* text;
  } cases[] = {
      {999, 9, "      999"},       {1234567, 9, "1,234,567"},   {0, 9, "        0"},
      {-1234, 9, "   -1,234"},     {1234567, 10, " 1,234,567"}, {1234567, 12, "   1,234,567"},
      {12345678, 9, "12,345,678"}, {1000, 5, "1,000"},          {-1, 1, "-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(picture(c.value, c.width), c.text) << c.value;
  EXPECT_EQ(picture_trimmed(102400), "102,400");
  EXPECT_EQ(picture_trimmed(-5), "-5");
}

TEST(NumberWithBlank, LeadingBlankUnlessNegative) {
  EXPECT_EQ(number_with_blank(0), " 0");
  EXPECT_EQ(number_with_blank(12), " 12");
  EXPECT_EQ(number_with_blank(-1), "-1");
}

TEST(ProperCase, FirstLetterAfterStartOrBlank) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"JOHN o'BRIEN-SMITH", "John O'brien-smith"},
      {"3RD DAY", "3Rd Day"},
      {"  mary  JONES ", "  Mary  Jones "},
      {"\x81"
       "BC",
       "\x81"
       "Bc"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string name = c.in;
    EXPECT_EQ(proper_case(name), c.out);
    EXPECT_EQ(name, c.out) << "the argument changes too";
  }
}

TEST(PadTo, CutsOrFillsWithBlanks) {
  EXPECT_EQ(pad_to("abc", 5), "abc  ");
  EXPECT_EQ(pad_to("abcdef", 3), "abc");
  EXPECT_EQ(pad_to("", 2), "  ");
  EXPECT_EQ(pad_to("abc", 0), "");
}

TEST(JoinPath, AddsOneBackslashWhenMissing) {
  EXPECT_EQ(join_path("C:\\WORK", "A.ZIP"), "C:\\WORK\\A.ZIP");
  EXPECT_EQ(join_path("C:\\WORK\\", "A.ZIP"), "C:\\WORK\\A.ZIP");
  EXPECT_EQ(join_path("", "A.ZIP"), "\\A.ZIP");
}

TEST(PlainFileName, NeverLeavesItsDirectory) {
  struct Case {
    std::string typed, plain;
  } cases[] = {
      {"..\\X.ZIP", "X.ZIP"},
      {"C:\\DATA\\REPORT.TXT", "REPORT.TXT"},
      {"A:NOTES.TXT", "NOTES.TXT"},
      {"../../etc/passwd", "passwd"},
      {"  GAME.ZIP  ", "GAME.ZIP"},
      {"..", ""},
      {" . ", ""},
      {"DIR\\..", ""},
      {"", ""},
      {"A\\", ""},
      {std::string("A\0B", 3), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_file_name(c.typed), c.plain) << c.typed;
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// Each reader loses what it would take as a control: a caller's CP437
// screen C0 and DEL only (0x82 is é, 0x9B is ¢ there, 0xC4 a box line); a
// name from a drop file C1 too; a log line gets '?' for all of them.
TEST(ControlBytes, EachPlaceLosesWhatItsReaderTakesAsAControl) {
  const std::string text = std::string(
      "Eve\x1b]2;X\x07\x1b[2J\x7f\x9b"
      "1m \x82\xc4\x80\x9f\xa0 ok\0!",
      28);
  EXPECT_EQ(without_controls(text),
            "Eve]2;X[2J\x9b"
            "1m \x82\xc4\x80\x9f\xa0 ok!");
  // C1 bytes are CP437 letters here: written as their plain letters (0x9B,
  // CSI to an 8-bit terminal, is the cent sign), so none is left.
  EXPECT_EQ(name_without_controls(text),
            "Eve]2;X[2Jc1m e\xc4"
            "Cf\xa0 ok!");
  // A name in UTF-8 is made CP437 first: the same name either way.
  EXPECT_EQ(name_without_controls("J\xc3\xbcrgen M\xc3\xbcller"), "Jurgen Muller");
  EXPECT_EQ(name_without_controls("J\x81rgen M\x81ller"), "Jurgen Muller");
  EXPECT_EQ(name_without_controls("\xc3\x91"
                                  "and\xc3\xba"),
            "\xa5"
            "and\xa3");
  // CP437 bytes that only look like UTF-8 (a lead byte past F4, an overlong
  // form, a surrogate) are not decoded, so no letter of the name is lost.
  const struct {
    const char* name;
    const char* kept;
  } cp437_names[] = {
      {"\xf7\x80\x80\x80"
       "AB",
       "\xf7"
       "CCCAB"},
      {"\xe0\x80\x80"
       "AB",
       "\xe0"
       "CCAB"},
      {"\xed\xa0\x80"
       "AB",
       "\xed\xa0"
       "CAB"},
  };
  for (const auto& c : cp437_names) EXPECT_EQ(name_without_controls(c.name), c.kept) << c.name;
  EXPECT_EQ(log_safe(text), "Eve?]2;X??[2J??1m ?\xc4??\xa0 ok?!");
  for (const std::string& plain : {std::string("Mary Jones"), std::string("")}) {
    EXPECT_EQ(without_controls(plain), plain);
    EXPECT_EQ(name_without_controls(plain), plain);
    EXPECT_EQ(log_safe(plain), plain);
  }
}

TEST(DayNumber, CountsFromTheFirstOfJanuary1980) {
  struct Case {
    const char* date;
    int32_t day;
  } cases[] = {
      {"01-01-1980", 1},    {"12-31-1980", 366},  {"01-01-1981", 367},
      {"03-01-1980", 61},   {"03-01-1981", 426},  // February of a leap year has 29 days
      {"no date", 0},       {"          ", 0},    {"", 0},
      {"01-01-1970", 1},  // earlier years add nothing
      {"01-31-1995", 5510}, {"02-01-1995", 5511},
  };
  for (const auto& c : cases) EXPECT_EQ(day_number(c.date), c.day) << c.date;
  EXPECT_EQ(day_number("02-29-2000") - day_number("02-28-2000"), 1);
  EXPECT_EQ(day_number("03-01-2000") - day_number("02-29-2000"), 1);
  EXPECT_EQ(day_number("03-01-2100") - day_number("02-28-2100"), 1);  // 2100 has no 29th
  EXPECT_EQ(day_number("04-02-1995") - day_number("01-01-1995"), 91);
}

TEST(IsLeapYear, DivisibleByFourButCenturiesOnlyByFourHundred) {
  struct Case {
    int32_t year;
    int16_t leap;
  } cases[] = {{1980, -1}, {1981, 0}, {1900, 0}, {2000, -1}, {2100, 0}, {2400, -1}, {1996, -1}};
  for (const auto& c : cases) EXPECT_EQ(is_leap_year(c.year), c.leap) << c.year;
}

}  // namespace
}  // namespace mv
