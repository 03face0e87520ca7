#pragma once

#include "door/session/session.h"

namespace mv {

// At logon: tells the caller what became of the files he sent.
void notify_uploader(Session& session);

}  // namespace mv
