// Which filesystem a disk holds: each one known is tried in turn (FAT,
// then TR-DOS), and the first that reads the disk wins. When none does,
// each says why it did not.
#pragma once

#include <optional>

#include "filesystems/fat.h"
#include "filesystems/sectors.h"
#include "filesystems/trdos.h"

namespace td0::fs {

enum class FilesystemKind : std::uint8_t { kNone, kFat, kTrdos };

struct Filesystem {
  FilesystemKind kind = FilesystemKind::kNone;
  std::optional<FatVolume> fat;
  std::optional<TrdosDisk> trdos;
  // Why each one tried did not read the disk (kind kNone).
  FatMiss fat_miss = FatMiss::kNoBootSector;
  TrdosMiss trdos_miss = TrdosMiss::kNoSystemSector;
};

Filesystem ReadFilesystem(const SectorView& view);

}  // namespace td0::fs
