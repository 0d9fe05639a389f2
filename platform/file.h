// The file operations the plug-in and the tool need from the system: writing
// a file so that it replaces its target whole or not at all, and telling
// whether two paths name one file. POSIX side in posix_file.cpp, Windows side
// in win32/file.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "stream/stream.h"

namespace td0::platform {

// A new file beside a target, written as a Stream, that takes the target's
// place only when Commit succeeds. Until then the target is not touched:
// readers see the old file, and a crash, a failed write or a release without
// Commit leaves it exactly as it was. Releasing an uncommitted file removes
// it; nothing else is ever removed.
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
};

// Starts replacing the file `path`. The temporary file is created in the
// directory of the file that will be replaced: for a symbolic link, the file
// it finally names, which is what gets replaced (the link stays). A file
// that exists keeps its permission bits (and on POSIX its owner and group,
// where the process may set them); other names of it (hard links) keep the
// old contents. A file that another writer holds locked is refused.
//
// Returns null with the system's code in `error` for a null or empty path,
// a directory or anything else that is not a plain file, a symbolic link
// that names nothing, a directory that cannot hold a new file, and a path
// that cannot be written; nothing is created then.
std::unique_ptr<ReplacementFile> BeginReplacing(const char* path, int& error);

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
