#pragma once

#include "door/session/session.h"

namespace mv {

void erase_files(Session& session);

}  // namespace mv
