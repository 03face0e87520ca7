// What a transfer needs from the host, checked when the caller presses U or
// D, before he is asked anything, and by a check of the board's set-up: the
// work directory (made when it is missing, refused when another user could
// reach into it) and enough free descriptors to finish. The store's own
// check is check_store_dir (door/exchange/store.h).
//
// The work directory is checked as it is opened: the checks are made on the
// open directory (fstat), so what was checked is what the staging
// directory is made in, whatever its name leads to afterwards. A link as
// the work directory's name is followed (a sysop's link is fine); what it
// leads to must pass.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/unique_fd.h"

namespace mv {

// What is wrong with a directory the door works in.
struct DirFault {
  enum class Kind {
    cannot_make,       // missing, and it cannot be made (its parent is missing too, ...)
    cannot_open,       // it cannot be opened (gone, no permission, ...)
    not_directory,     // something else has its name
    other_owner,       // another user owns it (not this program's user, not root)
    others_may_write,  // group or others may write in it and its sticky bit is off
    not_writable,      // this program's user may not create in it
    store_full,        // the store: every stored name is taken
  };
  Kind kind = Kind::cannot_open;
  std::string path;  // the host path
  int error = 0;     // errno of the call that failed; 0 for what a check found
  uid_t owner = 0;   // other_owner: whose it is

  // One line for the sysop's log: the system's reason, or what was found.
  std::string reason() const;
};

// A check's outcome: ok, or the fault found.
class [[nodiscard]] DirCheck {
 public:
  DirCheck() = default;
  DirCheck(DirFault fault) : fault_(std::move(fault)) {}  // NOLINT: implicit, as Result's
  bool ok() const { return !fault_; }
  explicit operator bool() const { return ok(); }
  const DirFault& fault() const { return *fault_; }

 private:
  std::optional<DirFault> fault_;
};

// Makes the work directory when it is missing (mode 0700; only its last
// component may be missing), opens it and checks the open directory: a
// directory, owned by this program's user (or root), not writable by group
// or others unless its sticky bit is set (then no one else may rename or
// delete what we make in it), and one this program's user may create in.
// The descriptor (read-only, close-on-exec) only when every check passed.
struct OpenWorkDir {
  UniqueFd fd;
  DirCheck check;
};
[[nodiscard]] OpenWorkDir open_work_dir(std::string_view path);
// The same for a check alone; nothing stays open.
[[nodiscard]] DirCheck prepare_work_dir(std::string_view path);
// The same checks without making anything, for a check of the board's
// set-up: a work directory that is there must pass them; a missing one
// passes when open_work_dir could make it (its parent is a directory this
// program's user may create in), and is told as missing.
struct WorkDirState {
  DirCheck check;
  bool missing = false;  // not there yet: the door makes it
  std::string path;      // the host path checked
};
[[nodiscard]] WorkDirState check_work_dir(std::string_view path);

// Descriptors a transfer holds at its busiest, beyond what the visit holds
// already: the claimed stored name or the data file of the command, the
// work and staging directories, the two kept for their clean-up, and the
// four pipe ends of starting the driver, or the copy's two files and the
// journal of finishing a download; one to spare.
inline constexpr int transfer_descriptors = 10;
// True when count more descriptors can be opened now (each is tried, then
// closed again).
[[nodiscard]] bool descriptors_available(int count);

}  // namespace mv
