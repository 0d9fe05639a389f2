// Files named on the command line found among a filesystem's files, and
// names from a disk made safe to use as a file name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "filesystems/fat.h"
#include "filesystems/trdos.h"

namespace td0::fs {

// What a name finds: the index of the one file, or every file it could be.
struct NameMatch {
  std::vector<std::size_t> found;  // indices into the files or entries
  bool unique() const noexcept { return found.size() == 1; }
};

// A TR-DOS file by "NAME.T" (its type letter), or by its name alone when
// no other file has it; exact case first, then any case. Deleted files are
// not found.
NameMatch FindTrdosFile(const TrdosDisk& disk, std::string_view name);

// A FAT file or directory by its path from the root, parts separated by
// '/' or '\', each part its long name or its 8.3 name, in any case (ASCII).
NameMatch FindFatEntry(const FatVolume& volume, std::string_view path);

// `name` as one file name: '/', '\', control characters and DEL become
// '_', as does a leading '-' (not an option, not standard output); "",
// "." and ".." become "_".
std::string SafeFileName(std::string_view name);

}  // namespace td0::fs
