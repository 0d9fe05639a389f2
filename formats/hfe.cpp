#include "formats/hfe.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "formats/sector_flags.h"
#include "formats/system34.h"
#include "formats/track_places.h"
#include "stream/byte_order.h"

namespace td0::formats {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kHalf = kBlock / 2;
constexpr std::string_view kSignature = "HXCPICFE";
// The track count is a byte.
constexpr std::size_t kMostCylinders = 255;
// A track's length (both sides) is 16-bit.
constexpr std::size_t kMostSideBytes = 0xFFFF / 2;
constexpr std::uint8_t kGenericShugartDd = 7;
constexpr std::uint8_t kMfmEncoding = 0, kFmEncoding = 2;
constexpr std::uint8_t kOwnEncoding = 0x00, kNoOwnEncoding = 0xFF;

bool TrackIsFm(const DiskImage& disk, const TrackInfo& track) noexcept {
  return track.single_density() || disk.header.single_density();
}

std::uint8_t EncodingByte(CellEncoding encoding) noexcept {
  return encoding == CellEncoding::kFm ? kFmEncoding : kMfmEncoding;
}

std::size_t RoundUp(std::size_t n, std::size_t unit) noexcept { return (n + unit - 1) / unit * unit; }

}  // namespace

HfeTiming ChooseHfeTiming(const DiskImage& disk) noexcept {
  HfeTiming t;
  const bool high = (disk.header.fields.data_rate & 0x03) == 2;
  const std::uint16_t mfm_rate = high ? 500 : 250;
  t.rpm = high && disk.header.fields.drive_type == 2 ? 360 : 300;
  bool any = false, all_fm = true, any_fm = false;
  for (const TrackInfo& track : disk.tracks) {
    const bool fm = TrackIsFm(disk, track);
    any = true;
    all_fm = all_fm && fm;
    any_fm = any_fm || fm;
  }
  t.all_fm = any && all_fm;
  t.doubled_fm = any_fm && !t.all_fm;
  t.bit_rate_kbps = static_cast<std::uint16_t>(t.all_fm ? mfm_rate / 2 : mfm_rate);
  // Two cells a data bit: bit rate * 2000 cells a second, a rotation 60 / rpm seconds.
  t.track_bytes = (std::size_t{t.bit_rate_kbps} * 15000 / t.rpm) & ~std::size_t{1};
  return t;
}

