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
// expects and the image does not give. The plan says what is irregular as
// data; putting it into words is the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "teledisk/image_writer.h"
#include "teledisk/model.h"

namespace td0::formats {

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

// Why a track breaks the grid.
enum class Misfit {
  kNoSectors,    // the grid's track is missing or holds no sectors
  kRepeated,     // the track appears `appearances` times
  kSectorSize,   // sector `sector` has `size_code`, not the geometry's
  kSectorTwice,  // sector `sector` appears twice
  kSectorCount,  // the track holds ids.size() sectors, not expected_ids.size()
  kSectorIds,    // the track holds the IDs `ids`, not expected_ids
};

// A track of the grid that breaks it: where it is, why, and the details the
// why needs.
struct IrregularTrack {
  unsigned cylinder = 0;
  unsigned head = 0;
  Misfit misfit = Misfit::kNoSectors;
  std::size_t appearances = 0;              // kRepeated
  std::uint8_t sector = 0;                  // kSectorSize, kSectorTwice: its ID
  std::uint8_t size_code = 0;               // kSectorSize: the sector's, as stored
  std::uint8_t expected_size_code = 0;      // kSectorSize: the geometry's
  std::vector<std::uint8_t> ids;            // kSectorCount, kSectorIds: the track's, ascending
  std::vector<std::uint8_t> expected_ids;   // kSectorCount, kSectorIds: its side's in the geometry

  friend bool operator==(const IrregularTrack&, const IrregularTrack&) = default;
};

// A sector's place in the grid.
struct GridPlace {
  unsigned cylinder = 0;
  unsigned head = 0;
  std::uint8_t id = 0;

  friend bool operator==(const GridPlace&, const GridPlace&) = default;
};

struct RawPlan {
  RawGeometry geometry;  // cylinders 0 when the disk holds no sector
  // The first track that breaks the grid, cylinder by cylinder and side by
  // side; none for a regular disk.
  std::optional<IrregularTrack> irregular;
  // The first sector of a regular track that has no data; none when every one has.
  std::optional<GridPlace> without_data;
};

RawPlan PlanRawImage(const DiskImage& disk);

// The plan for `disk` in `geometry`, its own geometry `own` cut or padded
// to other cylinders or sides: irregular and without_data are looked for
// only at the places both have, since the others hold no sector of the
// disk (a cut leaves them out, a pad fills them).
RawPlan PlanRawImage(const DiskImage& disk, const RawGeometry& geometry, const RawGeometry& own);

// A place (cylinder, head) where the raw image is not the disk's track:
// sectors of the grid written as the fill byte, sectors of the disk's
// tracks at the place that the grid has no room for.
struct RawTrackTally {
  unsigned cylinder = 0;
  unsigned head = 0;
  std::size_t filled = 0;
  std::size_t left_out = 0;
  friend bool operator==(const RawTrackTally&, const RawTrackTally&) = default;
};

struct RawImage {
  std::vector<std::uint8_t> bytes;  // geometry.image_size() of them
  std::size_t filled = 0;           // sectors of the grid written as the fill byte
  std::size_t left_out = 0;         // sectors of the disk the grid has no place for
  // Where those are, by cylinder and head; the places without either are not listed.
  std::vector<RawTrackTally> tallies;
};

// The raw image of `disk` in `plan`'s geometry. Each place takes the first
// sector of its track with its ID, the geometry's size and data; a place
// without one is `fill` bytes. Nothing is built (bytes empty) for a geometry
// larger than kMaxRawImageSize.
RawImage BuildRawImage(const DiskImage& disk, const RawPlan& plan, std::uint8_t fill,
                       std::vector<DataInsert>* inserts = nullptr);

}  // namespace td0::formats
