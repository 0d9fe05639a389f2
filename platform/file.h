// The file operations the plug-in and the tool need from the system: writing
// a file so that it replaces its target whole or not at all, and telling
// whether two paths name one file. POSIX side in posix_file.cpp, Windows side
// in win32/file.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "stream/stream.h"

namespace td0::platform {

// A step of a replacement that reaches the system, in the order taken.
enum class ReplacementStep {
  kCreateUnnamed,  // the unnamed file (O_TMPFILE; never asked on Windows)
  kWrite,          // each write of bytes
  kFlush,          // the bytes to the disk (fsync, FlushFileBuffers)
  kRename,         // the new file over the target
};

// How a replacement goes, beyond the defaults.
struct ReplacementOptions {
  // Commit syncs the directory after its rename. A batch that writes many
  // files turns this off and calls SyncDirectory once per directory at its end.
  bool sync_directory = true;
  // Told with exists = true before the temporary file may get `name` (a
  // full path) and with false once that name is gone (renamed or removed),
  // so that a program can remove it when a signal ends it in between. With
  // an unnamed file the name exists only inside Commit.
  std::function<void(const std::string& name, bool exists)> named;
  // For tests: asked before each step; a non-zero answer is taken as the
  // system's code for that step failing, and the step is not taken.
  std::function<int(ReplacementStep step)> fault;
};

// A new file beside a target, written as a Stream, that takes the target's
// place only when Commit succeeds. Until then the target is not touched:
// readers see the old file, and a crash, a failed write or a release without
// Commit leaves it exactly as it was. Releasing an uncommitted file removes
// it; nothing else is ever removed but stale temporary files of the same
// target (see BeginReplacing).
class ReplacementFile : public Stream {
 public:
  // Flushes the bytes to the disk and puts the file in the target's place in
  // one step (a rename). False when any write fell short or the system
  // refused a step; then the temporary file is gone and the target is as it
  // was. Called once; writes after it fail.
  virtual bool Commit() = 0;
  // The system's code for the first failure (errno, or GetLastError on
  // Windows), 0 while there is none.
  virtual int error() const = 0;
  // The directory that holds the replaced file (for a link, the one of the
  // file it names), as SyncDirectory takes it.
  virtual const std::string& directory() const = 0;
};

// Starts replacing the file `path`. The new file is created in the directory
// of the file that will be replaced: for a symbolic link (or on Windows a
// junction), the file it finally names, which is what gets replaced (the
// link stays). A file that exists keeps its permission bits (and on POSIX
// its owner and group, where the process may set them; on Windows its
// hidden, system, archive and not-indexed attributes), never the set-user-ID
// and set-group-ID bits; other names of it (hard links) keep the old
// contents.
//
// The new file: on Linux an unnamed file (O_TMPFILE) that gets a name only
// for the instant between its link and its rename inside Commit; elsewhere,
// or where the file system has no unnamed files, a name beside the target,
// ".NAME.<pid>.<random>.tmp" (on Windows "~NAME.<pid>.<random>.tmp"), that
// its writer holds locked (flock; on Windows open without delete sharing)
// until it is renamed or removed. A later replacement of the same target
// removes those whose lock it can take: their writer is gone.
//
// Refused, with nothing created:
// - a file the saving user could not write: decided as open(O_WRONLY) would
//   decide it (faccessat(W_OK, AT_EACCESS): a mode without write permission
//   for them, a read-only file system; root passes as it would for open).
//   On Windows, the read-only attribute. The error is EACCES (or EROFS) /
//   ERROR_ACCESS_DENIED;
// - a file that another writer holds locked (a replacement under way, or a
//   program's flock(LOCK_EX); on Windows open without read sharing):
//   IsHeldByAnotherWriter(error) tells it;
// - a null or empty path, a directory or anything else that is not a plain
//   file, a symbolic link that names nothing, a directory that cannot hold
//   a new file.
// Returns null with the system's code in `error` then.
std::unique_ptr<ReplacementFile> BeginReplacing(const char* path, int& error,
                                                const ReplacementOptions& options = {});

// True for the code BeginReplacing gives when another writer holds the file.
bool IsHeldByAnotherWriter(int error);

// Syncs the directory `directory` (as ReplacementFile::directory gives it),
// so that the renames into it reach the disk. False when the system refused.
bool SyncDirectory(const std::string& directory);

// Who a file is, whatever path names it: device and inode on POSIX, volume
// serial and file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
  auto operator<=>(const FileIdentity&) const = default;
};

// The identity of the existing file `path` names (following links), or none.
std::optional<FileIdentity> IdentifyFile(const char* path);

// True when both paths name one existing file, compared by identity: links
// and different spellings of a path count as the same file.
bool IsSameFile(const char* first, const char* second);

// The system's own sentence for an error code ("No space left on device").
std::string SystemErrorText(int error);

}  // namespace td0::platform
