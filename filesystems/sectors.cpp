/*
 * Looks up sectors in a disk model by cylinder, head and ID, and judges how sound they are. The
 * constructor indexes the tracks once, and later lookups go through that index to the disk's own
 * sectors. Read and SizeOf build on Find, so they agree on which copy of a repeated ID counts.
 */
#include "filesystems/sectors.h"

#include <algorithm>
#include <cstring>

#include "teledisk/records.h"

namespace td0::fs {

namespace {

// The first test that applies names the state, so a deleted sector with a CRC error is kCrcError.
SectorState StateOf(const DiskImage& disk, const SectorInfo& s) {
  if (!s.has_data || disk.Data(s).empty()) return SectorState::kNoData;
  // A sector salvaged in part is a CRC error in every output: so it is here.
  if ((s.flags & kFlagCrcError) != 0 || s.partial) return SectorState::kCrcError;
  if ((s.flags & kFlagDeleted) != 0) return SectorState::kDeleted;
  if (!s.check.ok()) return SectorState::kBadCheck;
  return SectorState::kGood;
}

}  // namespace

SectorView::SectorView(const DiskImage& disk) : disk_(&disk) {
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    const TrackInfo& track = disk.tracks[t];
    tracks_[{track.cylinder, track.head()}].push_back(t);
    // An empty track on head 1 does not make the disk two-sided; it must hold a sector.
    if (track.head() >= 1 && !track.sectors.empty()) heads_ = 2;
  }
}

FoundSector SectorView::Find(SectorPlace place) const {
  FoundSector found;
  const auto at = tracks_.find({place.cylinder, place.head});
  if (at == tracks_.end()) return found;
  for (const std::size_t t : at->second) {
    for (const SectorInfo& s : disk_->tracks[t].sectors) {
      // Data recorded without an ID has no sector number to be found by.
      if (s.id_sector != place.id || (s.flags & kFlagDataWithoutId) != 0) continue;
      // Given copies with a CRC error, a deleted mark and good data, in that order, the first is
      // taken, the second is no better and the third replaces it.
      const SectorState state = StateOf(*disk_, s);
      // The first sound copy wins; else the first copy with data; else any.
      const bool better = found.sector == nullptr ||
                          (state == SectorState::kGood && found.state != SectorState::kGood) ||
                          (found.state == SectorState::kNoData && state != SectorState::kNoData);
      if (!better) continue;
      found.sector = &s;
      found.state = state;
      found.data = state == SectorState::kNoData ? std::span<const std::uint8_t>() : disk_->Data(s);
    }
  }
  return found;
}

SectorState SectorView::Read(SectorPlace place, std::span<std::uint8_t> out, SectorProblems& problems) const {
  const FoundSector found = Find(place);
  const std::size_t n = std::min(out.size(), found.data.size());
  if (n != 0) std::memcpy(out.data(), found.data.data(), n);
  // With 128 bytes found for a 256-byte buffer, the other 128 become zeros; a missing sector
  // leaves the whole buffer zero.
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.end(), std::uint8_t{0});
  SectorState state = found.state;
  // Only a good sector turns kShort, so a worse state is not hidden.
  if (state == SectorState::kGood && found.data.size() < out.size()) state = SectorState::kShort;
  if (state != SectorState::kGood) problems.push_back({place, state});
  return state;
}

std::vector<std::uint8_t> SectorView::Ids(std::uint8_t cylinder, std::uint8_t head) const {
  std::vector<std::uint8_t> ids;
  const auto at = tracks_.find({cylinder, head});
  if (at == tracks_.end()) return ids;
  for (const std::size_t t : at->second) {
    for (const SectorInfo& s : disk_->tracks[t].sectors) {
      if ((s.flags & kFlagDataWithoutId) == 0) ids.push_back(s.id_sector);
    }
  }
  return ids;
}

std::uint32_t SectorView::SizeOf(SectorPlace place) const {
  const FoundSector found = Find(place);
  // The size comes from the ID's size code, so a sector without data can still have one.
  if (found.sector == nullptr || found.sector->size_code >= kFirstNoDataSizeCode) return 0;
  return static_cast<std::uint32_t>(SectorSize(found.sector->size_code));
}

}  // namespace td0::fs
