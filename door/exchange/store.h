// The store of sent files: the stored names ("n.MVN" in the storage
// directory) claimed by an upload, putting a file in at its claim, and the
// private staging directory a transfer uses inside the work directory.
//
// Each owner here lets go of what it made on every way out, a guard that
// ends the visit and unwinds through the command included: a claim that was
// not kept takes its file with it, a staging directory goes with whatever the
// driver left in it.
#pragma once

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace mv {

enum class StoreResult {
  stored,
  failed,      // the source cannot be read or the store written
  claim_lost,  // the name no longer holds the claim's file: left as it is
};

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

 private:
  friend StoreResult store_file(std::string_view, StoredName&, bool);
  void release();

  std::string name_;
  std::string path_;
  std::string host_;  // the path on the host, resolved once
  UniqueFd fd_;
  bool kept_ = false;
};

// The lowest free stored name, its file created exclusively so no other line
// can take it; empty when all 30000 are taken.
[[nodiscard]] StoredName next_stored_name(std::string_view storage_dir);

// Puts a file in the store at the claimed name, only ever replacing the
// claim's own file there; the claim then holds the stored file. A received
// file (take: a regular file, never a link, and the caller's to give up)
// moves in where both share a file system: the two names are exchanged in
// one step, and anything but the claim's file coming out puts both back.
// Otherwise (the sysop's own file is never taken) the bytes are copied into
// the claim's file.
[[nodiscard]] StoreResult store_file(std::string_view source, StoredName& stored, bool take);

// A private directory for one transfer inside the work directory, made
// exclusively (mode 0700, a fresh random name): the file travels under its
// own name there, so nothing the work directory already holds (the node's
// DOOR.SYS, another line's transfer) is ever written, followed or deleted.
// It goes, with whatever the driver left in it, when the owner goes out of
// scope, also when a guard ends the visit and unwinds through the command.
class StagingDir;
// Why a staging directory could not be made, for the board's log: "can't
// make a directory in PATH: REASON".
std::string staging_failure(const StagingDir& stage);

class StagingDir {
 public:
  // path() is empty when the directory could not be made (no work directory,
  // or one that cannot be written).
  explicit StagingDir(std::string_view work_dir);
  StagingDir(const StagingDir&) = delete;
  StagingDir& operator=(const StagingDir&) = delete;
  ~StagingDir();
  const std::string& path() const { return path_; }
  // A name inside it, as a host path.
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Why it could not be made (errno), and the work directory on the host.
  int error() const { return error_; }
  const std::string& work_dir() const { return work_dir_; }

 private:
  std::string path_;
  std::string work_dir_;
  int error_ = 0;
};

}  // namespace mv
