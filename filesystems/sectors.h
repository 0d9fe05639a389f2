// The sectors of a disk model as a filesystem asks for them: by cylinder,
// head and sector ID, with the state of what was found. A filesystem names
// every sector it reads whose state is not kGood, so that damage is told
// file by file.
//
// The lookup goes by the track's own cylinder and head (where the drive
// found it) and the ID's sector number; among several sectors of one ID on
// a track the first with sound data wins. The view keeps a pointer to the
// disk, which must outlive it; it never reads outside the disk's data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

#include "teledisk/model.h"

namespace td0::fs {

enum class SectorState : std::uint8_t {
  kGood,
  kMissing,   // no such sector on the track, or no such track
  kNoData,    // its ID was found without data (or the model kept none)
  kCrcError,  // read with a data CRC error: the bytes are as read
  kDeleted,   // a deleted-data mark: the bytes are as read
  kShort,     // smaller than the filesystem's sector: the rest is filled
  kBadCheck,  // the image's own check of its data differs: the bytes are as stored
};

struct SectorPlace {
  std::uint8_t cylinder = 0, head = 0, id = 0;
  bool operator==(const SectorPlace&) const = default;
};

// A sector a file or a directory needs that is not good, and how.
struct SectorProblem {
  SectorPlace place;
  SectorState state = SectorState::kGood;
  bool operator==(const SectorProblem&) const = default;
};
using SectorProblems = std::vector<SectorProblem>;

struct FoundSector {
  SectorState state = SectorState::kMissing;
  const SectorInfo* sector = nullptr;       // none when missing
  std::span<const std::uint8_t> data;       // empty without data
};

class SectorView {
 public:
  explicit SectorView(const DiskImage& disk);

  const DiskImage& disk() const noexcept { return *disk_; }
  // The sector (cylinder, head, id) and its state.
  FoundSector Find(SectorPlace place) const;
  // The sector's bytes into `out` (its whole size): as found, the part it
  // lacks filled with zero bytes. Returns the state, kShort for a sector
  // smaller than `out`; adds the sector to `problems` unless it is good.
  SectorState Read(SectorPlace place, std::span<std::uint8_t> out, SectorProblems& problems) const;
  // The sector IDs of the track (cylinder, head) in track order; empty for
  // no track there.
  std::vector<std::uint8_t> Ids(std::uint8_t cylinder, std::uint8_t head) const;
  // The size in bytes of the track's sector `id`, 0 when it has none.
  std::uint32_t SizeOf(SectorPlace place) const;
  // Heads seen on the disk's tracks: 1 or 2 (heads above 1 count as 1).
  unsigned Heads() const noexcept { return heads_; }

 private:
  const DiskImage* disk_;
  // Tracks by (cylinder, head), in image order.
  std::map<std::pair<int, int>, std::vector<std::size_t>> tracks_;
  unsigned heads_ = 1;
};

}  // namespace td0::fs
