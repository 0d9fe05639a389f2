/*
 * Turns an SCL file into a full TR-DOS disk and packs a disk's files back into an SCL. Reading
 * checks the lengths and the sum, building the catalogue in a zeroed flat image along the way,
 * then copies the files' data in, writes the system sector and hands the image to
 * trdos::BuildDisk. Writing goes the other way through a SectorFinder: the catalogue is walked
 * first, then all headers, all data and the sum are put out in that order. Both number sectors
 * logically from 0, 16 to a track, and what cannot be carried over becomes a loss.
 */
#include "formats/scl.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "formats/track_places.h"
#include "formats/trdos.h"
#include "stream/byte_order.h"
#include "teledisk/records.h"

namespace td0::formats {

namespace {

using trdos::Entry;
using trdos::Shape;

constexpr std::string_view kSignature = "SINCLAIR";
constexpr std::size_t kCountAt = 8, kHeadersAt = 9, kHeaderSize = 14, kSumSize = 4;
// Every SCL's disk: 80 cylinders, 2 sides.
constexpr std::uint8_t kDiskType = trdos::kFirstDiskType;
// Has to be the shape that kDiskType names, since ReadScl lays the disk out by one and records the
// other in the system sector.
constexpr Shape kShape = trdos::kDiskTypes[0];
// The files start on track 1: track 0 is the catalogue's.
constexpr std::size_t kFirstFileSector = trdos::kSectors;
constexpr std::uint8_t kLabelByte = ' ';

// Wraps modulo 2^32. Addition does not depend on order, so WriteScl can sum its own bytes and the
// inserts separately.
std::uint32_t Sum(std::span<const std::uint8_t> bytes) noexcept {
  std::uint32_t sum = 0;
  for (const std::uint8_t b : bytes) sum += b;
  return sum;
}

}  // namespace

Confidence IdentifyScl(std::span<const std::uint8_t> bytes) noexcept {
  const bool signed_ = bytes.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
  return signed_ ? Confidence::kSignature : Confidence::kNone;
}

ReadResult ReadScl(std::span<const std::uint8_t> bytes, const ReadOptions&) {
  auto fail = [](SclError error, std::size_t offset) {
    ReadResult failed;
    failed.failure = ReadFailure{static_cast<int>(error), offset};
    return failed;
  };
  if (IdentifyScl(bytes) == Confidence::kNone) return fail(SclError::kSignature, 0);
  if (bytes.size() <= kCountAt) return fail(SclError::kHeadersCutShort, bytes.size());
  const std::size_t count = bytes[kCountAt];
  // Bounds the entries written below: 128 of 16 bytes fill sectors 1 to 8 of track 0 and stop just
  // before the system sector.
  if (count > trdos::kMostFiles) return fail(SclError::kTooManyFiles, kCountAt);
  const std::size_t data_at = kHeadersAt + count * kHeaderSize;
  if (bytes.size() < data_at) return fail(SclError::kHeadersCutShort, bytes.size());

  std::vector<std::uint8_t> flat(kShape.bytes(), 0);
  std::size_t next = kFirstFileSector;  // the next file's first logical sector
  std::size_t deleted = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kHeadersAt + i * kHeaderSize;
    const std::uint8_t* h = bytes.data() + at;
    if (h[0] == trdos::kEndOfCatalogue) return fail(SclError::kNameEnd, at);
    // Exactly full is allowed: `next` may reach 2560, which still fits the track byte as track
    // 160.
    if (next + h[13] > kShape.sectors()) return fail(SclError::kTooLarge, at);
    Entry e;
    std::copy(h, h + e.name.size(), e.name.begin());
    e.type = h[8];
    e.start = GetLe16(h + 9);
    e.length = GetLe16(h + 11);
    e.sectors = h[13];
    // A logical sector splits into a sector from 0 and a logical track: 37 gives sector 5 of track
    // 2.
    e.first_sector = static_cast<std::uint8_t>(next % trdos::kSectors);
    e.first_track = static_cast<std::uint8_t>(next / trdos::kSectors);
    trdos::PutEntry(flat.data() + i * trdos::kEntrySize, e);
    // A deleted file is counted but keeps its entry and its sectors, so `next` moves past it like
    // any other.
    deleted += h[0] == trdos::kDeletedFile;
    next += e.sectors;
  }
  // Files of 3 and 5 sectors take `next` from 16 to 24, so 8 sectors or 2048 bytes of data.
  const std::size_t file_bytes = (next - kFirstFileSector) * trdos::kSectorSize;
  const std::size_t sum_at = data_at + file_bytes;
  if (bytes.size() < sum_at + kSumSize) return fail(SclError::kDataCutShort, bytes.size());
  // Only after the size check above may the sum be read; a wrong sum is reported before trailing
  // bytes are.
  if (GetLe32(bytes.data() + sum_at) != Sum(bytes.first(sum_at))) return fail(SclError::kBadSum, sum_at);
  if (bytes.size() > sum_at + kSumSize) return fail(SclError::kTrailing, sum_at + kSumSize);
  // The files are contiguous both in the SCL and from track 1 on, so one copy places them all.
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(data_at), file_bytes,
              flat.begin() + static_cast<std::ptrdiff_t>(kFirstFileSector * trdos::kSectorSize));

  // Sector IDs count from 1, so sector 9 lies 8 sectors into the image.
  std::uint8_t* system = flat.data() + (trdos::kSystemId - 1u) * trdos::kSectorSize;
  system[trdos::kFirstFreeSector] = static_cast<std::uint8_t>(next % trdos::kSectors);
  system[trdos::kFirstFreeTrack] = static_cast<std::uint8_t>(next / trdos::kSectors);
  system[trdos::kDiskType] = kDiskType;
  system[trdos::kFileCount] = static_cast<std::uint8_t>(count);
  PutLe16(system + trdos::kFreeSectors, static_cast<std::uint16_t>(kShape.sectors() - next));
  system[trdos::kMarkAt] = trdos::kMark;
  system[trdos::kDeletedCount] = static_cast<std::uint8_t>(deleted);
  std::fill_n(system + trdos::kLabel, trdos::kLabelSize, kLabelByte);

  ReadResult r;
  // The disk's sectors keep their data where they lie in `flat`.
  ReadOptions in_flat;
  in_flat.bytes_owner = &flat;
  r.disk = trdos::BuildDisk(flat, kShape, bytes.size(), 0, in_flat);
  r.not_recorded = kFieldDriveType | kFieldStepping | kFieldDosAllocation | kFieldDataRate;
  return r;
}

