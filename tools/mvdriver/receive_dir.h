// A receive goes into a private directory beside PATH, and the one file that
// arrived there is renamed to PATH, never over a file that is there: the
// sender's file name never chooses a path.
#pragma once

#include <string>

namespace mv::driver {

// A new private directory beside path (mkdtemp); empty, with the system's
// reason in error, when none could be made.
[[nodiscard]] std::string receive_dir_create(const std::string& path, int& error);
// Puts the one regular file that arrived in dir at path, readable for all;
// false when dir holds anything but exactly one regular file, when its
// permissions cannot be set (said on stderr), or when the rename failed (a
// file already at path stays as it is).
[[nodiscard]] bool receive_dir_take(const std::string& dir, const std::string& path);
// Removes dir with whatever lrzsz left in it; says on stderr when some of it
// stays.
void receive_dir_remove(const std::string& dir);

}  // namespace mv::driver
