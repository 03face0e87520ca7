// The transfer's progress lines, box rows and log line; see transfer_report.h.
// The driver's counts are the protocol's bytes on their way to the receiver,
// its framing included, so near the end they may pass the file's size by a
// little: the share done stops at 100% and the time left at 0.
#include "door/exchange/transfer_report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "door/session/session.h"
#include "platform/charset.h"
#include "platform/files.h"
#include "records/values.h"

namespace mv {

namespace {

// A whole decimal number of at most 15 digits (far beyond any file), no sign.
bool count_of(std::string_view text, int64_t& value) {
  // At most 15 digits also keeps the later sums in range: a count below 10^15 times 1000 still
  // fits in int64_t. The empty case must go first, since text[0] is read below.
  if (text.empty() || text.size() > 15) return false;
  // from_chars stops at the first non-digit, so "12x" leaves 12 in value and still fails on the
  // end check. Callers must not use value after false.
  auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && at == text.data() + text.size() && text[0] != '-' &&
         text[0] != '+';
}

// Hours are not padded and do not wrap into days: 3725 seconds give "1:02:05".
std::string clock_of(int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

// Padded to width, never cut: a longer value widens its field.
std::string left_in(std::string_view text, size_t width) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}
std::string right_in(int64_t value, size_t width) {
  std::string out = std::to_string(value);
  if (out.size() < width) out.insert(0, width - out.size(), ' ');
  return out;
}

}  // namespace

// Numbers are parsed into locals and stored only once the whole line has passed, which keeps facts
// untouched on false. The length of a "too-big" line must be a valid count but is not kept.
bool take_progress_line(std::string_view line, TransferFacts& facts) {
  int64_t length = 0;
  if (line.substr(0, 8) == "too-big " && count_of(line.substr(8), length)) {
    facts.too_big = true;
    return true;
  }
  if (line.substr(0, 6) != "bytes ") return false;
  line.remove_prefix(6);
  size_t blank = line.find(' ');
  int64_t done = 0;
  int64_t total = -1;
  // Without a second number blank is npos, so substr takes the whole rest and total stays -1.
  if (!count_of(line.substr(0, blank), done)) return false;
  if (blank != std::string_view::npos && !count_of(line.substr(blank + 1), total)) return false;
  facts.done = done;
  // The first known total stays; later lines move only done.
  if (total >= 0 && facts.total < 0) facts.total = total;
  return true;
}

std::string progress_title(const TransferFacts& facts) {
  return facts.protocol + (facts.upload ? " Upload" : " Download");
}

std::vector<ProgressRow> progress_rows(const TransferFacts& facts, int64_t elapsed_ms) {
  std::vector<ProgressRow> rows;
  rows.push_back({"File", facts.file_name});
  elapsed_ms = std::max<int64_t>(elapsed_ms, 0);
  std::string elapsed = clock_of(elapsed_ms / 1000);
  if (facts.done < 0) {
    rows.push_back({"Elapsed", elapsed});
    return rows;
  }
  std::string bytes = picture_trimmed(facts.done);
  if (facts.total >= 0) {
    bytes += " of " + picture_trimmed(facts.total);
    if (facts.total > 0)
      bytes += " (" + std::to_string(std::min<int64_t>(facts.done * 100 / facts.total, 100)) + "%)";
  }
  rows.push_back({"Bytes", bytes});
  // The average since the start, not the current speed: 51200 bytes in 4000 ms give 12800. With a
  // total of 102400 the time left is then 51200 / 12800, "0:00:04".
  int64_t rate = elapsed_ms > 0 ? facts.done * 1000 / elapsed_ms : 0;
  rows.push_back({"Speed", rate > 0 ? picture_trimmed(rate) + " bytes/s" : ""});
  rows.push_back({"Elapsed", elapsed});
  // A rate of 0 would divide by zero here, so the row is left out until there is one.
  if (facts.total >= 0 && rate > 0)
    rows.push_back({"Left", clock_of(std::max<int64_t>(facts.total - facts.done, 0) / rate)});
  return rows;
}

std::string transfer_log_line(const TransferLogEntry& e) {
  int64_t ms = std::max<int64_t>(e.elapsed_ms, 0);
  // At least 1 ms, so that a transfer with no measured time does not divide by zero.
  int64_t rate = e.bytes * 1000 / std::max<int64_t>(ms, 1);
  std::string result;
  // A high byte of 1 marks a signal, with its number in the low byte: 0x0109 gives "FAILED SIGNAL
  // 9", 0x0203 gives "FAILED 3".
  if (e.status == 0)
    result = "OK";
  else if (e.status >> 8 == 1)
    result = "FAILED SIGNAL " + std::to_string(e.status & 0xFF);
  else
    result = "FAILED " + std::to_string(e.status & 0xFF);
  // Seconds are rounded to the nearest (1500 ms logs 2), while the rate comes from the unrounded
  // milliseconds.
  return e.date + " " + e.time + " " + left_in(e.node, 5) + " " + pad_to(log_safe(e.caller), 30) +
         " " + left_in(e.facts.upload ? "Upload" : "Download", 8) + " " +
         left_in(e.facts.protocol, 7) + " " + pad_to(log_safe(e.facts.file_name), 12) + " " +
         right_in(e.bytes, 10) + " " + right_in((ms + 500) / 1000, 6) + " " + right_in(rate, 10) +
         " " + result + "\r\n";
}

void append_transfer_log(Session& session, const TransferLogEntry& entry) {
  // Only the first failure of the visit is kept; later ones do not replace it.
  if (Result<> appended = text_append(transfer_log_name, transfer_log_line(entry));
      !appended && !session.transfer_log_error)
    session.transfer_log_error = appended.error();
}

}  // namespace mv
