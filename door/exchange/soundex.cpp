// The system's own numeric sound code of a name.
#include "door/exchange/recipient.h"

namespace mv {

// Every letter is coded, the first one too, across blanks; up to four digits,
// zeros on the right. A character without a code lets the same digit count
// again after it.
int16_t soundex_code(std::string_view text) {
  static constexpr char letters[] = "BFPVCGJKQSXZDTLMNR";
  static constexpr char digits[] = "111122222222334556";
  char code[4] = {'0', '0', '0', '0'};
  int position = 0;
  char last = 0;
  for (char raw : text) {
    char c = (raw >= 'a' && raw <= 'z') ? static_cast<char>(raw - 'a' + 'A') : raw;
    char digit = 0;
    for (int i = 0; i < 18; ++i) {
      if (letters[i] == c) {
        digit = digits[i];
        break;
      }
    }
    if (digit == 0) {
      last = 0;
      continue;
    }
    if (digit == last) continue;
    code[position++] = digit;
    last = digit;
    if (position >= 4) break;
  }
  return static_cast<int16_t>((code[0] - '0') * 1000 + (code[1] - '0') * 100 + (code[2] - '0') * 10 +
                              (code[3] - '0'));
}

}  // namespace mv
