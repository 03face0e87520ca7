// Text and number helpers; see values.h.
#include "records/values.h"

#include <cstdlib>

namespace mv {

int64_t text_value(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulated as a negative number so that INT64_MIN is reachable.
  int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // The division truncates toward zero, so this holds exactly when value * 10 - digit would fall
    // below INT64_MIN. With value -922337203685477580, the digit 8 still fits and gives INT64_MIN,
    // while 9 saturates.
    if (value < (INT64_MIN + digit) / 10) {
      saturated = true;
      value = INT64_MIN;
      continue;
    }
    if (!saturated) value = value * 10 - digit;
  }
  if (negative) return value;
  // INT64_MIN has no positive counterpart, so negating it would overflow; the text
  // "9223372036854775808" gives INT64_MAX.
  return value == INT64_MIN ? INT64_MAX : -value;
}

std::string number_with_blank(int64_t value) {
  std::string digits = std::to_string(value);
  return value < 0 ? digits : " " + digits;
}

namespace {

std::string grouped(int64_t value) {
  bool negative = value < 0;
  // Negated as unsigned, because -value would overflow for INT64_MIN.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  std::string out;
  int count = 0;
  for (size_t i = digits.size(); i-- > 0;) {
    out.insert(out.begin(), digits[i]);
    // Digits are taken from the right; the test on i keeps a comma from the front, so 123456
    // becomes "123,456" and not ",123,456".
    if (++count % 3 == 0 && i > 0) out.insert(out.begin(), ',');
  }
  if (negative) out.insert(out.begin(), '-');
  return out;
}

}  // namespace

std::string picture(int64_t value, int width) {
  std::string text = grouped(value);
  // Compared as int, so a zero or negative width simply adds no blanks. The commas count toward
  // the width: 1234 in width 8 gets three blanks before "1,234".
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return text;
}

std::string picture_trimmed(int64_t value) {
  return grouped(value);
}

// One pass: a letter lower-cased first is a letter of a word, whatever its
// case was, so lowering and raising can go together.
void make_proper_case(std::string& name) {
  bool word_start = true;
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') {
      if (word_start) c = static_cast<char>(c - 'a' + 'A');
      // Only a letter ends the word start, so a digit leaves it pending: "2nd o'neil" becomes "2Nd
      // O'neil".
      word_start = false;
    } else if (c == ' ') {
      word_start = true;
    }
  }
}

std::string proper_case(std::string& name) {
  make_proper_case(name);
  return name;
}

std::string pad_to(std::string_view text, size_t n) {
  std::string out(text.substr(0, n));
  out.resize(n, ' ');
  return out;
}

std::string trim_right(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return std::string(text.substr(0, end));
}

std::string trim(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return trim_right(text.substr(start));
}

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool same_name_any_case(std::string_view a, std::string_view b) {
  // In place: it runs for every record of a walk.
  const auto upper = [](std::string_view text, size_t i) {
    // Positions past the end read as blanks, so "Bob" equals "BOB" filled to 30. Characters from
    // the 31st on are not compared.
    const char c = i < text.size() ? text[i] : ' ';
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  for (size_t i = 0; i < 30; ++i)
    if (upper(a, i) != upper(b, i)) return false;
  return true;
}

std::string join_path(std::string_view directory, std::string_view name) {
  std::string out(directory);
  if (out.empty() || out.back() != '\\') out += '\\';
  out += name;
  return out;
}

std::string plain_file_name(std::string_view text) {
  size_t cut = text.find_last_of("\\/:");
  std::string name = trim(cut == std::string_view::npos ? text : text.substr(cut + 1));
  if (name == "." || name == ".." || name.find('\0') != std::string::npos) return {};
  return name;
}

int16_t is_leap_year(int32_t year) {
  return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? -1 : 0;
}

int32_t day_number(std::string_view date) {
  auto part = [&](size_t from, size_t length) -> int64_t {
    // substr throws when its start lies past the end; a date cut short gives 0 for the missing
    // parts instead.
    if (from >= date.size()) return 0;
    return text_value(date.substr(from, length));
  };
  // Parts are 16-bit numbers in the stored dates; wrap them as such.
  int32_t month = to_int16(part(0, 2));
  int32_t day = to_int16(part(3, 2));
  int32_t year = to_int16(part(6, 4));
  int64_t total = 0;
  if (year > 1980) {
    // Whole 400-year cycles first, so a far-off year costs no long loop.
    int64_t span = year - 1980;
    // 400 years hold 400 * 365 + 97 leap days = 146097 days. For 2380 the span is 400, so one
    // cycle is added and the loop below does not run.
    total += (span / 400) * 146097;
    for (int32_t y = 1980 + static_cast<int32_t>(span / 400) * 400; y < year; ++y) {
      total += is_leap_year(y) ? 366 : 365;
    }
  }
  // Only the full months before the date's own are added: 03-01-1980 gives 31 + 29 + 1 = 61. Month
  // 0 adds nothing, and months past 12 count 30 days each.
  for (int32_t m = 1; m < month; ++m) {
    if (m == 1 || m == 3 || m == 5 || m == 7 || m == 8 || m == 10 || m == 12) {
      total += 31;
    } else if (m == 2) {
      total += is_leap_year(year) ? 29 : 28;
    } else {
      total += 30;
    }
  }
  total += day;
  return to_int32(total);
}

}  // namespace mv
