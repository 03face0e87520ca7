// The two listings of "MVFiles.Dat" in a box of line characters: the files
// the caller sent that still wait (sent view) and the files waiting for him
// (waiting view). They only read the file, and hold no lock while the MORE
// question waits.
#pragma once

#include "door/session/session.h"

namespace mv {

enum class ListView { sent, waiting };

void list_files(Session& session, ListView view);

}  // namespace mv