FormatOutput WriteHfe(const DiskImage& disk) {
  FormatOutput out;
  Losses& losses = out.losses;
  if ((disk.header.fields.data_rate & 0x03) == 3) losses.push_back({Loss::kDataRate, kWholeDisk, kWholeTrack, 3});
  const HfeTiming timing = ChooseHfeTiming(disk);
  const TrackPlaces places = PlaceTracks(disk, kMostCylinders, 2 * kMostCylinders, losses);
  const CellEncoding disk_encoding = timing.all_fm ? CellEncoding::kFm : CellEncoding::kMfm;
  const std::size_t cylinders = places.cylinders;
  const std::size_t sides = std::max<std::size_t>(places.sides, 1);

  // Each place's cells, both sides of a cylinder as long as the longer.
  std::vector<std::array<std::vector<std::uint8_t>, 2>> cells(cylinders);
  std::vector<std::size_t> side_bytes(cylinders);
  std::array<CellEncoding, 2> track0_encoding = {disk_encoding, disk_encoding};
  std::array<std::vector<TrackSector>, 2> layout;
  for (std::size_t c = 0; c < cylinders; ++c) {
    std::array<std::size_t, 2> need{};
    std::array<CellEncoding, 2> encoding = {disk_encoding, disk_encoding};
    std::array<bool, 2> present{};
    std::array<std::size_t, 2> losses_before{};
    for (std::size_t h = 0; h < 2; ++h) {
      layout[h].clear();
      const std::size_t t = places.track[c][h];
      if (t == kNoTrack) continue;
      const TrackInfo& track = disk.tracks[t];
      losses_before[h] = losses.size();
      for (std::size_t i = 0; i < track.sectors.size(); ++i) {
        const SectorInfo& s = track.sectors[i];
        auto lose = [&](Loss what) { losses.push_back({what, t, i, s.id_sector}); };
        TrackSector ts;
        ts.cylinder = s.id_cylinder;
        ts.head = s.id_side;
        ts.sector = s.id_sector;
        ts.size_code = s.size_code;
        ts.id_field = (s.flags & kFlagNoId) == 0;
        ts.data_field = s.has_data;
        if (!ts.id_field && !ts.data_field) {
          lose(Loss::kSectorWithoutId);
          continue;
        }
        if ((s.flags & kFlagDuplicate) != 0) lose(Loss::kDuplicateMark);
        if (s.has_data) {
          ts.data = disk.Data(s);
          ts.deleted = (s.flags & kFlagDeleted) != 0;
          ts.bad_crc = (s.flags & kFlagCrcError) != 0;
        } else {
          if ((s.flags & kFlagSkipped) != 0) lose(Loss::kSkippedMark);
          if ((s.flags & (kFlagCrcError | kFlagDeleted)) != 0) lose(Loss::kMarkWithoutData);
        }
        layout[h].push_back(ts);
      }
      encoding[h] = TrackIsFm(disk, track) ? CellEncoding::kFm : CellEncoding::kMfm;
      need[h] = TrackBytesNeeded(encoding[h], layout[h]) * CellBytesPerDataByte(encoding[h], timing.doubled_fm);
      present[h] = true;
    }
    for (std::size_t h = 0; h < 2; ++h) {
      if (!present[h] || need[h] <= kMostSideBytes) continue;
      // Left out whole: what was said of its sectors is moot.
      const std::size_t t = places.track[c][h];
      losses.erase(std::remove_if(losses.begin() + static_cast<std::ptrdiff_t>(losses_before[h]), losses.end(),
                                  [t](const LossEntry& e) { return e.track == t; }),
                   losses.end());
      losses.push_back({Loss::kTrackTooLarge, t});
      present[h] = false;
      need[h] = 0;
    }
    const std::size_t length = RoundUp(std::max({timing.track_bytes, need[0], need[1]}), 2);
    const std::size_t padded = RoundUp(length, kHalf);
    side_bytes[c] = length;
    for (std::size_t h = 0; h < 2; ++h) {
      if (!present[h]) {
        cells[c][h] = EncodeBlankTrack(disk_encoding, false, padded);
        continue;
      }
      const std::size_t t = places.track[c][h];
      if (need[h] > timing.track_bytes) {
        const std::size_t per_byte = CellBytesPerDataByte(encoding[h], timing.doubled_fm);
        losses.push_back({Loss::kTrackTooLong, t, kWholeTrack, static_cast<std::uint32_t>(need[h] / per_byte)});
      }
      cells[c][h] = EncodeTrack(encoding[h], timing.doubled_fm, layout[h], length);
      const std::vector<std::uint8_t> tail = EncodeBlankTrack(encoding[h], timing.doubled_fm, padded - length);
      cells[c][h].insert(cells[c][h].end(), tail.begin(), tail.end());
      if (c == 0) track0_encoding[h] = encoding[h];
      ++out.tracks;
      out.sectors += layout[h].size();
    }
  }

  std::vector<std::uint8_t>& bytes = out.bytes;
  const std::size_t list_blocks = std::max<std::size_t>(1, RoundUp(cylinders * 4, kBlock) / kBlock);
  std::size_t total_blocks = 1 + list_blocks;
  for (const std::size_t length : side_bytes) total_blocks += RoundUp(length, kHalf) / kHalf;
  bytes.assign(total_blocks * kBlock, 0xFF);
  std::uint8_t* h = bytes.data();
  std::copy(kSignature.begin(), kSignature.end(), h);
  h[0x08] = 0;
  h[0x09] = static_cast<std::uint8_t>(cylinders);
  h[0x0A] = static_cast<std::uint8_t>(sides);
  h[0x0B] = EncodingByte(disk_encoding);
  PutLe16(h + 0x0C, timing.bit_rate_kbps);
  PutLe16(h + 0x0E, timing.rpm);
  h[0x10] = kGenericShugartDd;
  h[0x11] = 1;
  PutLe16(h + 0x12, 1);
  h[0x14] = 0xFF;
  h[0x15] = 0xFF;
  for (std::size_t side = 0; side < 2; ++side) {
    h[0x16 + 2 * side] = track0_encoding[side] == disk_encoding ? kNoOwnEncoding : kOwnEncoding;
    h[0x17 + 2 * side] = EncodingByte(track0_encoding[side]);
  }
  std::size_t block = 1 + list_blocks;
  for (std::size_t c = 0; c < cylinders; ++c) {
    std::uint8_t* entry = bytes.data() + kBlock + 4 * c;
    PutLe16(entry, static_cast<std::uint16_t>(block));
    PutLe16(entry + 2, static_cast<std::uint16_t>(2 * side_bytes[c]));
    const std::size_t halves = RoundUp(side_bytes[c], kHalf) / kHalf;
    for (std::size_t k = 0; k < halves; ++k) {
      for (std::size_t side = 0; side < 2; ++side) {
        const auto from = cells[c][side].begin() + static_cast<std::ptrdiff_t>(k * kHalf);
        std::copy(from, from + kHalf, bytes.begin() + static_cast<std::ptrdiff_t>((block + k) * kBlock + side * kHalf));
      }
    }
    block += halves;
  }
  SortLosses(losses);
  return out;
}

Confidence IdentifyHfe(std::span<const std::uint8_t> bytes) noexcept {
  (void)bytes;
  return Confidence::kNone;
}

ReadResult ReadHfe(std::span<const std::uint8_t> bytes, const ReadOptions& options) {
  (void)bytes;
  (void)options;
  ReadResult r;
  r.failure = ReadFailure{static_cast<int>(HfeError::kSignature), 0};
  return r;
}

}  // namespace td0::formats
