// The length a sender announces before the file, in ZModem's ZFILE data and
// Y-Modem's block 0 alike: the file's name, a NUL, the length in decimal,
// then a blank or a NUL. It is looked for in the first bytes toward the
// receiver only (both come before any of the file), fed in the pieces the
// line gives, the scan's state kept between them. X-Modem announces nothing.
#pragma once

#include <climits>
#include <cstddef>

namespace mv::driver {

struct AnnouncedLength {
  static constexpr size_t scan_limit = 8192;
  static constexpr long long huge = LLONG_MAX;  // more digits than fit
  size_t scanned = 0;
  size_t name_chars = 0;  // printable bytes just before, while in the name
  bool in_digits = false;
  int digits = 0;
  long long pending = 0;
  long long length = -1;  // once found
  // Found, or looked for long enough.
  bool over() const { return length >= 0 || scanned >= scan_limit; }
};

// Scans the next n bytes toward the receiver.
void announced_length_scan(AnnouncedLength& a, const char* bytes, size_t n);

}  // namespace mv::driver
