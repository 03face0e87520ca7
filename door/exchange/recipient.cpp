// The recipient check: the caller's own name is refused, a name on the BBS
// user list is taken, and otherwise the list's sound-alike and substring names
// are offered one by one.
//
// The list belongs to the BBS: it is opened read-only and never created (an
// absent list counts as empty). It is read in large blocks of 31-byte records,
// once per pass; the codes of its names are not kept.
#include "door/exchange/recipient.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "door/terminal/input.h"
#include "door/terminal/output.h"
#include "platform/path.h"
#include "records/values.h"

namespace mv {

namespace {

constexpr size_t list_record = 31;
constexpr size_t list_name_max = 30;

// Calls visit with each name of the list in record order until it returns
// false. False when the list could not be opened.
bool walk_user_list(const std::string& path, const std::function<bool(std::string_view)>& visit) {
  std::string host = host_path(path);
  int fd = host.empty() ? -1 : open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<char> buffer(list_record * 2048);
  size_t held = 0;
  bool going = true;
  while (going) {
    ssize_t n = read(fd, buffer.data() + held, buffer.size() - held);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a partial last record is ignored
    held += static_cast<size_t>(n);
    size_t used = 0;
    while (going && held - used >= list_record) {
      const char* rec = buffer.data() + used;
      size_t length = static_cast<unsigned char>(rec[0]);
      if (length > list_name_max) length = list_name_max;
      going = visit(std::string_view(rec + 1, length));
      used += list_record;
    }
    std::copy(buffer.begin() + static_cast<long>(used), buffer.begin() + static_cast<long>(held),
              buffer.begin());
    held -= used;
  }
  close(fd);
  return true;
}

bool list_has_records(const std::string& path) {
  bool any = false;
  walk_user_list(path, [&](std::string_view) {
    any = true;
    return false;
  });
  return any;
}

bool is_own_name(const Session& session, std::string_view name) {
  return trim(session.user_record.user_name) == name;
}

// Waits for Y or N in either case; other keys are ignored and not shown.
bool ask_yes_no(Session& session) {
  while (true) {
    int key = get_key(session);
    if (key == 'Y' || key == 'y') return true;
    if (key == 'N' || key == 'n') return false;
  }
}

}  // namespace

int16_t check_recipient(Session& session, std::string& name) {
  const int16_t code = soundex_code(name);
  if (is_own_name(session, name)) return 1;
  if (!list_has_records(session.user_list_path)) return 0;

  bool found = false;
  walk_user_list(session.user_list_path, [&](std::string_view listed) {
    found = listed == name;
    return !found;
  });
  if (found) return 3;

  int16_t result = 2;
  walk_user_list(session.user_list_path, [&](std::string_view listed) {
    if (soundex_code(listed) != code && listed.find(name) == std::string_view::npos) return true;
    set_colour(session, 11, 0);
    print_text(session, "Do you mean ", false);
    set_colour(session, 14, 0);
    print_text(session, listed, false);
    set_colour(session, 10, 0);
    print_text(session, "? [y/n] ", false);
    set_colour(session, 11, 0);
    if (!ask_yes_no(session)) {
      print_text(session, "No", true);
      return true;
    }
    print_text(session, "Yes", true);
    name = std::string(listed);
    // A confirmed name is held to the same rule as a typed one.
    result = is_own_name(session, name) ? 1 : 3;
    return false;
  });
  return result;
}

}  // namespace mv
