// The Upload command and its helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/session/session.h"

namespace mv {

void send_file(Session& session);
int16_t upload_allowance(Session& session);
bool copy_file(std::string_view source, std::string_view destination);
std::string join_path(std::string_view directory, std::string_view name);

struct StoredName {
  std::string name;  // "n.MVN"
  std::string path;  // storage directory + name
};
// The lowest free stored name, its file created exclusively so no other line
// can take it; empty when all 30000 are taken.
StoredName next_stored_name(std::string_view storage_dir);

}  // namespace mv
