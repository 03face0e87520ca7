// Telegrams on a Synchronet board, written the way the board writes its own
// short messages: the text appended to DATA/msgs/NNNN.msg (the user's number
// in at least four digits), then, on every node of CTRL/node.dab where that
// user is on line (status in use or quiet), the "telegram waiting" bit set
// in the node's misc word, under a write lock on exactly that node's record,
// no other byte of the file written. The board shows the telegram at once
// and the user reads it whenever he likes.
//
// node.dab: 15-byte records, status byte at 0, useron (uint16) at 3, misc
// (uint16) at 7, little-endian. DATA is the directory above the user base's
// own (data/user/name.dat or data/user/user.tab); CTRL is "ctrl" beside it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace mv {

struct SynchronetDirs {
  std::string data;  // host paths
  std::string ctrl;
  // Looked up once (letter case ignored), for all the telegrams of a run.
  std::string msgs;       // DATA/msgs
  std::string node_file;  // CTRL/node.dab
};

// Whether path names Synchronet's name.dat or user.tab.
bool is_synchronet_base(std::string_view user_base_path);

// The board's directories of such a base, found from its absolute path: an
// open error on the base when that cannot be made (a relative path, and the
// current directory is gone), or when the base is not Synchronet's (EINVAL).
Result<SynchronetDirs> synchronet_dirs(std::string_view user_base_path);

// Appends text to the user's telegram file (created when missing, with
// O_APPEND so that the board's own appends interleave whole) and flags his
// nodes. The error names the file that failed; an append that failed has
// flagged nothing.
[[nodiscard]] Result<> send_telegram(const SynchronetDirs& dirs, int32_t user_number,
                                     std::string_view text);

}  // namespace mv
