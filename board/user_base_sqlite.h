// The two user bases kept in SQLite databases, read through Debian's
// libsqlite3 (see user_base.h for what a walk gives).
#pragma once

#include <functional>
#include <string_view>

#include "board/user_base.h"
#include "platform/result.h"

namespace mv {

// ENiGMA's db/user.sqlite3: table user (id, user_name), table user_property
// (user_id, prop_name, prop_value) with real_name and account_status; only
// an account_status of 2 (active) is a live user.
[[nodiscard]] Result<> walk_enigma_users(std::string_view path, NameChoice choice,
                                         const std::function<bool(const BaseUser&)>& visit);
// Magicka's users.sq3: table users with loginname, firstname and lastname.
[[nodiscard]] Result<> walk_magicka_users(std::string_view path, NameChoice choice,
                                          const std::function<bool(const BaseUser&)>& visit);

}  // namespace mv
