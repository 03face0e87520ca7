// The logon notifications: the caller, as a sender, is told once what became
// of each file he sent (downloaded, erased, deleted unclaimed), and each of
// his records is marked as told.
#pragma once

#include "door/session/session.h"

namespace mv {

// At logon: tells the caller what became of the files he sent.
void notify_uploader(Session& session);

}  // namespace mv
