/*
 * Recognises, reads and writes images that are bare 256-byte sectors in place order. Reading takes
 * the shape from the system sector where it agrees with the file's size, otherwise from the size,
 * and has trdos::BuildDisk make the model. Writing goes through a table of slots, one per sector
 * of the layout: PlaceTracks settles the tracks, sectors are matched to slots by ID, and the slots
 * are then written in order, zeros standing in where there is no data.
 */
#include "formats/trd.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "formats/track_places.h"
#include "formats/trdos.h"
#include "teledisk/records.h"

namespace td0::formats {

namespace {

using trdos::Shape;

constexpr unsigned kMostCylinders = 255;

// The disk type whose whole size is `sectors`, the one of `sides` where two are.
std::optional<Shape> TypeOfSize(std::size_t sectors, unsigned sides) noexcept {
  std::optional<Shape> found;
  for (const Shape& shape : trdos::kDiskTypes) {
    if (shape.sectors() != sectors) continue;
    // The first match stands unless a later one has the wanted sides, so a lone match is returned
    // whatever its sides.
    if (!found || shape.sides == sides) found = shape;
  }
  return found;
}

}  // namespace

Confidence IdentifyTrd(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.empty() || bytes.size() % trdos::kSectorSize != 0) return Confidence::kNone;
  if (trdos::ShapeOfImage(bytes)) return Confidence::kContent;
  return TypeOfSize(bytes.size() / trdos::kSectorSize, 2) ? Confidence::kSize : Confidence::kNone;
}

ReadResult ReadTrd(std::span<const std::uint8_t> bytes, const ReadOptions& options) {
  auto fail = [](TrdError error, std::size_t offset, std::size_t track = kNoPlace, std::size_t sector = kNoPlace) {
    ReadResult failed;
    failed.failure = ReadFailure{static_cast<int>(error), offset, track, sector};
    return failed;
  };
  if (bytes.empty()) return fail(TrdError::kEmpty, 0);
  const std::size_t sectors = bytes.size() / trdos::kSectorSize;
  if (bytes.size() % trdos::kSectorSize != 0) {
    // The failure points at the incomplete sector: 4196 bytes hold 16 whole sectors, so offset
    // 4096, track 1, sector 0.
    return fail(TrdError::kPartSector, sectors * trdos::kSectorSize, sectors / trdos::kSectors,
                sectors % trdos::kSectors);
  }
  // Sector IDs count from 1, and the system sector lies on the first track, so its ID alone gives
  // its offset.
  const std::size_t system = (trdos::kSystemId - 1u) * trdos::kSectorSize;
  const std::optional<Shape> typed =
      bytes.size() >= system + trdos::kSectorSize
          ? trdos::ShapeOfSystemSector(bytes.subspan(system, trdos::kSectorSize))
          : std::nullopt;
  ReadResult r;
  Shape shape;
  if (typed && typed->sectors() == sectors) {
    shape = *typed;
  } else {
    // The size decides once the recorded type is absent or disagrees; the type still lends its
    // sides. A size that no disk type has is rounded up to whole cylinders: 100 sectors on two
    // sides give (100 + 31) / 32 = 4.
    const unsigned sides = typed ? typed->sides : 2;
    if (const auto whole = TypeOfSize(sectors, sides)) {
      shape = *whole;
    } else {
      const std::size_t per_cylinder = std::size_t{sides} * trdos::kSectors;
      const std::size_t cylinders = (sectors + per_cylinder - 1) / per_cylinder;
      if (cylinders > kMostCylinders) return fail(TrdError::kTooLarge, kMostCylinders * per_cylinder * trdos::kSectorSize);
      shape = {static_cast<unsigned>(cylinders), sides};
    }
    if (typed) {
      r.losses.push_back({Loss::kTrdosTypeSize, kWholeDisk, kWholeTrack, bytes[system + trdos::kDiskType]});
    } else {
      r.losses.push_back({Loss::kTrdosNoDiskType});
    }
  }
  // A file cut short is still a disk of its type's drive.
  r.disk = trdos::BuildDisk(bytes, shape, bytes.size(), typed ? std::max(typed->cylinders, shape.cylinders) : 0,
                            options);
  r.not_recorded = kFieldDriveType | kFieldStepping | kFieldDosAllocation | kFieldDataRate;
  return r;
}

namespace {

// What a place of the layout gets: the track's sector of that ID, if any.
struct Slot {
  std::size_t track = kNoTrack;  // the place's track, if any
  std::size_t sector = kNoTrack;  // that track's first sector of the ID and 256 bytes, if any
};

}  // namespace

