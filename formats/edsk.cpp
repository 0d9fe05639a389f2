#include "formats/edsk.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "formats/sector_flags.h"
#include "formats/track_places.h"
#include "stream/byte_order.h"

namespace td0::formats {

namespace {

constexpr std::string_view kDiskSignature = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr std::string_view kCreator = "td0";
constexpr std::string_view kTrackSignature = "Track-Info\r\n";
constexpr std::size_t kUnit = 256;
constexpr std::size_t kCreatorAt = 0x22, kCylindersAt = 0x30, kSidesAt = 0x31, kTableAt = 0x34;
constexpr std::size_t kMostPlaces = kUnit - kTableAt;
constexpr std::size_t kSectorListAt = 0x18, kSectorEntrySize = 8;
constexpr std::size_t kMostSectors = (kUnit - kSectorListAt) / kSectorEntrySize;
constexpr std::size_t kMostUnits = 0xFF;
constexpr std::uint8_t kGap3 = 0x4E, kFiller = 0xE5;
constexpr std::uint8_t kSt1DataError = 0x20, kSt2DataError = 0x20, kSt2ControlMark = 0x40;
constexpr std::uint8_t kSt1MissingMark = 0x01, kSt2MissingDataMark = 0x01;

std::uint8_t RateByte(std::uint8_t data_rate) noexcept {
  switch (data_rate & 0x03) {
    case 0:
    case 1:
      return 1;
    case 2:
      return 2;
    default:
      return 0;
  }
}

void Put(std::vector<std::uint8_t>& out, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// The size code most of the sectors have, the smallest on a tie.
std::uint8_t CommonSizeCode(const TrackInfo& track, const std::vector<std::size_t>& kept) {
  std::array<std::size_t, 256> count{};
  for (const std::size_t i : kept) ++count[track.sectors[i].size_code];
  return static_cast<std::uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
}

}  // namespace

FormatOutput WriteEdsk(const DiskImage& disk) {
  FormatOutput out;
  Losses& losses = out.losses;

  const TrackPlaces places = PlaceTracks(disk, 256, kMostPlaces, losses);
  const std::size_t cylinders = places.cylinders, sides = places.sides;

  std::vector<std::uint8_t>& bytes = out.bytes;
  bytes.assign(kUnit, 0);
  Put(bytes, 0, kDiskSignature);
  Put(bytes, kCreatorAt, kCreator);
  bytes[kCylindersAt] = static_cast<std::uint8_t>(cylinders);
  bytes[kSidesAt] = static_cast<std::uint8_t>(sides);

  const std::uint8_t rate = RateByte(disk.header.fields.data_rate);
  std::vector<std::size_t> kept;
  for (std::size_t c = 0; c < cylinders; ++c) {
    for (std::size_t h = 0; h < sides; ++h) {
      const std::size_t t = places.track[c][h];
      kept.clear();
      std::size_t data_size = 0;
      const std::size_t losses_before = losses.size();
      if (t != kNoTrack) {
        const TrackInfo& track = disk.tracks[t];
        for (std::size_t i = 0; i < track.sectors.size(); ++i) {
          const SectorInfo& s = track.sectors[i];
          auto lose = [&](Loss what) { losses.push_back({what, t, i, s.id_sector}); };
          if ((s.flags & kFlagNoId) != 0) {
            lose(Loss::kSectorWithoutId);
            continue;
          }
          if (kept.size() == kMostSectors) {
            losses.push_back({Loss::kTooManySectors, t, kWholeTrack, static_cast<std::uint32_t>(kMostSectors)});
            break;
          }
          if ((s.flags & kFlagDuplicate) != 0) lose(Loss::kDuplicateMark);
          if (!s.has_data && (s.flags & kFlagSkipped) != 0) lose(Loss::kSkippedMark);
          if (!s.has_data && (s.flags & (kFlagCrcError | kFlagDeleted)) != 0) lose(Loss::kMarkWithoutData);
          kept.push_back(i);
          if (s.has_data) data_size += disk.Data(s).size();
        }
      }
      std::size_t units = 1 + (data_size + kUnit - 1) / kUnit;
      const bool too_large = units > kMostUnits;
      if (too_large) {
        // The track is left out whole: what was said of its sectors is moot.
        losses.resize(losses_before);
        losses.push_back({Loss::kTrackTooLarge, t});
        kept.clear();
        units = 1;
      }
      // Every place gets a block, one without sectors where nothing is
      // written: libdsk reads no file with a place of size 0.
      const std::size_t at = bytes.size();
      bytes.resize(at + units * kUnit, 0);
      std::uint8_t* block = bytes.data() + at;
      Put(bytes, at, kTrackSignature);
      block[0x10] = static_cast<std::uint8_t>(c);
      block[0x11] = static_cast<std::uint8_t>(h);
      block[0x12] = rate;
      const bool fm = (t != kNoTrack && disk.tracks[t].single_density()) || disk.header.single_density();
      block[0x13] = fm ? 1 : 2;
      block[0x14] = kept.empty() ? std::uint8_t{2} : CommonSizeCode(disk.tracks[t], kept);
      block[0x15] = static_cast<std::uint8_t>(kept.size());
      block[0x16] = kGap3;
      block[0x17] = kFiller;
      bytes[kTableAt + c * sides + h] = static_cast<std::uint8_t>(units);
      if (t == kNoTrack) continue;
      const TrackInfo& track = disk.tracks[t];
      std::size_t data_at = at + kUnit;
      for (std::size_t k = 0; k < kept.size(); ++k) {
        const SectorInfo& s = track.sectors[kept[k]];
        std::uint8_t* entry = block + kSectorListAt + k * kSectorEntrySize;
        std::uint8_t st1 = 0, st2 = 0;
        std::size_t length = 0;
        if (s.has_data) {
          const auto data = disk.Data(s);
          length = data.size();
          std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(data_at));
          data_at += length;
          if ((s.flags & kFlagCrcError) != 0) {
            st1 |= kSt1DataError;
            st2 |= kSt2DataError;
          }
          if ((s.flags & kFlagDeleted) != 0) st2 |= kSt2ControlMark;
        } else {
          st1 |= kSt1MissingMark;
          st2 |= kSt2MissingDataMark;
        }
        entry[0] = s.id_cylinder;
        entry[1] = s.id_side;
        entry[2] = s.id_sector;
        entry[3] = s.size_code;
        entry[4] = st1;
        entry[5] = st2;
        PutLe16(entry + 6, static_cast<std::uint16_t>(length));
      }
      out.tracks += too_large ? 0 : 1;
      out.sectors += kept.size();
    }
  }
  SortLosses(losses);
  return out;
}

Confidence IdentifyEdsk(std::span<const std::uint8_t> bytes) noexcept {
  (void)bytes;
  return Confidence::kNone;
}

ReadResult ReadEdsk(std::span<const std::uint8_t> bytes, const ReadOptions& options) {
  (void)bytes;
  (void)options;
  ReadResult r;
  r.failure = ReadFailure{static_cast<int>(EdskError::kSignature), 0};
  return r;
}

}  // namespace td0::formats
