// TR-DOS, the ZX Spectrum's Beta Disk system, read from a disk model.
//
// A TR-DOS disk has 16 sectors of 256 bytes a track, IDs 1-16. Its
// "logical track" t lies on cylinder t / sides, head t % sides. Track 0
// holds the system:
//
// Sectors 1-8: the catalogue, 128 entries of 16 bytes:
//   0  8  name, space-padded
//   8  1  type: 'B' BASIC, 'C' code, 'D' arrays, '#' stream; any byte
//   9  2  start address ('C'), the program's length without variables ('B')
//   11 2  length in bytes
//   13 1  length in sectors
//   14 1  first sector (0-15 within its track)
//   15 1  first logical track
// An entry whose first byte is 0x00 ends the catalogue; 0x01 marks a file
// deleted (its sectors stay until the disk is compacted).
//
// Sector 9: the system sector:
//   E1 1  first free sector     E2 1  first free logical track
//   E3 1  disk type: 0x16 80 cylinders 2 sides, 0x17 40/2, 0x18 80/1, 0x19 40/1
//   E4 1  files (deleted ones included)
//   E5 2  free sectors
//   E7 1  0x10, the TR-DOS mark
//   F4 1  deleted files
//   F5 8  disk label
//
// A BASIC file's sectors may hold 4 bytes after its length: 0x80 0xAA and
// the auto-start line (little-endian).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filesystems/sectors.h"

namespace td0::fs {

inline constexpr std::size_t kTrdosEntries = 128;
inline constexpr std::size_t kTrdosSectorSize = 256;
inline constexpr unsigned kTrdosSectorsPerTrack = 16;

struct TrdosFile {
  std::size_t index = 0;               // its entry in the catalogue, 0-127
  std::array<std::uint8_t, 8> name{};  // as stored
  std::uint8_t type = 0;
  std::uint16_t start = 0, length = 0;
  std::uint8_t sectors = 0, first_sector = 0, first_track = 0;
  bool deleted = false;
  // A BASIC file's auto-start line, when the 4 bytes after it say one.
  std::optional<std::uint16_t> autostart;
  // What `get` writes: the length for 'B', 'C' and 'D' (cut to the
  // sectors when longer), all its sectors for any other type.
  std::size_t size = 0;
  bool length_past_sectors = false;  // the length field is more than its sectors hold
  // Places of its sectors that are not on the disk's tracks (past the last
  // logical track, or a first sector past 15).
  bool outside_disk = false;
  SectorProblems damaged;              // the sectors it needs that are not good
};

struct TrdosDisk {
  std::array<std::uint8_t, 8> label{};
  std::uint8_t disk_type = 0;        // as stored
  unsigned sides = 2;                // from the disk type (or the tracks when it is unknown)
  unsigned cylinders = 80;
  std::uint8_t file_count = 0, deleted_count = 0;
  std::uint16_t free_sectors = 0;
  std::uint8_t first_free_sector = 0, first_free_track = 0;
  std::vector<TrdosFile> files;      // in catalogue order, deleted ones included
  SectorProblems damaged;            // catalogue and system sectors that are not good
};

// Why a disk is not read as TR-DOS.
enum class TrdosMiss : std::uint8_t {
  kNoSystemSector,  // track 0 has no sector 9 of 256 bytes with data
  kNoMark,          // its byte E7 is not 0x10
};

struct TrdosRead {
  std::optional<TrdosDisk> disk;
  TrdosMiss miss = TrdosMiss::kNoSystemSector;
};

// The catalogue of the disk `view` shows, when its system sector carries
// the TR-DOS mark. Never reads past the model; a damaged catalogue is read
// as far as its bytes go, its sectors named in `damaged`.
TrdosRead ReadTrdos(const SectorView& view);

// The place of the file's n-th sector (n from 0).
SectorPlace TrdosSectorPlace(const TrdosDisk& disk, const TrdosFile& file, std::size_t n);

// The file's bytes (file.size of them), its missing parts filled with zero
// bytes; the sectors that are not good are added to `problems`.
std::vector<std::uint8_t> ReadTrdosFile(const SectorView& view, const TrdosDisk& disk, const TrdosFile& file,
                                        SectorProblems& problems);

// The stored name without its trailing spaces: "hello", and
// "hello.B" with the type.
std::string TrdosName(const TrdosFile& file);
std::string TrdosNameWithType(const TrdosFile& file);

}  // namespace td0::fs
