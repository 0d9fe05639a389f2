// FAT12 (and FAT16) volumes, the filesystem of PC floppies and of most other
// DOS disks, read from a disk model.
//
// The boot sector is cylinder 0 head 0's first sector (its lowest ID). Its
// BIOS parameter block, all fields little-endian:
//   0B 2  bytes per sector       0D 1  sectors per cluster
//   0E 2  reserved sectors       10 1  FATs
//   11 2  root directory entries 13 2  total sectors (0: the 32-bit field at 20)
//   15 1  media byte             16 2  sectors per FAT
//   18 2  sectors per track      1A 2  heads
//   2B 11 volume label, when byte 26 is 0x29
// DOS 1.x disks have none; their kind is the media byte that starts the
// FAT (FE 160K, FC 180K, FF 320K, FD 360K), followed by FF FF.
//
// Then: the reserved sectors, the FATs, the root directory (fixed size),
// the data area of clusters numbered from 2. Logical sector n lies on
// cylinder n / (sectors per track * heads), head n / sectors per track %
// heads, ID first + n % sectors per track. A FAT12 entry is 12 bits (the
// low nibble first), a FAT16 one 16; 0 is free, FF7 bad, FF8-FFF the
// chain's end (FFF7, FFF8-FFFF in FAT16).
//
// A directory entry, 32 bytes: name 8, extension 3, attributes 1 (01
// read-only, 02 hidden, 04 system, 08 volume label, 10 directory, 20
// archive; 0F a long-name part), 0C case (08 name, 10 extension in lower
// case), 16 time 2, 18 date 2, 1A first cluster 2, 1C size 4. A first
// byte 00 ends the directory, E5 marks an entry deleted, 05 stands for E5.
// A long name precedes its entry as parts of 13 UTF-16 characters
// (offsets 1, 0E, 1C), numbered from the last (bit 6 set) down to 1, each
// with the checksum of the entry's 11 name bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filesystems/sectors.h"

namespace td0::fs {

struct FatParameters {
  std::uint16_t bytes_per_sector = 0;
  std::uint8_t sectors_per_cluster = 0;
  std::uint16_t reserved_sectors = 0;
  std::uint8_t fats = 0;
  std::uint16_t root_entries = 0;
  std::uint32_t total_sectors = 0;
  std::uint8_t media = 0;
  std::uint16_t sectors_per_fat = 0;
  std::uint16_t sectors_per_track = 0;
  std::uint16_t heads = 0;
  std::uint8_t first_id = 1;     // the lowest sector ID of the boot track
  bool from_media_byte = false;  // a DOS 1.x disk: the media byte's standard layout
};

struct FatTime {
  int year = 1980, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

enum class ChainFault : std::uint8_t {
  kNone,
  kOutOfRange,  // a cluster number outside the data area
  kFree,        // a free cluster inside the chain
  kBad,         // a cluster marked bad inside the chain
  kLoop,        // the chain comes back to a cluster it passed
  kShort,       // it ends before the file's size
};

// Where a chain breaks: its `index`-th cluster (from 0) `cluster`, whose
// FAT entry (or, for index 0, the directory entry) gives `value`.
struct ChainBreak {
  ChainFault fault = ChainFault::kNone;
  std::size_t index = 0;
  std::uint32_t cluster = 0;
  std::uint32_t value = 0;
};

struct FatEntry {
  std::string path;        // from the root, names joined by '/': the long name where present
  std::string short_name;  // "README.TXT", the case bits applied
  std::string long_name;   // UTF-8; empty without one
  std::uint8_t attributes = 0;
  FatTime modified;
  std::uint32_t size = 0;
  std::uint32_t first_cluster = 0;
  bool directory = false;
  std::size_t depth = 0;  // 0 in the root directory
  // Its clusters as far as the chain is sound: a file's those its size
  // needs, a directory's up to the end mark.
  std::vector<std::uint32_t> clusters;
  std::optional<ChainBreak> broken;
  // A directory not walked: its first cluster is that of a directory
  // already listed (an ancestor, say), or it lies too deep.
  bool repeats = false;
  bool too_deep = false;
  SectorProblems damaged;  // sectors of its clusters that are not good
};

struct FatVolume {
  FatParameters parameters;
  unsigned fat_bits = 12;
  std::uint32_t clusters = 0;       // data clusters, numbered 2..clusters+1
  std::uint32_t free_clusters = 0;
  std::uint32_t first_fat_sector = 0, first_root_sector = 0, first_data_sector = 0;
  std::array<std::uint8_t, 8> oem{};
  std::string label;                // the root's label entry, else the boot sector's; trailing spaces cut
  std::vector<FatEntry> entries;    // depth first: each directory before its contents
  SectorProblems damaged;           // boot sector, FAT and root directory sectors that are not good
};

enum class FatMiss : std::uint8_t {
  kNoBootSector,  // cylinder 0 head 0 has no sector with data
  kNoParameters,  // no sound parameter block, nor a DOS 1.x media byte
};

struct FatRead {
  std::optional<FatVolume> volume;
  FatMiss miss = FatMiss::kNoBootSector;
};

// Directories deeper than this are listed, not walked.
inline constexpr std::size_t kFatMostDepth = 32;

// The volume `view` shows, when its boot sector holds a parameter block
// (or the FAT starts with a DOS 1.x media byte): every directory walked,
// each cluster chain bounded by the volume's clusters, so cyclic chains and
// directories end. Never reads outside the model.
FatRead ReadFat(const SectorView& view);

// The place of logical sector `sector`.
SectorPlace FatSectorPlace(const FatVolume& volume, std::uint32_t sector);

// A file's bytes, entry.size of them (no more than the data area holds),
// from its clusters; what its sectors lack is filled with zero bytes and
// they are added to `problems`. For a broken chain, the bytes of the sound
// part and zeros for the rest.
std::vector<std::uint8_t> ReadFatFile(const SectorView& view, const FatVolume& volume, const FatEntry& entry,
                                      SectorProblems& problems);

}  // namespace td0::fs
