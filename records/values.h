// Text and number helpers shared by all three programs: the value of a text,
// numbers with one leading blank, the right-aligned pictures with thousands
// separators, proper case, fixed-width padding, DOS-style file names and day
// numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mv {

// The number a text begins with: leading blanks skipped, one "+" or "-",
// decimal digits up to the first other character; 0 without digits. Saturates
// at the 64-bit range; callers narrow it to their field, which wraps.
int64_t text_value(std::string_view text);

// Narrowing with the field's own two's-complement wrap-around.
inline int16_t to_int16(int64_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF));
}
inline int32_t to_int32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFFFFFFFF));
}

// Decimal text with one leading blank when not negative, a minus sign when negative.
std::string number_with_blank(int64_t value);

// The picture "###...#," of the given total width: right-aligned, a comma
// between groups of three digits. A value wider than the picture is shown
// whole (the field widens) rather than losing digits.
std::string picture(int64_t value, int width);
// The same with the leading blanks removed.
std::string picture_trimmed(int64_t value);

// Lower-cases A-Z, then upper-cases each a-z that is the first letter after the
// start or a blank (other characters leave the word state as it is). The
// argument is changed too.
std::string proper_case(std::string& name);
inline std::string proper_cased(std::string name) {
  return proper_case(name);
}

// The text cut to n characters or filled with blanks to n.
std::string pad_to(std::string_view text, size_t n);

std::string trim_right(std::string_view text);  // trailing blanks removed
std::string trim(std::string_view text);        // blanks removed at both ends
std::string to_upper(std::string_view text);    // a-z to A-Z only
// Same name, whole 30-character fields, letter case ignored (a-z only).
bool same_name_any_case(std::string_view a, std::string_view b);

// The directory and the name with one "\" between them: none is added after
// a directory that ends in "\", and an empty directory gives "\" and the name.
std::string join_path(std::string_view directory, std::string_view name);
// What follows the last "\", "/" or ":", without blanks at either end; empty
// for "." and "..", or when a NUL is left, so it can never leave its directory.
std::string plain_file_name(std::string_view text);

// Control bytes in texts that come from outside (a drop file, a record, a
// caller) and reach a terminal or a log. C0 (0-31) and DEL (127) move the
// cursor or start a sequence on every terminal. C1 (128-159) does the same
// on an 8-bit terminal (0x9B is CSI), but in CP437, the door's text inside,
// the same bytes are letters (Ç ü é ... ƒ) that a caller's terminal shows as
// such; no byte value tells the two apart. So:
// - a caller's screen: a field of a record loses C0 and DEL; 128-255 stay,
//   the caller sees his CP437 letters and box characters;
// - a name taken from a drop file (or the door information file) loses C0,
//   DEL and C1 before it is used: it is an identity, stored in the records,
//   compared with the board's lists and shown on every terminal and log, in
//   a file whose character set the door does not know (CP437 on one board,
//   UTF-8 on another, where 0x80-0x9F are pieces of letters); letters from
//   0xA0 up (á í ó ú ñ Ñ and the box characters) stay;
// - a line for a log (Callers.Tmp, MVXfer.Log) or standard error, read on
//   the sysop's terminal of whatever kind: C0, DEL and C1 become '?'.
std::string without_controls(std::string_view text);
std::string name_without_controls(std::string_view text);
std::string log_safe(std::string_view text);

// Day number of a date "mm-dd-yyyy": 1 January 1980 is day 1. Each part is the
// value of its characters, so a date without digits is day 0.
int32_t day_number(std::string_view date);
// -1 (true) or 0 (false).
int16_t is_leap_year(int32_t year);

}  // namespace mv
