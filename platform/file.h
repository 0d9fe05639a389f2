// The one file operation the plug-in needs from the system: opening a file to
// write an image into. POSIX side in posix_file.cpp, Windows side in
// win32/file.cpp.
#pragma once

#include <memory>

#include "stream/stream.h"

namespace td0::platform {

// A file open for reading and writing. Releasing it closes the file.
class WritableFile : public Stream {
 public:
  // Cuts the file to length 0 with Position 0; false when the system refuses.
  virtual bool Truncate() = 0;
};

// Opens the file `path` for reading and writing: an existing file in place,
// keeping its contents and attributes; a missing one is created with normal
// attributes. While it is open other processes may read the file but not
// write it (on POSIX systems, as far as they take advisory locks). Returns
// null, leaving any existing file as it was, for a null or empty path, a
// directory or anything else that is not a plain file, and a path that can
// neither be opened nor created.
std::unique_ptr<WritableFile> OpenFileForWriting(const char* path);

// True when both paths name one existing file, compared by identity: links
// and different spellings of a path count as the same file.
bool IsSameFile(const char* first, const char* second);

}  // namespace td0::platform