WriteResult WriteTrd(const DiskImage& disk, const WriteOptions& options) {
  WriteResult r;
  if (!disk.holds_data()) {
    r.error = WriteError::kDataNotKept;
    return r;
  }
  Losses& losses = r.output.losses;
  // 512 places are 256 cylinders of two sides, so the place limit cuts nothing that the cylinder
  // limit lets through.
  const TrackPlaces places = PlaceTracks(disk, 256, 512, losses);
  const std::size_t sides = places.sides;

  // Each place's 16 slots, and what does not fit them.
  std::vector<Slot> slots(places.cylinders * sides * trdos::kSectors);
  for (std::size_t c = 0; c < places.cylinders; ++c) {
    for (std::size_t h = 0; h < sides; ++h) {
      const std::size_t t = places.track[c][h];
      // Cylinder 1 side 0 of a two-sided disk starts at slot (1 * 2 + 0) * 16 = 32, so its sector
      // 5 is slot 36. The write loop undoes this: 36 / 16 is place 2, again cylinder 1 side 0, and
      // 36 % 16 + 1 is ID 5.
      Slot* row = &slots[(c * sides + h) * trdos::kSectors];
      for (std::size_t k = 0; k < trdos::kSectors; ++k) row[k].track = t;
      if (t == kNoTrack) continue;
      const TrackInfo& track = disk.tracks[t];
      for (std::size_t i = 0; i < track.sectors.size(); ++i) {
        const SectorInfo& s = track.sectors[i];
        if ((s.flags & kFlagDataWithoutId) != 0) {
          losses.push_back({Loss::kSectorWithoutId, t, i, s.id_sector});
          continue;
        }
        const bool in_layout = s.id_sector >= 1 && s.id_sector <= trdos::kSectors && s.size_code == trdos::kSizeCode;
        // The first sector of an ID takes the slot; a later one with the same ID is a loss even if
        // the first has no data.
        if (!in_layout || row[s.id_sector - 1].sector != kNoTrack) {
          losses.push_back({Loss::kSectorNotInLayout, t, i, s.id_sector});
          continue;
        }
        row[s.id_sector - 1].sector = i;
      }
    }
  }
  // Sectors without data at the end are not written: the file ends before them.
  std::size_t end = slots.size();
  auto bare = [&](const Slot& slot) {
    // A missing track or sector stops the trimming, as does a sector without data that carries one
    // of these flags, so that the write loop still reaches it and records its loss.
    if (slot.track == kNoTrack || slot.sector == kNoTrack) return false;
    const SectorInfo& s = disk.tracks[slot.track].sectors[slot.sector];
    return !s.has_data && (s.flags & (kFlagCrcError | kFlagDeleted | kFlagDuplicate)) == 0;
  };
  while (end > 0 && bare(slots[end - 1])) --end;
  // Sector IDs alone are no disk; data of other layouts are, written as far as they go.
  const bool any_data = std::any_of(disk.tracks.begin(), disk.tracks.end(), [](const TrackInfo& track) {
    return std::any_of(track.sectors.begin(), track.sectors.end(), [](const SectorInfo& s) { return s.has_data; });
  });
  // With no track placed there are no slots and sides is 0; returning here keeps the divisions by
  // sides below from running.
  if (!any_data || end == 0) {
    r.error = WriteError::kNoSectors;
    return r;
  }

  std::vector<std::uint8_t>& bytes = r.output.bytes;
  if (!options.refer_to_disk) bytes.reserve(end * trdos::kSectorSize);
  // Each sector's data, or zeros where there are none.
  auto put = [&](std::span<const std::uint8_t> data) {
    // Cutting to one sector keeps the padding count from wrapping below zero. A partial sector of
    // 100 bytes gets 156 zeros, an empty span 256.
    data = data.first(std::min(data.size(), trdos::kSectorSize));
    r.output.AppendData(data, options.refer_to_disk);
    bytes.resize(bytes.size() + trdos::kSectorSize - data.size(), 0);
  };
  std::size_t last_missing_place = kNoTrack;
  for (std::size_t n = 0; n < end; ++n) {
    const Slot& slot = slots[n];
    const std::size_t place = n / trdos::kSectors;
    const auto c = static_cast<std::uint32_t>(place / sides), h = static_cast<std::uint32_t>(place % sides);
    const auto id = static_cast<std::uint8_t>(n % trdos::kSectors + 1);
    if (slot.track == kNoTrack) {
      // One entry serves all 16 slots of a place, since they come in a row. The value packs the
      // place: cylinder 3 side 1 is 0x301.
      if (place != last_missing_place) losses.push_back({Loss::kTrackMissing, kWholeDisk, kWholeTrack, c << 8 | h});
      last_missing_place = place;
      put({});
      continue;
    }
    const TrackInfo& track = disk.tracks[slot.track];
    // Checked at the track's first slot only, so it is reported once a track.
    if (n % trdos::kSectors == 0 && track.single_density()) losses.push_back({Loss::kSingleDensity, slot.track});
    if (slot.sector == kNoTrack) {
      losses.push_back({Loss::kSectorMissing, slot.track, kWholeTrack, id});
      put({});
      continue;
    }
    const SectorInfo& s = track.sectors[slot.sector];
    auto lose = [&](Loss what) { losses.push_back({what, slot.track, slot.sector, s.id_sector}); };
    if (!s.has_data) {
      losses.push_back({Loss::kSectorMissing, slot.track, kWholeTrack, id});
      if ((s.flags & (kFlagCrcError | kFlagDeleted)) != 0) lose(Loss::kMarkWithoutData);
      put({});
      continue;
    }
    put(disk.Data(s));
    if ((s.flags & kFlagDuplicate) != 0) lose(Loss::kDuplicateMark);
    // Damaged data (a failed check, a partial sector) are written as read, as a CRC error's.
    if ((s.marked_flags() & kFlagCrcError) != 0) lose(Loss::kCrcErrorMark);
    if ((s.flags & kFlagDeleted) != 0) lose(Loss::kDeletedMark);
    // Only the data is written, so an ID naming another cylinder or side than its place would read
    // back as the place's own.
    if (s.id_cylinder != c || s.id_side != h) lose(Loss::kIdOtherPlace);
  }
  // Entries came from placing, slot matching and writing in turn, so they are not yet in track
  // order.
  SortLosses(losses);
  // A last track cut short by the trimming still counts: 36 sectors are 3 tracks.
  r.output.tracks = (end + trdos::kSectors - 1) / trdos::kSectors;
  r.output.sectors = end;
  return r;
}

}  // namespace td0::formats
