// What a transfer tells the sysop: the driver's progress lines, the rows of
// the box, and the transfer log's line, byte for byte.
#include "door/exchange/transfer_report.h"

#include <gtest/gtest.h>

namespace mv {
namespace {

TEST(TransferReport, ProgressLinesAreTakenOnlyWhole) {
  // The -1 values mean "not known", and a refused line must leave both at that. One space comes
  // before each number, digits only, and at most two numbers follow. The last case, nineteen
  // nines, is above what int64_t holds (9223372036854775807) and is refused rather than cut.
  struct {
    const char* line;
    bool taken;
    int64_t done;
    int64_t total;
  } cases[] = {
      {"bytes 0", true, 0, -1},
      {"bytes 123456", true, 123456, -1},
      {"bytes 10 300007", true, 10, 300007},
      {"bytes", false, -1, -1},
      {"bytes ", false, -1, -1},
      {"bytes -5", false, -1, -1},
      {"bytes +5", false, -1, -1},
      {"bytes 12x", false, -1, -1},
      {"bytes  5", false, -1, -1},
      {"bytes 5 ", false, -1, -1},
      {"bytes 1 2 3", false, -1, -1},
      {"BYTES 5", false, -1, -1},
      {"total 5", false, -1, -1},
      {"bytes 9999999999999999999", false, -1, -1},
  };
  for (const auto& c : cases) {
    // Fresh facts for each case, so a number kept from a refused line would show here.
    TransferFacts facts;
    EXPECT_EQ(take_progress_line(c.line, facts), c.taken) << c.line;
    EXPECT_EQ(facts.done, c.done) << c.line;
    EXPECT_EQ(facts.total, c.total) << c.line;
  }
  // An upload the driver ended for the caller's limit.
  for (const char* line : {"too-big 300000000", "too-big", "too-big x", "too-big -1"}) {
    TransferFacts facts;
    // Through string_view, since == on two const char* would compare addresses, not text.
    const bool whole = std::string_view(line) == "too-big 300000000";
    EXPECT_EQ(take_progress_line(line, facts), whole) << line;
    EXPECT_EQ(facts.too_big, whole) << line;
    // The size in a too-big line is not progress: done stays unknown even when the line is taken.
    EXPECT_EQ(facts.done, -1) << line;
  }
  // A download's size is the door's own: a driver's total does not replace it.
  TransferFacts download;
  download.total = 5000;
  EXPECT_TRUE(take_progress_line("bytes 100 999", download));
  EXPECT_EQ(download.done, 100);
  EXPECT_EQ(download.total, 5000);
}

// Joins the rows in order into one string, so a single comparison also catches a missing, extra or
// misplaced row.
std::string rows_text(const std::vector<ProgressRow>& rows) {
  std::string s;
  for (const auto& r : rows) s += r.label + "=" + r.value + "|";
  return s;
}

TEST(TransferReport, BoxRowsShowWhatIsKnown) {
  auto facts = [](int64_t done, int64_t total) {
    TransferFacts f{"ZModem", false, "GAME.ZIP", done, total};
    return f;
  };
  // Half way: 150,000 bytes in 10 s is 15,000 a second, so the other 150,000 need 10 s more. Past
  // the size, the share stops at 100% and the time left at zero. A total of 0 gives no share, and
  // a speed below one byte a second stays blank and drops the Left row. Elapsed time is cut to
  // whole seconds: 61,500 ms shows as 0:01:01.
  struct {
    const char* what;
    TransferFacts facts;
    int64_t elapsed_ms;
    const char* rows;
  } cases[] = {
      {"nothing reported: the elapsed time", facts(-1, 300007), 61500,
       "File=GAME.ZIP|Elapsed=0:01:01|"},
      {"half way", facts(150000, 300000), 10000,
       "File=GAME.ZIP|Bytes=150,000 of 300,000 (50%)|Speed=15,000 bytes/s|Elapsed=0:00:10|"
       "Left=0:00:10|"},
      {"no total: no share and no time left", facts(2048, -1), 2000,
       "File=GAME.ZIP|Bytes=2,048|Speed=1,024 bytes/s|Elapsed=0:00:02|"},
      {"the framing passes the size", facts(310000, 300000), 3000,
       "File=GAME.ZIP|Bytes=310,000 of 300,000 (100%)|Speed=103,333 bytes/s|Elapsed=0:00:03|"
       "Left=0:00:00|"},
      {"at the start", facts(0, 300000), 0,
       "File=GAME.ZIP|Bytes=0 of 300,000 (0%)|Speed=|Elapsed=0:00:00|"},
      {"an empty file", facts(0, 0), 500, "File=GAME.ZIP|Bytes=0 of 0|Speed=|Elapsed=0:00:00|"},
      {"hours", facts(1, 3600 * 10), 3600 * 1000 + 1,
       "File=GAME.ZIP|Bytes=1 of 36,000 (0%)|Speed=|Elapsed=1:00:00|"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rows_text(progress_rows(c.facts, c.elapsed_ms)), c.rows) << c.what;
  EXPECT_EQ(progress_title(facts(0, 0)), "ZModem Download");
  EXPECT_EQ(progress_title({"X-Modem", true, "A", -1, -1}), "X-Modem Upload");
}

TEST(TransferReport, TheLogLineHasFixedFieldsAndTheResult) {
  TransferLogEntry e{"12-24-2026",
                     "10:15:02",
                     "1",
                     "Mary Jones                    ",
                     {"ZModem", false, "GAME.ZIP", 300100, 300007}};
  // Differs from the 300100 in the facts on purpose: the logged count is this one. The speed comes
  // from the milliseconds, 300007 * 1000 / 2600 = 115387, while the 2.6 s are logged as 3.
  e.bytes = 300007;
  e.elapsed_ms = 2600;
  e.status = 0;
  EXPECT_EQ(transfer_log_line(e),
            "12-24-2026 10:15:02 1     Mary Jones                     Download ZModem  GAME.ZIP    "
            "     300007      3     115387 OK\r\n");
  // The low byte holds the number, and 0x0100 on top of it marks a signal: 0x0109 is signal 9,
  // 0x00FF plain exit 255.
  struct {
    uint16_t status;
    const char* result;
  } results[] = {{7, "FAILED 7"}, {0x00FF, "FAILED 255"}, {0x0109, "FAILED SIGNAL 9"}};
  e.facts = {"X-Modem", true, "A  B.TXT", 512, -1};
  e.node = "-";
  e.bytes = 512;
  // No elapsed time must not divide by zero: it counts as 1 ms, so 512 bytes give 512000 a second.
  e.elapsed_ms = 0;
  for (const auto& r : results) {
    e.status = r.status;
    EXPECT_EQ(transfer_log_line(e),
              "12-24-2026 10:15:02 -     Mary Jones                     Upload   "
              "X-Modem A  B.TXT            512      0     512000 " +
                  std::string(r.result) + "\r\n")
        << r.result;
  }
  // Wider values widen their field rather than lose digits.
  e.node = "123456";
  e.status = 0;
  std::string line = transfer_log_line(e);
  // The date, the time and a space after each take 20 characters, so the node starts at offset 20.
  // Its field is five wide; six digits push the rest along and still keep the space after them.
  EXPECT_EQ(line.substr(20, 7), "123456 ");
}

}  // namespace
}  // namespace mv
