// The Download command.
#pragma once

#include "door/session/session.h"

namespace mv {

void download_files(Session& session);

}  // namespace mv
