#include "formats/raw.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

#include "formats/disk_builder.h"
#include "formats/imd.h"
#include "formats/raw_plan.h"
#include "formats/trdos.h"
#include "stream/byte_order.h"
#include "teledisk/records.h"

namespace td0::formats {

namespace {

constexpr unsigned kMostCylinders = 255;
constexpr unsigned kMostSides = 2;
constexpr unsigned kMostSectors = 255;

// Boot sector fields.
constexpr std::size_t kBpbEnd = 0x24;
constexpr std::size_t kBytesPerSector = 0x0B;
constexpr std::size_t kSectorsPerCluster = 0x0D;
constexpr std::size_t kReservedSectors = 0x0E;
constexpr std::size_t kFatCount = 0x10;
constexpr std::size_t kTotalSectors16 = 0x13;
constexpr std::size_t kSectorsPerTrack = 0x18;
constexpr std::size_t kHeads = 0x1A;
constexpr std::size_t kTotalSectors32 = 0x20;

// The sizes raw images commonly have, and their layouts.
struct KnownSize {
  std::size_t bytes;
  Geometry geometry;
};
constexpr KnownSize kKnownSizes[] = {
    {163840, {40, 1, 8, 512, 1}},   {184320, {40, 1, 9, 512, 1}},   {327680, {40, 2, 8, 512, 1}},
    {368640, {40, 2, 9, 512, 1}},   {655360, {80, 2, 16, 256, 1}},  {737280, {80, 2, 9, 512, 1}},
    {1228800, {80, 2, 15, 512, 1}}, {1474560, {80, 2, 18, 512, 1}}, {2949120, {80, 2, 36, 512, 1}},
};

// High density: tracks of 15 x 512 bytes or more on a disk past 1 MiB.
constexpr std::size_t kHighDensityTrack = 15 * 512;
constexpr std::uint64_t kHighDensityDisk = std::uint64_t{1} << 20;
constexpr unsigned kRate250 = 0;
constexpr unsigned kRate500 = 2;

constexpr bool PowerOfTwo(unsigned v) noexcept { return v != 0 && (v & (v - 1)) == 0; }

// A layout a disk can have: its IDs within a byte, its sizes 128 << n.
bool Valid(const Geometry& g) noexcept {
  return SizeCodeOf(g.sector_size) && g.cylinders >= 1 && g.cylinders <= kMostCylinders && g.sides >= 1 &&
         g.sides <= kMostSides && g.sectors >= 1 && g.sectors <= kMostSectors &&
         g.first_sector + g.sectors - 1u <= 0xFFu;
}

// In 64 bits: an unchecked geometry's product can pass 4 GiB.
std::uint64_t BytesOf(const Geometry& g) noexcept {
  return std::uint64_t{g.cylinders} * g.sides * g.sectors * g.sector_size;
}

// The layout a PC boot sector gives, when its fields agree with each other
// and with the file.
std::optional<Geometry> BootSectorGeometry(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.size() < kBpbEnd) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  const unsigned size = GetLe16(p + kBytesPerSector);
  const unsigned per_track = GetLe16(p + kSectorsPerTrack);
  const unsigned heads = GetLe16(p + kHeads);
  std::uint32_t total = GetLe16(p + kTotalSectors16);
  if (total == 0) total = GetLe32(p + kTotalSectors32);
  const bool fields = size >= 128 && size <= 4096 && PowerOfTwo(size) && PowerOfTwo(p[kSectorsPerCluster]) &&
                      GetLe16(p + kReservedSectors) >= 1 && p[kFatCount] >= 1 && p[kFatCount] <= 2 &&
                      total >= 1 && per_track >= 1 && per_track <= 63 && heads >= 1 && heads <= 2;
  if (!fields || bytes.size() % size != 0) return std::nullopt;
  const std::size_t sectors = bytes.size() / size;
  const std::size_t per_cylinder = std::size_t{per_track} * heads;
  if (sectors != total) {
    // Off by at most a cylinder (an extra one imaged, or the last cut
    // short) only where the jump says this is a boot sector at all.
    const bool jump = (p[0] == 0xEB && p[2] == 0x90) || p[0] == 0xE9;
    const std::size_t off = sectors > total ? sectors - total : total - sectors;
    if (!jump || off > per_cylinder) return std::nullopt;
  }
  const std::size_t cylinders = (sectors + per_cylinder - 1) / per_cylinder;
  if (cylinders > kMostCylinders) return std::nullopt;
  return Geometry{static_cast<unsigned>(cylinders), heads, per_track, size, 1};
}

// The layout a TR-DOS system sector gives, when the file is that disk's
// sectors, all of them or those up to the last in use.
std::optional<Geometry> TrdosGeometry(std::span<const std::uint8_t> bytes) noexcept {
  const auto shape = trdos::ShapeOfImage(bytes);
  if (!shape) return std::nullopt;
  return Geometry{shape->cylinders, shape->sides, trdos::kSectors, trdos::kSectorSize, 1};
}

std::optional<Geometry> SizeGeometry(std::size_t size) noexcept {
  for (const KnownSize& known : kKnownSizes) {
    if (known.bytes == size) return known.geometry;
  }
  return std::nullopt;
}

struct Detected {
  Geometry geometry;
  Confidence confidence = Confidence::kNone;
};

// The file's own layout, the content's before the size's.
std::optional<Detected> Detect(std::span<const std::uint8_t> bytes) noexcept {
  if (const auto g = BootSectorGeometry(bytes)) return Detected{*g, Confidence::kContent};
  // A TR-DOS disk's system sector is a TRD's content (trd.h), which claims
  // such files; raw still reads them in its layout.
  if (const auto g = TrdosGeometry(bytes)) return Detected{*g, Confidence::kSize};
  if (const auto g = SizeGeometry(bytes.size())) return Detected{*g, Confidence::kSize};
  return std::nullopt;
}

}  // namespace

