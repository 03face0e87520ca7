// What a caller's terminal sends, as the door's line input takes it: the
// first byte chooses the charset and how many cursor reports a probe owes,
// then chunks (a length byte, a time step byte, the bytes). No crash; no
// more keys than bytes; nothing held for ever; a CP437 line that owes
// nothing gives its bytes exactly; and chunks that come with no time
// between them give the keys of the bytes in one piece. The probe's reader
// on the same bytes finds the same reports however they are split.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/output/caller_terminal.h"
#include "door/session/terminal.h"
#include "fuzz/fuzz_check.h"

using mvfuzz::check;

namespace {

std::string drain(mv::CallerTerminal& t, int64_t now) {
  mv::Port closed;
  std::string keys;
  for (int k; (k = mv::terminal_take_key(t, closed, now)) >= 0;) {
    check(k <= 255, "a key is no byte");
    keys.push_back(static_cast<char>(k));
  }
  return keys;
}

mv::CallerTerminal terminal_for(uint8_t mode) {
  mv::CallerTerminal t;
  t.charset = mode % 3 == 0   ? mv::Charset::utf8
              : mode % 3 == 1 ? mv::Charset::cp437
                              : mv::Charset::ascii;
  t.owed_reports = (mode / 3) % 3;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  mv::CallerTerminal timed = terminal_for(mode), still = terminal_for(mode);
  mv::ProbeReader split_reader;
  std::string all, still_keys, timed_keys;
  int64_t now = 0;
  for (size_t i = 1; i < size;) {
    size_t len = data[i] % 16;
    now += i + 1 < size ? data[i + 1] : 0;
    i += 2;
    if (i > size) break;
    len = len < size - i ? len : size - i;
    std::string_view chunk(reinterpret_cast<const char*>(data + i), len);
    i += len;
    all += chunk;
    mv::terminal_feed(timed, chunk, now);
    timed_keys += drain(timed, now);
    check(timed.maybe_report.size() <= 12, "a held report outgrows any report");
    mv::terminal_feed(still, chunk, 0);
    still_keys += drain(still, 0);
    mv::probe_read(split_reader, chunk);
  }
  timed_keys += drain(timed, now + 1000);
  check(timed.maybe_report.empty() && mv::terminal_pending_ms(timed, now + 1000) == -1,
        "bytes held for ever");
  check(timed_keys.size() <= all.size(), "more keys than bytes");

  still_keys += drain(still, 1000);
  mv::CallerTerminal whole = terminal_for(mode);
  mv::terminal_feed(whole, all, 0);
  std::string whole_keys = drain(whole, 0) + drain(whole, 1000);
  check(still_keys == whole_keys, "a split changed the keys");
  if (whole.charset != mv::Charset::utf8 && (mode / 3) % 3 == 0)
    check(whole_keys == all, "a CP437 line changed what was typed");

  mv::ProbeReader whole_reader;
  mv::probe_read(whole_reader, all);
  check(split_reader.reports.size() == whole_reader.reports.size() &&
            split_reader.other == whole_reader.other && split_reader.run == whole_reader.run,
        "a split changed the probe's reports");
  return 0;
}
