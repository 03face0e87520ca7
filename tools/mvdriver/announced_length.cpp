// The scan for an announced length; see announced_length.h. A length of
// more than 18 digits is taken as the largest there is (announced_huge), so
// the length always fits and a sender can never pass a limit by its digits.
#include "tools/mvdriver/announced_length.h"

namespace mv::driver {

namespace {

constexpr int max_digits = 18;

}  // namespace

void announced_length_scan(AnnouncedLength& a, const char* bytes, size_t n) {
  for (size_t i = 0; i < n && !a.over(); ++i, ++a.scanned) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (a.in_digits) {
      if (c >= '0' && c <= '9') {
        a.pending = a.digits < max_digits ? a.pending * 10 + (c - '0') : AnnouncedLength::huge;
        if (a.digits <= max_digits) ++a.digits;
        continue;
      }
      if ((c == ' ' || c == 0) && a.digits > 0) {
        a.length = a.pending;
        return;
      }
      a.in_digits = false;
      a.name_chars = 0;
    }
    if (c == 0 && a.name_chars > 0) {
      a.in_digits = true;
      a.digits = 0;
      a.pending = 0;
    } else {
      a.name_chars = c > ' ' && c < 0x7F ? a.name_chars + 1 : 0;
    }
  }
}

}  // namespace mv::driver
