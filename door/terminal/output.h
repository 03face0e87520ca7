// The output path: everything the caller sees goes out through print_text,
// drawn first on the local console, then sent on the line.
#pragma once

#include <string>
#include <string_view>

#include "door/session/session.h"

namespace mv {

void print_text(Session& session, std::string_view text, bool newline);
// Foreground 0-31 (base + 8 bright + 16 blink), background 0-7; only when the
// caller has ANSI colour.
void set_colour(Session& session, int foreground, int background);
std::string colour_sequence(int foreground, int background, bool bold, bool blink);

}  // namespace mv