Confidence IdentifyRaw(std::span<const std::uint8_t> bytes) noexcept {
  const auto detected = Detect(bytes);
  return detected ? detected->confidence : Confidence::kNone;
}

ReadResult ReadRaw(std::span<const std::uint8_t> bytes, const ReadOptions& options) {
  auto fail = [](RawError error, std::size_t offset, std::size_t track = kNoPlace, std::size_t sector = kNoPlace) {
    ReadResult failed;
    failed.failure = ReadFailure{static_cast<int>(error), offset, track, sector};
    return failed;
  };
  Geometry g;
  if (options.geometry) {
    g = *options.geometry;
    if (!Valid(g)) return fail(RawError::kBadGeometry, 0);
  } else {
    const auto detected = Detect(bytes);
    if (!detected) return fail(RawError::kNoGeometry, 0);
    g = detected->geometry;
  }
  const std::uint64_t image = BytesOf(g);
  if (image > kMaxDiskBlobSize) return fail(RawError::kTooLarge, 0);
  if (bytes.size() > image) return fail(RawError::kGeometrySize, static_cast<std::size_t>(image));
  const std::size_t size = g.sector_size;

  const std::uint8_t size_code = *SizeCodeOf(g.sector_size);
  DiskBuilder builder(bytes, options);
  std::size_t at = 0;
  std::optional<Salvage> cut;
  for (unsigned cylinder = 0; cylinder < g.cylinders; ++cylinder) {
    for (unsigned side = 0; side < g.sides; ++side) {
      const auto c = static_cast<std::uint8_t>(cylinder), h = static_cast<std::uint8_t>(side);
      builder.AddTrack(c, h);
      for (unsigned i = 0; i < g.sectors; ++i, at += size) {
        const SectorId id{c, h, static_cast<std::uint8_t>(g.first_sector + i), size_code};
        if (bytes.size() - std::min(at, bytes.size()) >= size) {
          builder.AddSector(id, 0, bytes.subspan(at, size));
        } else if (at < bytes.size()) {
          // The file ends inside this sector: kept as far as it goes.
          builder.AddPartialSector(id, 0, bytes.subspan(at));
          cut = Salvage{Salvage::Cause::kCutShort, Salvage::Record::kSectorData, bytes.size(), false,
                        builder.track_count() - 1, i, 0, 0};
        } else {
          // Past a file cut short: the file says nothing of these sectors.
          builder.AddSectorWithoutData(id, kFlagIdWithoutData);
        }
      }
    }
  }
  const bool high_density = std::size_t{g.sectors} * size >= kHighDensityTrack && image > kHighDensityDisk;
  DiskHeader header;
  header.data_rate = static_cast<std::uint8_t>(high_density ? kRate500 : kRate250);
  header.drive_type = GuessDriveType(header.data_rate, g.cylinders - 1);
  header.sides = static_cast<std::uint8_t>(g.sides);
  ReadResult r;
  if (const auto missing = static_cast<std::size_t>((image - bytes.size()) / size)) {
    r.losses.push_back({Loss::kFileCutShort, kWholeDisk, kWholeTrack, static_cast<std::uint32_t>(missing)});
  }
  r.disk = builder.Finish(header, std::nullopt, bytes.size());
  r.disk.salvage = cut;
  r.not_recorded = kFieldDriveType | kFieldStepping | kFieldDosAllocation | kFieldDataRate;
  return r;
}

