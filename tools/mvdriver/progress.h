// The progress reports on the descriptor the door names in
// MORVANTO_PROGRESS_FD: the protocol's bytes on their way to the receiver
// (taken off the line for lrzsz on a receive, put on the line by or from
// lrzsz on a send), as "bytes N" lines, five a second at most and once more at the
// end; "bytes N TOTAL" once a Y- or ZModem sender has announced the file's
// length on a receive; "too-big LENGTH" when a receive ends for the
// caller's limit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/unique_fd.h"
#include "tools/mvdriver/announced_length.h"

namespace mv::driver {

struct Progress {
  UniqueFd fd;          // none: the door named no descriptor, or stopped listening
  long long bytes = 0;  // toward the receiver
  long long reported = -1;
  int64_t reported_at = 0;
  bool scan_length = false;  // look for the sender's announced length (a receive)
  AnnouncedLength announced;
};

// Takes the descriptor the door named in MORVANTO_PROGRESS_FD, its number as
// main's setting_count reads it (negative when it is not set or no count);
// a number that is no open descriptor above stderr is never taken.
void progress_open(Progress& p, long long number);
// Counts bytes taken off the line for the receiver, and scans them for the
// announced length while that is looked for.
void progress_received(Progress& p, const char* bytes, size_t n);
// Counts bytes put on the line for the receiver.
void progress_sent(Progress& p, size_t n);
// All the bytes put on the line for the receiver so far (lrzsz's own
// writes, when it has the line); false when that is no news.
bool progress_sent_in_all(Progress& p, long long bytes);
// A report when there is news and the last is progress_interval_ms old, or
// at the last one whenever there is news.
void progress_report(Progress& p, int64_t now, bool last);
// "too-big LENGTH": the receive ends for the caller's limit (size_limit.h),
// the sender's file being at least that long.
void progress_too_big(Progress& p, long long length);

}  // namespace mv::driver
