// The caller's limit on what he sends. The door gives the most bytes the
// file may have in MORVANTO_MAX_BYTES; a receive ends (exit_too_big) as soon
// as the sender announces a longer file (announced_length.h: the pump reads
// it before lrzsz gets it, so lrzsz never even opens that file), or once the
// file lrzsz writes is longer; a file longer than that when it is complete is
// not kept either. The file can only be as long as what the line gave toward
// it, so it is measured only once the line has given more than the limit,
// and then again every measure_step bytes.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace mv::driver {

struct SizeLimit {
  static constexpr long long measure_step = 64LL * 1024;
  long long max = -1;          // -1: none
  UniqueFd dir;                // where lrzsz writes
  long long measured_at = -1;  // the line's bytes when the file was last measured
};

// Opens dir (the receive's private directory) for the measurements; false,
// with errno, when it cannot be opened.
[[nodiscard]] bool size_limit_watch(SizeLimit& l, const std::string& dir);
// The length to tell the door when the file is past the limit: the
// announced one (-1: none yet) or the one in the directory, measured when
// line_bytes allow it; -1 while it is within (or cannot be measured now:
// the end's measurement decides then).
[[nodiscard]] long long size_limit_passed(SizeLimit& l, long long line_bytes, long long announced);
// The bytes of the regular files in the directory now; -1 when it cannot
// be read.
[[nodiscard]] long long size_limit_measure(const SizeLimit& l);

}  // namespace mv::driver
