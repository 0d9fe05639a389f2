// The few bytes of a TR-DOS (Beta Disk) disk that the TRD and SCL formats
// need: the track layout, the disk type in the system sector, the
// catalogue's 16-byte entries. No filesystem here: a listing and file
// reading belong above the disk model.
//
// A TR-DOS disk has 16 sectors of 256 bytes a track, IDs 1..16. Its
// logical tracks run cylinder 0 side 0, cylinder 0 side 1, ... (one side:
// cylinder by cylinder); a logical sector is the ID less one. Track 0
// holds the catalogue (sectors 1..8, 16 entries each) and the system
// sector (sector 9).
//
//   system sector  offset  size  meaning
//                  0xE1    1     first free sector (logical, 0..15)
//                  0xE2    1     first free track (logical)
//                  0xE3    1     disk type: 0x16 80 cylinders 2 sides,
//                                0x17 40 and 2, 0x18 80 and 1, 0x19 40 and 1
//                  0xE4    1     files in the catalogue, deleted ones counted
//                  0xE5    2     free sectors
//                  0xE7    1     0x10, the TR-DOS mark
//                  0xF4    1     deleted files
//                  0xF5    8     the disk's label
//
//   catalogue entry  0x00  8     name; a first byte 0 ends the catalogue,
//                                0x01 marks a deleted file
//                    0x08  1     type: 'B' BASIC, 'C' code, 'D' data, '#'
//                                a stream, any other byte as it is
//                    0x09  2     start (or BASIC's autostart line)
//                    0x0B  2     length in bytes
//                    0x0D  1     sectors
//                    0x0E  1     first sector (logical)
//                    0x0F  1     first track (logical)
//
// Multi-byte fields are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "formats/io.h"
#include "teledisk/model.h"

namespace td0::formats::trdos {

inline constexpr unsigned kSectors = 16;
inline constexpr std::size_t kSectorSize = 256;
inline constexpr std::uint8_t kSizeCode = 1;
inline constexpr std::size_t kTrackSize = kSectors * kSectorSize;
inline constexpr std::uint8_t kSystemId = 9;
inline constexpr std::size_t kCatalogueSectors = 8;
inline constexpr std::size_t kEntrySize = 16;
inline constexpr std::size_t kMostFiles = kCatalogueSectors * kSectorSize / kEntrySize;

inline constexpr std::size_t kFirstFreeSector = 0xE1;
inline constexpr std::size_t kFirstFreeTrack = 0xE2;
inline constexpr std::size_t kDiskType = 0xE3;
inline constexpr std::size_t kFileCount = 0xE4;
inline constexpr std::size_t kFreeSectors = 0xE5;
inline constexpr std::size_t kMarkAt = 0xE7;
inline constexpr std::size_t kDeletedCount = 0xF4;
inline constexpr std::size_t kLabel = 0xF5;
inline constexpr std::size_t kLabelSize = 8;
inline constexpr std::uint8_t kMark = 0x10;

inline constexpr std::uint8_t kEndOfCatalogue = 0x00;
inline constexpr std::uint8_t kDeletedFile = 0x01;

struct Shape {
  unsigned cylinders = 0, sides = 0;
  std::size_t sectors() const noexcept { return std::size_t{cylinders} * sides * kSectors; }
  std::size_t bytes() const noexcept { return sectors() * kSectorSize; }
  bool operator==(const Shape&) const = default;
};

inline constexpr std::uint8_t kFirstDiskType = 0x16;
inline constexpr std::array<Shape, 4> kDiskTypes = {{{80, 2}, {40, 2}, {80, 1}, {40, 1}}};

// The shape a disk type byte names, or none for another byte.
constexpr std::optional<Shape> ShapeOfType(std::uint8_t type) noexcept {
  const unsigned i = type - unsigned{kFirstDiskType};
  if (i >= kDiskTypes.size()) return std::nullopt;
  return kDiskTypes[i];
}

// The shape the system sector's disk type names when the TR-DOS mark is
// there too; none otherwise (or for fewer than 256 bytes).
std::optional<Shape> ShapeOfSystemSector(std::span<const std::uint8_t> system) noexcept;

// The shape of a TR-DOS disk's sectors `flat` (a TRD's bytes) when its
// system sector names one and the size fits it: the disk type's whole
// size, or cut after the last sector in use (the sectors before the first
// free one at least, a whole number of sectors: TR-DOS tools save them
// so). None otherwise.
std::optional<Shape> ShapeOfImage(std::span<const std::uint8_t> flat) noexcept;

// A catalogue entry, field by field.
struct Entry {
  std::array<std::uint8_t, 8> name{};
  std::uint8_t type = 0;
  std::uint16_t start = 0, length = 0;
  std::uint8_t sectors = 0, first_sector = 0, first_track = 0;
  bool operator==(const Entry&) const = default;
};

// Reads or puts the 16 bytes at `p`.
Entry GetEntry(const std::uint8_t* p) noexcept;
void PutEntry(std::uint8_t* p, const Entry& entry) noexcept;

// The disk of a TR-DOS layout's sectors `flat`, logical sector after
// logical sector, in `shape`: a track per cylinder and side in that order
// (MFM, 250 kbps), IDs C = cylinder, H = side, R = 1..16, size code 1; the
// sectors past the end of `flat` are IDs without data (flag 0x20). The
// header as a raw image's (raw.h): drive type guessed from the rate and
// `drive_cylinders` (0: the shape's), stepping 0. `image_size` is the size
// of the file read. The data are left in `flat` as DiskBuilder's
// (bytes, options) says.
DiskImage BuildDisk(std::span<const std::uint8_t> flat, const Shape& shape, std::size_t image_size,
                    unsigned drive_cylinders = 0, const ReadOptions& options = {});

// The sector a TR-DOS drive reads at cylinder `c`, side `h`, ID `r`: the
// first of its track (the first track at that place) with that ID and size
// code 1, when it has data (as the TRD writer takes it); else none.
class SectorFinder {
 public:
  explicit SectorFinder(const DiskImage& disk);
  const SectorInfo* Find(unsigned c, unsigned h, std::uint8_t r) const noexcept;
  // The logical sector `n` of a disk of `sides` sides.
  const SectorInfo* FindLogical(std::size_t n, unsigned sides) const noexcept;
  // The index of the first track at cylinder `c`, side `h`, or none (-1).
  std::ptrdiff_t TrackAt(unsigned c, unsigned h) const noexcept;
  // The index of `sector` in its track.
  std::size_t IndexOf(std::ptrdiff_t track, const SectorInfo& sector) const noexcept;

 private:
  const DiskImage& disk_;
  // Each place's first track, cylinder * 2 + side; -1 for none.
  std::array<std::ptrdiff_t, 512> track_{};
};

}  // namespace td0::formats::trdos
