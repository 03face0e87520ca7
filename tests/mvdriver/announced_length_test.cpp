// The scan for the length a sender announces before the file, fed in every
// split the line may give: ZModem's ZFILE data and Y-Modem's block 0 as
// lrzsz sends them, and what must not be taken for an announcement.
#include "tools/mvdriver/announced_length.h"

#include <gtest/gtest.h>

#include <string>

namespace mv::driver {
namespace {

// Cuts a byte stream into pieces of one size and passes them in order to a single scan, so a
// length has to come out the same wherever the cuts fall. The AnnouncedLength carries progress
// from call to call and is read after the last piece: the number, huge when the digits do not fit,
// or -1 when nothing was announced. A piece of 0 would never advance the loop.
long long scanned_in_pieces(const std::string& bytes, size_t piece) {
  AnnouncedLength a;
  for (size_t at = 0; at < bytes.size(); at += piece)
    announced_length_scan(a, bytes.data() + at, std::min(piece, bytes.size() - at));
  return a.length;
}

TEST(AnnouncedLength, IsFoundInEverySplitAndNeverOverflows) {
  // The sizes are given because a plain literal would end at its first NUL. The literals are
  // broken up because an escape swallows digits behind it: "\x18C" would be read as one hex
  // escape.
  const std::string zfile = std::string(
                                "*\x18"
                                "C\x04\0\0\0\0\xde\xad\xbe\xef",
                                12) +
                            std::string(
                                "GAME.ZIP\0"
                                "300007 14712345671 100644 0 1 300007\0",
                                46);
  // The header already has a character before a NUL, but \xff is no digit, so the scan must go on
  // to the name.
  const std::string block0 = std::string("\x01\x00\xff", 3) +
                             std::string(
                                 "game.zip\0"
                                 "70001 14712345671 100644\0",
                                 34) +
                             std::string(90, '\0');
  // Digits count once a space or NUL ends them: "5\0" gives 5, but a bare "123" gives -1, since
  // more digits could follow.
  struct {
    const char* what;
    std::string bytes;
    long long length;
  } cases[] = {
      {"ZModem ZFILE data", zfile, 300007},
      {"Y-Modem block 0", block0, 70001},
      {"a length alone before the end",
       std::string("A\0"
                   "5\0",
                   4),
       5},
      {"eighteen digits",
       std::string("A\0"
                   "999999999999999999 ",
                   21),
       999999999999999999LL},
      {"more digits than fit",
       std::string("A\0"
                   "12345678901234567890123 ",
                   26),
       AnnouncedLength::huge},
      {"5 GiB",
       std::string("BIG.BIN\0"
                   "5368709120 0 100644\0",
                   28),
       5368709120LL},
      {"no name before the NUL",
       std::string("\0"
                   "123 ",
                   5),
       -1},
      {"no digits after the NUL",
       std::string("A\0"
                   " 123 ",
                   6),
       -1},
      {"digits that never end",
       std::string("A\0"
                   "123",
                   5),
       -1},
      {"a letter inside the digits",
       std::string("A\0"
                   "12x3 ",
                   7),
       -1},
  };
  for (const auto& c : cases)
    for (size_t piece : {c.bytes.size(), size_t{1}, size_t{2}, size_t{7}})
      EXPECT_EQ(scanned_in_pieces(c.bytes, piece), c.length) << c.what << ", pieces of " << piece;
}

TEST(AnnouncedLength, IsLookedForOnlyAtTheStart) {
  // Without the limit the x's and the A would pass for a name, and the result would be 5.
  std::string late(AnnouncedLength::scan_limit, 'x');
  late += std::string(
      "A\0"
      "5 ",
      4);
  EXPECT_EQ(scanned_in_pieces(late, 4096), -1);
}

}  // namespace
}  // namespace mv::driver
