// Paths from DOS-style sources (the command tail, the door information file,
// Morvanto.Cfg, typed local paths) mapped onto the Linux file system, and the
// whole-file operations on them: exists, length, delete, rename, link, copy.
//
// "\" and "/" both separate components; a leading "X:" maps to the directory in
// MORVANTO_DRIVE_X (default "/"), and a leading "\" without a drive is the root
// of drive C:, as on the DOS machine; each existing component is matched without
// regard to letter case (an exact match wins, else the first match in sorted
// order), because paths reach the door upper-cased. A component that does not
// exist keeps the spelling given, so new files get exactly the name asked for.
// Every function of platform/ that takes a path resolves it through host_path.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/unique_fd.h"

namespace mv {

// The Linux path for a DOS-style or Linux path. Relative paths stay relative.
std::string host_path(std::string_view dos_path);

// True when the path names a regular file (or a link to one); never a directory.
bool file_exists(std::string_view path);

// Length in bytes of a regular file, or -1 when there is none.
int64_t file_length(std::string_view path);

// Deletes a regular file (never a directory); an error names the path.
Result<> file_delete(std::string_view path);
Result<> file_rename(std::string_view from, std::string_view to);
// A second name for an existing file (a hard link); an error when "to" exists.
Result<> file_link(std::string_view from, std::string_view to);
// Both paths name one existing file (the same file reached two ways).
bool same_file(std::string_view a, std::string_view b);

// Opens path (a host path, used as it is) relative to the directory
// descriptor dir (AT_FDCWD: the current directory) as a regular file, and
// never waits on it: O_NONBLOCK, so a FIFO cannot stall the open, O_NOCTTY,
// so a terminal at the name never becomes ours, O_CLOEXEC, and O_NOFOLLOW
// unless follow_link (a link as the last component: ELOOP). flags are the
// access mode and creation flags (a file created gets 0644). What is not a
// regular file is refused with EINVAL. Gives an empty descriptor with errno
// set on failure; st, when given, holds the file's status whenever fstat ran
// (its st_mode 0 otherwise), so a caller can name a directory EISDIR.
[[nodiscard]] UniqueFd open_regular(int dir, const std::string& path, int flags, bool follow_link,
                                    struct stat* st = nullptr);

// How copy_file makes its destination.
enum class CopyTarget {
  replace,  // created, or replaced when it exists
  create,   // created here and now: a name that exists, a link included, fails
};
// Copies the source's bytes to the destination, the source's length taken
// once; an error when the source is missing or not a regular file (it is
// never created), or a read or write failed (the error names the file that
// failed). A file copied onto itself is left as it is.
[[nodiscard]] Result<> copy_file(std::string_view source, std::string_view destination,
                                 CopyTarget target = CopyTarget::replace);
// Writes every byte to fd from its offset on, across partial writes and
// interruptions; false when a write failed, errno telling why (ENOSPC for a
// write that took nothing, which sets no errno of its own).
[[nodiscard]] bool write_all(int fd, const void* bytes, size_t length);

// The same between two open descriptors, length bytes from each one's
// offset on, for an owner that holds its destination open; false when a
// read or write failed or the source ended early (errno tells, 0 for that).
[[nodiscard]] bool copy_bytes(int in, int64_t length, int out);

}  // namespace mv
