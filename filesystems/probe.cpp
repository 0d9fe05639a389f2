#include "filesystems/probe.h"

namespace td0::fs {

Filesystem ReadFilesystem(const SectorView& view) {
  Filesystem found;
  // A parameter block is checked field by field, so FAT goes first; a
  // TR-DOS disk's 256-byte sectors never carry one that fits.
  FatRead fat = ReadFat(view);
  if (fat.volume) {
    found.kind = FilesystemKind::kFat;
    found.fat = std::move(fat.volume);
    return found;
  }
  found.fat_miss = fat.miss;
  TrdosRead trdos = ReadTrdos(view);
  if (trdos.disk) {
    found.kind = FilesystemKind::kTrdos;
    found.trdos = std::move(trdos.disk);
    return found;
  }
  found.trdos_miss = trdos.miss;
  return found;
}

}  // namespace td0::fs