WriteResult WriteScl(const DiskImage& disk, const WriteOptions& options) {
  WriteResult r;
  if (!disk.holds_data()) {
    r.error = WriteError::kDataNotKept;
    return r;
  }
  const trdos::SectorFinder finder(disk);
  // The disk's own type decides the sides, and with them where each logical sector lies; it need
  // not be the shape ReadScl builds.
  const SectorInfo* system = finder.Find(0, 0, trdos::kSystemId);
  const auto shape = system ? trdos::ShapeOfSystemSector(disk.Data(*system)) : std::nullopt;
  if (!shape) {
    r.error = WriteError::kNotTrdos;
    return r;
  }
  Losses& losses = r.output.losses;
  // A sector's data, or none with a loss for its place; marks are lost too.
  std::size_t last_missing_track = kNoPlace;
  // With two sides, sector 37 is logical track 2: cylinder 1, side 0, ID 6. A run of sectors on
  // one missing track gives a single loss.
  auto take = [&](std::size_t n) -> std::span<const std::uint8_t> {
    const std::size_t track = n / trdos::kSectors;
    // An entry's bytes can name tracks far past the disk, so the cylinder is capped at one more
    // than a byte holds.
    const auto c = static_cast<unsigned>(std::min<std::size_t>(track / shape->sides, 0x100));
    const auto h = static_cast<unsigned>(track % shape->sides);
    const auto id = static_cast<std::uint8_t>(n % trdos::kSectors + 1);
    const std::ptrdiff_t t = finder.TrackAt(c, h);
    const SectorInfo* s = finder.Find(c, h, id);
    if (t < 0) {
      if (track != last_missing_track) losses.push_back({Loss::kTrackMissing, kWholeDisk, kWholeTrack, c << 8 | h});
      last_missing_track = track;
      return {};
    }
    const auto at = static_cast<std::size_t>(t);
    if (s == nullptr) {
      losses.push_back({Loss::kSectorMissing, at, kWholeTrack, id});
      return {};
    }
    const std::size_t i = finder.IndexOf(t, *s);
    // Damaged data (a failed check, a partial sector) are written as read, as a CRC error's.
    if ((s->marked_flags() & kFlagCrcError) != 0) losses.push_back({Loss::kCrcErrorMark, at, i, id});
    if ((s->flags & kFlagDeleted) != 0) losses.push_back({Loss::kDeletedMark, at, i, id});
    return disk.Data(*s);
  };

  // The catalogue's entries up to its end.
  std::vector<Entry> files;
  // Sectors claimed by an entry, deleted ones included, so that a deleted file's data are not
  // reported again as outside the files.
  std::vector<bool> held(shape->sectors(), false);
  constexpr std::size_t kPerSector = trdos::kSectorSize / trdos::kEntrySize;
  bool ended = false;
  for (std::size_t c = 0; c < trdos::kCatalogueSectors && !ended; ++c) {
    const std::span<const std::uint8_t> sector = take(c);
    // A catalogue sector without data ends the list just as the end byte does; later ones are not
    // read.
    ended = sector.empty();
    for (std::size_t j = 0; j < kPerSector && !ended; ++j) {
      const Entry e = trdos::GetEntry(sector.data() + j * trdos::kEntrySize);
      ended = e.name[0] == trdos::kEndOfCatalogue;
      if (ended) break;
      const std::size_t first = std::size_t{e.first_track} * trdos::kSectors + e.first_sector;
      for (std::size_t n = first; n < first + e.sectors && n < held.size(); ++n) held[n] = true;
      if (e.name[0] == trdos::kDeletedFile) {
        // The loss carries the entry's index in the catalogue: entry 2 of the second sector is 18.
        losses.push_back({Loss::kDeletedFile, kWholeDisk, kWholeTrack, static_cast<std::uint32_t>(c * kPerSector + j)});
        continue;
      }
      files.push_back(e);
    }
  }

  std::vector<std::uint8_t>& bytes = r.output.bytes;
  bytes.assign(kSignature.begin(), kSignature.end());
  bytes.push_back(static_cast<std::uint8_t>(files.size()));
  for (const Entry& e : files) {
    std::uint8_t header[kHeaderSize];
    std::copy(e.name.begin(), e.name.end(), header);
    header[8] = e.type;
    PutLe16(header + 9, e.start);
    PutLe16(header + 11, e.length);
    header[13] = e.sectors;
    bytes.insert(bytes.end(), header, header + kHeaderSize);
  }
  std::size_t sectors = 0;
  for (const Entry& e : files) {
    const std::size_t first = std::size_t{e.first_track} * trdos::kSectors + e.first_sector;
    // Not bounded by the disk's size: sectors past its end come back empty and are zero-filled, so
    // the data keep the length the header states.
    for (std::size_t n = first; n < first + e.sectors; ++n) {
      std::span<const std::uint8_t> data = take(n);
      data = data.first(std::min(data.size(), trdos::kSectorSize));
      r.output.AppendData(data, options.refer_to_disk);
      // Pads a short sector to 256 bytes: 128 bytes of data get 128 zeros, a missing sector 256.
      bytes.resize(bytes.size() + trdos::kSectorSize - data.size(), 0);
    }
    sectors += e.sectors;
  }
  // What no file holds past the catalogue track is not in an SCL.
  std::size_t outside = 0;
  for (std::size_t n = kFirstFileSector; n < held.size(); ++n) {
    if (held[n]) continue;
    const std::size_t track = n / trdos::kSectors;
    // Looked up directly rather than through `take`, since a missing sector that no file claims is
    // no loss.
    const SectorInfo* s = finder.Find(static_cast<unsigned>(track / shape->sides),
                                      static_cast<unsigned>(track % shape->sides),
                                      static_cast<std::uint8_t>(n % trdos::kSectors + 1));
    if (s == nullptr) continue;
    const auto data = disk.Data(*s);
    // Adds one per sector with a nonzero byte, so blank free space does not count.
    outside += std::any_of(data.begin(), data.end(), [](std::uint8_t b) { return b != 0; });
  }
  if (outside != 0) losses.push_back({Loss::kOutsideFiles, kWholeDisk, kWholeTrack, static_cast<std::uint32_t>(outside)});
  std::uint32_t total = Sum(bytes);
  // Data referred to rather than copied are not in `bytes`, yet the sum has to cover them.
  for (const DataInsert& i : r.output.inserts) total += Sum(i.data);
  std::uint8_t sum[kSumSize];
  PutLe32(sum, total);
  bytes.insert(bytes.end(), sum, sum + kSumSize);
  SortLosses(losses);
  r.output.sectors = sectors;
  // Rounds up: 17 sectors count as 2 tracks.
  r.output.tracks = (sectors + trdos::kSectors - 1) / trdos::kSectors;
  return r;
}

}  // namespace td0::formats
