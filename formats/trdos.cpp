/*
 * Translates between a flat run of TR-DOS sectors and the track-based disk model. The shape
 * functions read the geometry out of the system sector, and ShapeOfImage also weighs it against
 * the length of the bytes. BuildDisk lays the flat bytes out as tracks in a given shape.
 * SectorFinder goes the other way: its constructor indexes the tracks by place, and each lookup
 * goes through that index. It keeps a reference to the disk, so the disk must outlive it and its
 * track list must stay unchanged.
 */
#include "formats/trdos.h"

#include <algorithm>

#include "formats/disk_builder.h"
#include "formats/imd.h"
#include "stream/byte_order.h"
#include "teledisk/records.h"

namespace td0::formats::trdos {

std::optional<Shape> ShapeOfSystemSector(std::span<const std::uint8_t> system) noexcept {
  if (system.size() < kSectorSize || system[kMarkAt] != kMark) return std::nullopt;
  return ShapeOfType(system[kDiskType]);
}

std::optional<Shape> ShapeOfImage(std::span<const std::uint8_t> flat) noexcept {
  // IDs count from 1, so sector 9 starts at 8 * 256 = 2048 (0x800).
  const std::size_t system = (kSystemId - 1u) * kSectorSize;
  if (flat.size() < system + kSectorSize) return std::nullopt;
  const std::span<const std::uint8_t> sector = flat.subspan(system, kSectorSize);
  const auto shape = ShapeOfSystemSector(sector);
  if (!shape) return std::nullopt;
  const std::size_t free_sector = sector[kFirstFreeSector], free_track = sector[kFirstFreeTrack];
  // Track 0 is the system's own, so the first free one is later.
  if (free_sector >= kSectors || free_track == 0) return std::nullopt;
  // The first free position, counted in sectors, equals the number before it: free track 5, sector
  // 3 gives 5 * 16 + 3 = 83. With disk type 0x16 a file of 83 to 2560 whole sectors then passes.
  const std::size_t in_use = free_track * kSectors + free_sector;
  const std::size_t sectors = flat.size() / kSectorSize;
  if (flat.size() % kSectorSize != 0 || in_use > shape->sectors() || sectors < in_use || sectors > shape->sectors()) {
    return std::nullopt;
  }
  return shape;
}

Entry GetEntry(const std::uint8_t* p) noexcept {
  Entry e;
  std::copy(p, p + e.name.size(), e.name.begin());
  e.type = p[8];
  e.start = GetLe16(p + 9);
  e.length = GetLe16(p + 11);
  e.sectors = p[13];
  e.first_sector = p[14];
  e.first_track = p[15];
  return e;
}

void PutEntry(std::uint8_t* p, const Entry& e) noexcept {
  std::copy(e.name.begin(), e.name.end(), p);
  p[8] = e.type;
  PutLe16(p + 9, e.start);
  PutLe16(p + 11, e.length);
  p[13] = e.sectors;
  p[14] = e.first_sector;
  p[15] = e.first_track;
}

DiskImage BuildDisk(std::span<const std::uint8_t> flat, const Shape& shape, std::size_t image_size,
                    unsigned drive_cylinders, const ReadOptions& options) {
  DiskBuilder builder(flat, options);
  std::size_t at = 0;
  for (unsigned cylinder = 0; cylinder < shape.cylinders; ++cylinder) {
    for (unsigned side = 0; side < shape.sides; ++side) {
      const auto c = static_cast<std::uint8_t>(cylinder), h = static_cast<std::uint8_t>(side);
      builder.AddTrack(c, h);
      // `at` moves on even past the end of `flat`, so each later sector still gets its ID. A tail
      // shorter than 256 bytes is not added as data.
      for (unsigned r = 1; r <= kSectors; ++r, at += kSectorSize) {
        const SectorId id{c, h, static_cast<std::uint8_t>(r), kSizeCode};
        if (at + kSectorSize <= flat.size()) {
          builder.AddSector(id, 0, flat.subspan(at, kSectorSize));
        } else {
          builder.AddSectorWithoutData(id, kFlagIdWithoutData);
        }
      }
    }
  }
  DiskHeader header;
  header.data_rate = 0;  // 250 kbps: double density
  const unsigned cylinders = drive_cylinders != 0 ? drive_cylinders : shape.cylinders;
  // The guess takes the last cylinder's number, not the count; the zero case keeps the subtraction
  // from wrapping.
  header.drive_type = GuessDriveType(0, cylinders == 0 ? 0 : cylinders - 1);
  header.sides = static_cast<std::uint8_t>(std::max(shape.sides, 1u));
  return builder.Finish(header, std::nullopt, image_size);
}

SectorFinder::SectorFinder(const DiskImage& disk) : disk_(disk) {
  // Index 0 is a real track, so empty places need -1 rather than the array's zero default.
  track_.fill(-1);
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    const TrackInfo& track = disk.tracks[t];
    if (track.head() > 1) continue;
    std::ptrdiff_t& slot = track_[std::size_t{track.cylinder} * 2 + static_cast<std::size_t>(track.head())];
    if (slot < 0) slot = static_cast<std::ptrdiff_t>(t);
  }
}

std::ptrdiff_t SectorFinder::TrackAt(unsigned c, unsigned h) const noexcept {
  if (c > 0xFF || h > 1) return -1;
  return track_[std::size_t{c} * 2 + h];
}

// Pointer subtraction: `sector` must be an element of that track's own vector, not a copy, and
// `track` must not be -1.
std::size_t SectorFinder::IndexOf(std::ptrdiff_t track, const SectorInfo& sector) const noexcept {
  return static_cast<std::size_t>(&sector - disk_.tracks[static_cast<std::size_t>(track)].sectors.data());
}

const SectorInfo* SectorFinder::Find(unsigned c, unsigned h, std::uint8_t r) const noexcept {
  const std::ptrdiff_t t = TrackAt(c, h);
  if (t < 0) return nullptr;
  for (const SectorInfo& s : disk_.tracks[static_cast<std::size_t>(t)].sectors) {
    if (s.id_sector == r && s.size_code == kSizeCode && (s.flags & kFlagDataWithoutId) == 0) {
      // The first match settles it: a later duplicate with data is not tried.
      return s.has_data ? &s : nullptr;
    }
  }
  return nullptr;
}

const SectorInfo* SectorFinder::FindLogical(std::size_t n, unsigned sides) const noexcept {
  if (sides == 0) return nullptr;
  const std::size_t track = n / kSectors;
  // With 2 sides, n = 35 is track 2: cylinder 1, side 0, ID 4. Capping at 0x100, which TrackAt
  // rejects, keeps a huge `n` from narrowing to a valid cylinder.
  return Find(static_cast<unsigned>(std::min<std::size_t>(track / sides, 0x100)), static_cast<unsigned>(track % sides),
              static_cast<std::uint8_t>(n % kSectors + 1));
}

}  // namespace td0::formats::trdos
