// The recipient check against the BBS user list, with sound-alike offers,
// and the list's sound code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/session.h"

namespace mv {

// What the check made of a name.
enum class Recipient {
  unchecked,  // the list is empty or absent: the name is taken as typed
  own_name,   // the caller's own, typed or confirmed from the list: refused
  unknown,    // not on the list and no offer confirmed: refused
  known,      // on the list, as typed or as the confirmed offer
};

// Checks a trimmed, proper-cased, non-empty name; on known after a confirmed
// offer, name becomes the list's name.
[[nodiscard]] Recipient check_recipient(Session& session, std::string& name);
// The sound code of a text, 0 to 6666.
int16_t soundex_code(std::string_view text);

}  // namespace mv
