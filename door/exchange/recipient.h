// The recipient check against the BBS user list, with sound-alike offers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/session.h"

namespace mv {

// 0 list empty or absent, 1 own name, 2 unknown, 3 known (name may be replaced).
[[nodiscard]] int16_t check_recipient(Session& session, std::string& name);
int16_t soundex_code(std::string_view text);

}  // namespace mv
