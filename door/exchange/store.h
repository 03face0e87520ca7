// The store of sent files: the stored names ("n.MVN" in the storage
// directory) claimed by an upload, putting a file in at its claim, the
// store's check, and the private staging directory a transfer uses inside
// the work directory.
//
// Each owner here lets go of what it made on every way out, a guard that
// ends the visit and unwinds through the command included: a claim that was
// not kept takes its file with it, a staging directory goes with whatever the
// driver left in it. What cannot be let go is told to the owner's teller,
// never dropped.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "door/exchange/transfer_checks.h"
#include "platform/unique_fd.h"

namespace mv {

// Told when an owner cannot let go of what it made: the host path of what
// is left and the reason (the system's, or what was found). A destructor
// has no one else to tell.
using CleanupTeller = std::function<void(const std::string& path, const std::string& reason)>;

enum class StoreResult {
  stored,
  failed,      // the source cannot be read or the store written
  claim_lost,  // the name no longer holds the claim's file: left as it is
};

class StagingDir;

// A stored name claimed by an upload. Its file was created exclusively and
// is held open: that file, and never one that someone else put at the name
// after it, is what the name may be replaced with or deleted as (an open
// file's inode cannot be taken by another). Unless kept, the claim's file is
// deleted when the claim goes out of scope, also when a guard ends the visit
// and unwinds through the command.
class StoredName {
 public:
  StoredName() = default;
  StoredName(std::string name, std::string path, std::string host, UniqueFd fd);
  StoredName(StoredName&& other) noexcept;
  StoredName& operator=(StoredName&& other) noexcept;
  ~StoredName();
  bool empty() const { return name_.empty(); }
  const std::string& name() const { return name_; }  // "n.MVN"
  const std::string& path() const { return path_; }  // storage directory + name
  // The name still holds the claim's file.
  [[nodiscard]] bool held() const;
  // The file stays in the store: records name it now.
  void keep() { kept_ = true; }
  // Who hears of a claim's file that cannot be deleted.
  void tell_cleanup(CleanupTeller tell) { tell_ = std::move(tell); }

 private:
  friend struct StoreAccess;  // store_file, in store.cpp
  void release();

  std::string name_;
  std::string path_;
  std::string host_;  // the path on the host, resolved once
  UniqueFd fd_;
  bool kept_ = false;
  CleanupTeller tell_;
};

// The lowest free stored name, its file created exclusively so no other line
// can take it; empty when all 30000 are taken.
[[nodiscard]] StoredName next_stored_name(std::string_view storage_dir);

// The store before an upload: its directory is there, this program's user
// may create in it, and a stored name is free (none is claimed).
[[nodiscard]] DirCheck check_store_dir(std::string_view storage_dir);
// The store before a download: its directory is there and can be read.
[[nodiscard]] DirCheck check_store_readable(std::string_view storage_dir);
// The store as check_store_dir finds it, and how many stored names are free
// (for a check of the board's set-up): its directory on the host, what
// check_store_dir would say (a full store fails it), the free names.
struct StoreRoom {
  DirCheck check;
  std::string host_dir;
  int free = 0;
};
[[nodiscard]] StoreRoom store_room(std::string_view storage_dir);

// Puts a file in the store at the claimed name, only ever replacing the
// claim's own file there; the claim then holds the stored file. A path
// names the sysop's own file, which is never taken: its bytes are copied
// into the claim's file. A file received into a staging directory (a
// regular file, never a link, the caller's to give up) moves in where both
// share a file system: the two names are exchanged in one step, and
// anything but the claim's file coming out puts both back; otherwise it is
// copied too.
[[nodiscard]] StoreResult store_file(std::string_view source, StoredName& stored, bool take);
[[nodiscard]] StoreResult store_file(const StagingDir& stage, std::string_view name,
                                     StoredName& stored);

// A private directory for one transfer inside the work directory, made
// exclusively (mode 0700, a fresh random name) in the work directory as
// open_work_dir opened and checked it. From then on it is used only through
// its descriptor: a name another user swaps in the work directory (a link
// to a directory of his) changes nothing, and the file travels under its
// own name inside, so nothing the work directory already holds (the node's
// DOOR.SYS, another line's transfer) is ever written, followed or deleted.
// It goes, with whatever the driver left in it, when the owner goes out of
// scope, also when a guard ends the visit and unwinds through the command;
// what cannot go is told to the teller.
class StagingDir {
 public:
  explicit StagingDir(std::string_view work_dir, CleanupTeller tell = {});
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;
  ~StagingDir();
  // Made: the work directory passed its checks and the directory is there.
  bool made() const { return static_cast<bool>(dir_); }
  // Why it was not made: the work directory's fault, or the making's.
  const DirCheck& check() const { return check_; }
  int fd() const { return dir_.get(); }
  // Its name in the work directory, as a host path (for what is told).
  const std::string& where() const { return where_; }
  // The path a program started with this directory's descriptor passed on
  // (platform/exec.h passed_fd_in_child) reaches a file inside by: through
  // the descriptor, never through a name in the work directory.
  static std::string driver_path(std::string_view name);
  // Its length; -1 when there is no regular file of that name.
  [[nodiscard]] int64_t length(std::string_view name) const;
  // The source's bytes as a new file inside (created exclusively, never
  // through a link); false when the source is not a regular file or a read
  // or write failed.
  [[nodiscard]] bool copy_in(std::string_view source, std::string_view name) const;

 private:
  void remove();

  UniqueFd work_;        // the work directory, where its entry is
  UniqueFd dir_;         // the staging directory itself
  UniqueFd reserve_[2];  // kept for the clean-up, which needs two to descend
  std::string name_;     // its entry in the work directory
  std::string where_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  DirCheck check_;
  CleanupTeller tell_;
};

}  // namespace mv