namespace {

// Sets the geometry's cylinders and sides to the shape's (0: as they are):
// fewer leave the disk's further tracks out, more add places for the fill
// byte; a new side takes the first side's IDs under the next head number.
void Reshape(RawGeometry& g, const RawWriteOptions& shape) {
  if (shape.cylinders != 0) g.cylinders = shape.cylinders;
  if (shape.sides == 0 || g.heads.empty()) return;
  while (g.heads.size() > shape.sides) {
    g.heads.pop_back();
    g.ids.pop_back();
  }
  // Head numbers stop at 255, which bounds a shape of absurd sides.
  while (g.heads.size() < shape.sides && g.heads.back() < 0xFF) {
    g.heads.push_back(static_cast<std::uint8_t>(g.heads.back() + 1));
    g.ids.push_back(g.ids.front());
  }
}

// A loss for each mark the image cannot show on a sector it holds: the
// sector a place takes (BuildRawImage's: the first track at the place, its
// first sector with the ID, the size and data).
void MarkLosses(const DiskImage& disk, const RawGeometry& g, Losses& losses) {
  std::map<std::pair<unsigned, unsigned>, std::size_t> first_track;
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    const TrackInfo& track = disk.tracks[t];
    if (!track.sectors.empty()) first_track.try_emplace({track.cylinder, static_cast<unsigned>(track.head())}, t);
  }
  for (const auto& [place, t] : first_track) {
    const auto head = std::find(g.heads.begin(), g.heads.end(), place.second);
    if (place.first >= g.cylinders || head == g.heads.end()) continue;
    const auto& ids = g.ids[static_cast<std::size_t>(head - g.heads.begin())];
    const TrackInfo& track = disk.tracks[t];
    std::array<bool, 256> taken{};
    for (std::size_t i = 0; i < track.sectors.size(); ++i) {
      const SectorInfo& s = track.sectors[i];
      if (!s.has_data || s.size_code != g.size_code || taken[s.id_sector]) continue;
      if (!std::binary_search(ids.begin(), ids.end(), s.id_sector)) continue;
      taken[s.id_sector] = true;
      // Damaged data (a failed check, a partial sector) are written as read, as a CRC error's.
      if ((s.marked_flags() & kFlagCrcError) != 0) losses.push_back({Loss::kCrcErrorMark, t, i, s.id_sector});
      if ((s.flags & kFlagDeleted) != 0) losses.push_back({Loss::kDeletedMark, t, i, s.id_sector});
    }
  }
  // Place order is not the disk's track order: the losses go by track.
  std::stable_sort(losses.begin(), losses.end(),
                   [](const LossEntry& a, const LossEntry& b) { return a.track < b.track; });
}

}  // namespace

WriteResult WriteRaw(const DiskImage& disk, const WriteOptions& options) {
  const RawWriteOptions& shape = options.raw;
  WriteResult r;
  if (!disk.holds_data()) {
    r.error = WriteError::kDataNotKept;
    return r;
  }
  const RawPlan own = PlanRawImage(disk);
  // Sector IDs alone are no image: a raw image holds data.
  const bool any_data = std::any_of(disk.tracks.begin(), disk.tracks.end(), [](const TrackInfo& track) {
    return std::any_of(track.sectors.begin(), track.sectors.end(), [](const SectorInfo& s) { return s.has_data; });
  });
  r.found = own.geometry;
  RawGeometry g = own.geometry;
  Reshape(g, shape);
  r.geometry = g;
  if (g.image_size() == 0 || !any_data) {
    r.error = WriteError::kNoSectors;
    return r;
  }
  if (g.image_size() > kMaxRawImageSize || shape.cylinders > kMostCylinders || shape.sides > kMostSides) {
    r.error = WriteError::kTooLarge;
    return r;
  }
  const bool reshaped = shape.cylinders != 0 || shape.sides != 0;
  const RawPlan plan = reshaped ? PlanRawImage(disk, g, own.geometry) : own;
  const std::optional<std::uint8_t> fill = shape.fill;
  if (plan.irregular && !fill) {
    r.error = WriteError::kIrregular;
    r.irregular = plan.irregular;
    return r;
  }
  if (plan.without_data && !fill) {
    r.error = WriteError::kWithoutData;
    r.place = plan.without_data;
    return r;
  }
  RawImage raw = BuildRawImage(disk, plan, fill.value_or(0), options.refer_to_disk ? &r.output.inserts : nullptr);
  // The disk's own places are all regular here: only those a pad added are empty.
  if (raw.filled != 0 && !fill) {
    r.error = WriteError::kPadding;
    return r;
  }
  MarkLosses(disk, g, r.output.losses);
  r.output.bytes = std::move(raw.bytes);
  r.output.tracks = g.cylinders * g.heads.size();
  r.output.sectors = r.output.tracks * g.sectors_per_track();
  r.filled = raw.filled;
  r.left_out = raw.left_out;
  r.tallies = std::move(raw.tallies);
  return r;
}

}  // namespace td0::formats
