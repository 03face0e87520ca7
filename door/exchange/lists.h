#pragma once

#include "door/session/session.h"

namespace mv {

enum class ListView { sent, waiting };

void list_files(Session& session, ListView view);

}  // namespace mv
