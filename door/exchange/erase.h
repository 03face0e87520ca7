// The Erase command: the caller refuses files waiting for him, one question
// per file and No by default. An erased record is finished as erased for its
// sender to be told; the stored file stays for the maintenance event.
#pragma once

#include "door/session/session.h"

namespace mv {

void erase_files(Session& session);

}  // namespace mv
