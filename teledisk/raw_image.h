// A disk's sectors as the flat raw image other emulators mount: cylinder by
// cylinder, side by side, each track's sectors in ascending ID order, every
// sector of one size.
//
// The geometry is read off the disk itself: the sector size is the one most
// sectors have; each side's sector IDs are the set most of its tracks hold
// (when the sides' sets differ in length, every side takes the set most
// tracks of the disk hold); the cylinders run from 0 to the last one holding
// a sector, and the sides are those holding one. Tracks past the last
// cylinder hold nothing and are left out.
//
// A disk is regular when every track of that grid is present once and holds
// exactly its side's IDs, each once, all of that size. Only then is its raw
// image faithful; for any other disk (and for a sector without data) the
// caller chooses a fill byte, which stands in for every sector the grid
// expects and the image does not give.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "teledisk/model.h"

namespace td0 {

// The largest raw image built. A floppy's is a few MiB; a crafted image with
// sectors on cylinder 254 of side 127 could call for many GiB.
inline constexpr std::size_t kMaxRawImageSize = kMaxDiskBlobSize;

struct RawGeometry {
  unsigned cylinders = 0;
  std::vector<std::uint8_t> heads;               // ascending
  std::uint8_t size_code = 0;                    // of every sector
  std::vector<std::vector<std::uint8_t>> ids;    // per head, ascending; all of one length

  std::size_t sectors_per_track() const noexcept { return ids.empty() ? 0 : ids.front().size(); }
  std::size_t sector_size() const noexcept { return SectorSize(size_code); }
  std::size_t track_size() const noexcept { return sectors_per_track() * sector_size(); }
  std::size_t image_size() const noexcept { return cylinders * heads.size() * track_size(); }
};

struct RawPlan {
  RawGeometry geometry;  // cylinders 0 when the disk holds no sector
  // The first track that breaks the grid and why, "cylinder 15 side 0: ...";
  // empty for a regular disk.
  std::string irregular;
  // The first sector of a regular track that has no data, "cylinder 1 side 1
  // sector 9"; empty when every one has.
  std::string without_data;
};

RawPlan PlanRawImage(const DiskImage& disk);

struct RawImage {
  std::vector<std::uint8_t> bytes;  // geometry.image_size() of them
  std::size_t filled = 0;           // sectors of the grid written as the fill byte
  std::size_t left_out = 0;         // sectors of the disk the grid has no place for
};

// The raw image of `disk` in `plan`'s geometry. Each place takes the first
// sector of its track with its ID, the geometry's size and data; a place
// without one is `fill` bytes. Nothing is built (bytes empty) for a geometry
// larger than kMaxRawImageSize.
RawImage BuildRawImage(const DiskImage& disk, const RawPlan& plan, std::uint8_t fill);

}  // namespace td0
