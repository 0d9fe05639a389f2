/*
 * Turns a disk model into the bytes of an Extended DSK, and reads Extended and standard DSK bytes
 * back into a model. Writing goes over each placed track twice: the first pass picks the sectors
 * to keep and sums their data, which settles the block's size, and the second fills in the sector
 * list and the data. Reading checks the disk block, then walks the track blocks with two running
 * positions, one for the block and one for the sector data, and hands what it finds to a
 * DiskBuilder. Both directions gather what does not carry over in a loss list, sorted before it is
 * returned, and share the offsets and status bits below.
 */
#include "formats/edsk.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "formats/disk_builder.h"
#include "formats/imd.h"
#include "formats/track_places.h"
#include "stream/byte_order.h"
#include "teledisk/records.h"

namespace td0::formats {

namespace {

constexpr std::string_view kDiskSignature = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
constexpr std::string_view kCreator = "td0";
constexpr std::string_view kTrackSignature = "Track-Info\r\n";
constexpr std::size_t kUnit = 256;
constexpr std::size_t kCreatorAt = 0x22, kCylindersAt = 0x30, kSidesAt = 0x31, kTableAt = 0x34;
// The size table runs from 0x34 to the end of the disk block: 256 - 52 = 204 one-byte entries.
constexpr std::size_t kMostPlaces = kUnit - kTableAt;
constexpr std::size_t kSectorListAt = 0x18, kSectorEntrySize = 8;
// The list must end inside the block's 256-byte head: (256 - 24) / 8 = 29 entries.
constexpr std::size_t kMostSectors = (kUnit - kSectorListAt) / kSectorEntrySize;
// A table entry is one byte, so a block holds at most 255 units: its head and 254 * 256 = 65024
// bytes of data.
constexpr std::size_t kMostUnits = 0xFF;
constexpr std::uint8_t kGap3 = 0x4E, kFiller = 0xE5;
constexpr std::uint8_t kSt1DataError = 0x20, kSt2DataError = 0x20, kSt2ControlMark = 0x40;
constexpr std::uint8_t kSt1MissingMark = 0x01, kSt2MissingDataMark = 0x01;

// Looks at the low two bits alone, as bit 7 of the model's rate marks FM. Codes 0 and 1 share one
// byte, so the difference between them is lost, and code 3 becomes 0, unknown.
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

// Overwrites bytes in place and does not grow `out`, so the caller must have sized it to at least
// `at` plus the text's length.
void Put(std::vector<std::uint8_t>& out, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
}

// The size code most of the sectors have, the smallest on a tie.
std::uint8_t CommonSizeCode(const TrackInfo& track, const std::vector<std::size_t>& kept) {
  // One counter for each value a byte can have, so no size code can index past the end.
  // max_element returns the first of equal counts, which gives the smallest code on a tie.
  std::array<std::size_t, 256> count{};
  for (const std::size_t i : kept) ++count[track.sectors[i].size_code];
  return static_cast<std::uint8_t>(std::max_element(count.begin(), count.end()) - count.begin());
}

}  // namespace

// Writes the disk block first with an empty size table, then appends one block per place in
// cylinder and side order, filling in each table entry once that block's size is known.
FormatOutput WriteEdsk(const DiskImage& disk, bool refer_to_disk) {
  FormatOutput out;
  // Without its data a disk has nothing to write.
  if (!disk.holds_data()) return out;
  Losses& losses = out.losses;

  // With at most 204 places the cylinder count fits its byte and every table entry written below
  // stays inside the disk block.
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
      // Holds indexes into the track's sectors rather than the sectors themselves. The vector is
      // reused, so it must be emptied for each place, also for one without a track.
      kept.clear();
      std::size_t data_size = 0;
      const std::size_t losses_before = losses.size();
      if (t != kNoTrack) {
        const TrackInfo& track = disk.tracks[t];
        for (std::size_t i = 0; i < track.sectors.size(); ++i) {
          const SectorInfo& s = track.sectors[i];
          auto lose = [&](Loss what) { losses.push_back({what, t, i, s.id_sector}); };
          // A list entry is built from the sector's ID, so a sector without one is left out. It
          // does not count towards the 29.
          if ((s.flags & kFlagDataWithoutId) != 0) {
            lose(Loss::kSectorWithoutId);
            continue;
          }
          // Reached only by a sector with an ID beyond the 29th kept one. One loss stands for the
          // whole rest of the track, hence the break.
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
      // One unit for the head, then the data rounded up to whole units. Nine sectors of 512 bytes
      // are 4608 bytes, 18 units, so 19 in all.
      std::size_t units = 1 + (data_size + kUnit - 1) / kUnit;
      const bool too_large = units > kMostUnits;
      if (too_large) {
        // The track is left out whole: what was said of its sectors is moot.
        losses.resize(losses_before);
        losses.push_back({Loss::kTrackTooLarge, t});
        // With nothing kept, the code below writes the same bare head as for a place without a
        // track. data_size still has the old sum, so the padding must not use it.
        kept.clear();
        units = 1;
      }
      // Every place gets a block, one without sectors where nothing is
      // written: libdsk reads no file with a place of size 0. Its data
      // follow the block's head, then zeros to its end.
      const std::size_t at = bytes.size();
      bytes.resize(at + kUnit, 0);
      std::uint8_t* block = bytes.data() + at;
      Put(bytes, at, kTrackSignature);
      block[0x10] = static_cast<std::uint8_t>(c);
      block[0x11] = static_cast<std::uint8_t>(h);
      block[0x12] = rate;
      const bool fm = (t != kNoTrack && disk.tracks[t].single_density()) || disk.header.single_density();
      block[0x13] = fm ? 1 : 2;
      // The empty case is tested first because `t` may be kNoTrack there, which is no index into
      // the tracks.
      block[0x14] = kept.empty() ? std::uint8_t{2} : CommonSizeCode(disk.tracks[t], kept);
      block[0x15] = static_cast<std::uint8_t>(kept.size());
      block[0x16] = kGap3;
      block[0x17] = kFiller;
      // The same formula as the reader's place order: with two sides, cylinder 3 side 1 has entry
      // 7.
      bytes[kTableAt + c * sides + h] = static_cast<std::uint8_t>(units);
      // What is left of the last unit. For 700 bytes of data, units is 4 and the padding 768 - 700
      // = 68. A track left out as too large has units 1 and a stale data_size, which would make
      // the subtraction wrap.
      const std::size_t padding = (units - 1) * kUnit - (kept.empty() ? 0 : data_size);
      if (t == kNoTrack) {
        bytes.resize(bytes.size() + padding, 0);
        continue;
      }
      const TrackInfo& track = disk.tracks[t];
      // Entries and data go out in the same order. The list holds lengths but no offsets, so a
      // reader finds a sector's data by adding up the lengths before it.
      for (std::size_t k = 0; k < kept.size(); ++k) {
        const SectorInfo& s = track.sectors[kept[k]];
        std::uint8_t st1 = 0, st2 = 0;
        std::size_t length = 0;
        if (s.has_data) {
          const auto data = disk.Data(s);
          length = data.size();
          out.AppendData(data, refer_to_disk);
          // Damaged data (a failed check, a partial sector) are a CRC error too.
          if ((s.marked_flags() & kFlagCrcError) != 0) {
            st1 |= kSt1DataError;
            st2 |= kSt2DataError;
          }
          if ((s.flags & kFlagDeleted) != 0) st2 |= kSt2ControlMark;
        } else {
          // The length stays 0, and the reader takes either missing-mark bit as a sector without
          // data.
          st1 |= kSt1MissingMark;
          st2 |= kSt2MissingDataMark;
        }
        // Data copied in may have moved the bytes.
        std::uint8_t* entry = bytes.data() + at + kSectorListAt + k * kSectorEntrySize;
        // The ID is copied as the model has it, even where its cylinder or side differs from the
        // place the block stands for.
        entry[0] = s.id_cylinder;
        entry[1] = s.id_side;
        entry[2] = s.id_sector;
        entry[3] = s.size_code;
        entry[4] = st1;
        entry[5] = st2;
        // The cast loses nothing: a track kept whole has at most 65024 bytes of data, so no single
        // sector can pass 16 bits.
        PutLe16(entry + 6, static_cast<std::uint16_t>(length));
      }
      bytes.resize(bytes.size() + padding, 0);
      // Places without a track have already moved on, and a track left out as too large adds
      // nothing here, so the counts are of what was written.
      out.tracks += too_large ? 0 : 1;
      out.sectors += kept.size();
    }
  }
  SortLosses(losses);
  return out;
}

namespace {

constexpr std::string_view kExtendedSignature = kDiskSignature.substr(0, 21);  // "EXTENDED CPC DSK File"
constexpr std::string_view kStandardSignature = "MV - CPC";
// Ten bytes leave out the line end, so a block whose signature ends its line differently is still
// read.
constexpr std::string_view kTrackInfo = kTrackSignature.substr(0, 10);  // "Track-Info"
constexpr std::size_t kStandardTrackSizeAt = 0x32;
constexpr std::size_t kCylinderAt = 0x10, kSideAt = 0x11, kRateAt = 0x12, kRecordingAt = 0x13;
constexpr std::size_t kTrackSizeCodeAt = 0x14, kCountAt = 0x15;
constexpr std::uint8_t kFmRecording = 1;
// A standard block's size codes up to this give each sector's share of it,
// 128 << code; 9 (64 KiB) already passes any block, so past it the block's
// size stands in and the shift stays defined.
constexpr std::uint8_t kLongestStrideCode = 9;

// The length test comes first, as std::equal would otherwise read past the end of a short input.
bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view text) noexcept {
  return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin());
}

// The kbps a track's rate byte names (1 250 or 300 kbps, taken as 250), 0 for unknown.
unsigned RateKbps(std::uint8_t rate) noexcept {
  switch (rate) {
    case 1:
      return 250;
    case 2:
      return 500;
    case 3:
      return 1000;
    default:
      return 0;
  }
}

}  // namespace

// Looks at the leading bytes alone, so a file recognised here can still fail in ReadEdsk, for one
// when it is shorter than the disk block.
Confidence IdentifyEdsk(std::span<const std::uint8_t> bytes) noexcept {
  const bool signed_ = StartsWith(bytes, kExtendedSignature) || StartsWith(bytes, kStandardSignature);
  return signed_ ? Confidence::kSignature : Confidence::kNone;
}

// Checks everything the disk block claims before using it, then reads the places in order. Each
// place adds exactly one model track before the next is looked at, so `t` is also the track's
// index in the model and in track_kbps.
ReadResult ReadEdsk(std::span<const std::uint8_t> bytes, const ReadOptions& options) {
  // Builds a new result, so a failure carries none of the tracks or losses gathered up to then.
  auto fail = [](EdskError error, std::size_t offset, std::size_t track = kNoPlace, std::size_t sector = kNoPlace) {
    ReadResult failed;
    failed.failure = ReadFailure{static_cast<int>(error), offset, track, sector};
    return failed;
  };
  const bool extended = StartsWith(bytes, kExtendedSignature);
  if (!extended && !StartsWith(bytes, kStandardSignature)) return fail(EdskError::kSignature, 0);
  // Once this has passed, every fixed offset into the disk block, and each of the 204 table
  // entries, can be read without another check.
  if (bytes.size() < kUnit) return fail(EdskError::kDiskBlockCutShort, bytes.size());
  const std::size_t cylinders = bytes[kCylindersAt], sides = bytes[kSidesAt];
  // No sides is a disk without tracks (as written of one) only with no cylinders either.
  if (sides > 2 || (sides == 0 && cylinders != 0)) return fail(EdskError::kSides, kSidesAt);
  const std::size_t places = cylinders * sides;
  if (extended && places > kMostPlaces) return fail(EdskError::kTrackTable, kCylindersAt);
  // A standard DSK has one size for all blocks and no table, which is why the limit of 204 places
  // is not applied to it. A size below 256 could not hold a block's head.
  const std::size_t standard_size = GetLe16(bytes.data() + kStandardTrackSizeAt);
  if (!extended && standard_size != 0 && standard_size < kUnit) {
    return fail(EdskError::kTrackSize, kStandardTrackSizeAt);
  }

  ReadResult r;
  Losses& losses = r.losses;
  DiskBuilder builder(bytes, options);
  std::vector<unsigned> track_kbps;  // each track's named rate, 0 for none
  std::size_t named_250 = 0, named_500 = 0;
  bool named_rate = false, all_fm = true, any_block = false;
  unsigned last_cylinder = 0;
  std::vector<std::uint8_t> padded;
  std::size_t at = kUnit;
  // A file cut short is read as far as it goes: the place, and what was read before it.
  std::optional<Salvage> cut;
  for (std::size_t t = 0; t < places && !cut; ++t) {
    const std::size_t size = extended ? std::size_t{bytes[kTableAt + t]} * kUnit : standard_size;
    if (size == 0) {
      // A place exists only when `sides` is not 0, so the division is defined. Place 5 of a
      // two-sided disk is cylinder 2, side 1. `at` stays where it is, since the file has no block
      // for this place.
      const auto cylinder = static_cast<std::uint8_t>(t / sides);
      builder.AddTrack(cylinder, static_cast<std::uint8_t>(t % sides));
      track_kbps.push_back(0);
      last_cylinder = std::max<unsigned>(last_cylinder, cylinder);
      continue;
    }
    // `at` may lie beyond the file when the block before lacked some of its padding. Testing that
    // first keeps the unsigned subtraction from wrapping.
    if (at >= bytes.size() || bytes.size() - at < kUnit) {
      cut = Salvage{Salvage::Cause::kCutShort, Salvage::Record::kTrackHeader, bytes.size(), false,
                    builder.track_count(), Salvage::kNone, 0, 0};
      break;
    }
    const std::uint8_t* block = bytes.data() + at;
    if (!std::equal(kTrackInfo.begin(), kTrackInfo.end(), block)) return fail(EdskError::kTrackSignature, at, t);
    const std::size_t count = block[kCountAt];
    // A higher count would take the entries past the head and into the sector data.
    if (count > kMostSectors) return fail(EdskError::kTooManySectors, at + kCountAt, t);
    const unsigned kbps = RateKbps(block[kRateAt]);
    track_kbps.push_back(kbps);
    // A rate of 1000 kbps counts as named but votes for neither 250 nor 500, so it cannot become
    // the disk's rate.
    named_rate = named_rate || kbps != 0;
    named_250 += kbps == 250;
    named_500 += kbps == 500;
    const bool fm = block[kRecordingAt] == kFmRecording;
    all_fm = all_fm && fm;
    any_block = true;
    // A side byte of 0x80 or more would read as FM: its head bits are kept.
    builder.AddTrack(block[kCylinderAt], static_cast<std::uint8_t>((block[kSideAt] & 0x7F) | (fm ? 0x80 : 0)));
    last_cylinder = std::max<unsigned>(last_cylinder, block[kCylinderAt]);

    // The block's end may lie past the file's: only padding may be missing.
    const std::size_t block_end = at + size;
    // Standard: each sector takes the same share of the block, whatever its N.
    const std::uint8_t stride_code = block[kTrackSizeCodeAt];
    // Code 2 gives 512 bytes a sector. Code 9 gives 65536, more than a 16-bit block size can hold,
    // so from there on one share covers the whole block.
    const std::size_t stride = stride_code <= kLongestStrideCode ? std::size_t{128} << stride_code : size;
    std::size_t data_at = at + kUnit;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = block + kSectorListAt + i * kSectorEntrySize;
      const SectorId id{e[0], e[1], e[2], e[3]};
      const std::uint8_t st1 = e[4], st2 = e[5];
      // A standard share is cut to what the block has left, so the next test can fail for an
      // Extended length only. That test also keeps data_at at or below block_end, so the
      // subtraction does not wrap in the next round.
      const std::size_t stored = extended ? std::size_t{GetLe16(e + 6)} : std::min(stride, block_end - data_at);
      if (stored > block_end - data_at) return fail(EdskError::kDataPastBlock, data_at, t, i);
      // Compares with what the file still holds instead of adding to data_at. A stored length of 0
      // exactly at the file's end is not a cut.
      const bool data_cut = data_at > bytes.size() || stored > bytes.size() - data_at;
      const std::span<const std::uint8_t> data =
          data_cut ? bytes.subspan(std::min(data_at, bytes.size())) : bytes.subspan(data_at, stored);
      // Moves on before the sector is judged, so that one left out or without data still passes
      // over its stored bytes. Later uses that need the sector's own start subtract `stored`
      // again.
      data_at += stored;
      auto lose = [&](Loss what, std::size_t value) {
        losses.push_back({what, t, i, static_cast<std::uint32_t>(value)});
      };
      const bool no_mark = (st1 & kSt1MissingMark) != 0 || (st2 & kSt2MissingDataMark) != 0;
      const bool id_crc_error = (st1 & kSt1DataError) != 0 && (st2 & kSt2DataError) == 0;
      if (data_cut) {
        // The sector being read when the file ends: kept as far as it goes.
        const bool keep = !no_mark && id.size_code < kFirstNoDataSizeCode;
        // A sector without a data mark, or with a size code that the model holds no data for, is
        // not kept in part. The salvage then names no sector.
        if (keep) {
          const auto flags = static_cast<std::uint8_t>(((st2 & kSt2DataError) != 0 ? kFlagCrcError : 0) |
                                                       ((st2 & kSt2ControlMark) != 0 ? kFlagDeleted : 0));
          builder.AddPartialSector(id, flags, data.first(std::min(data.size(), SectorSize(id.size_code))));
        }
        const std::size_t model_track = builder.track_count() - 1;
        // The track was added before its sectors, so it is the last one in the builder. The count
        // at the end is of the list entries after this one: a cut in the fourth of nine leaves
        // five.
        cut = Salvage{Salvage::Cause::kCutShort, keep ? Salvage::Record::kSectorData : Salvage::Record::kOther,
                      bytes.size(), false, model_track,
                      keep ? builder.sectors_in_last_track() - 1 : Salvage::kNone,
                      count - i - 1, 0};
        break;
      }
      if (no_mark || (extended && stored == 0)) {
        if (id_crc_error) lose(Loss::kIdCrcError, id.sector);
        if (extended && stored != 0) lose(Loss::kDataWithoutMark, stored);
        // The flags are not taken from ST2, so a CRC or deleted mark beside a missing data mark is
        // dropped.
        builder.AddSectorWithoutData(id, kFlagIdWithoutData);
        continue;
      }
      // A standard block that is used up leaves a share of 0. The status bytes say this sector has
      // data, so the sector count and the block's size contradict each other.
      if (!extended && stored == 0) return fail(EdskError::kDataPastBlock, data_at, t, i);
      if (id.size_code >= kFirstNoDataSizeCode) {
        lose(Loss::kSectorSize, id.sector);
        continue;
      }
      const std::size_t sector_size = SectorSize(id.size_code);
      // Counts the full sector size, not the stored length, because short data is padded to it: a
      // single stored byte with N of 7 still takes 16384 bytes in the model.
      if (builder.data_size() + sector_size > kMaxDiskBlobSize) {
        return fail(EdskError::kTooLarge, data_at - stored, t, i);
      }
      const auto flags = static_cast<std::uint8_t>(((st2 & kSt2DataError) != 0 ? kFlagCrcError : 0) |
                                                   ((st2 & kSt2ControlMark) != 0 ? kFlagDeleted : 0));
      if (id_crc_error) lose(Loss::kIdCrcError, id.sector);
      if (stored < sector_size) {
        lose(Loss::kStoredShort, stored);
        // Refills the whole buffer with zeros, so nothing of an earlier padded sector shows behind
        // the shorter data.
        padded.assign(sector_size, 0);
        std::copy(data.begin(), data.end(), padded.begin());
        builder.AddSector(id, flags, padded);
        continue;
      }
      if (extended && stored > sector_size) {
        // With 512-byte sectors, 1536 stored bytes are reported as 3 copies, while 1000 are
        // reported as a long sector of 1000 bytes.
        const bool copies = stored % sector_size == 0;
        lose(copies ? Loss::kWeakCopies : Loss::kStoredLong, copies ? stored / sector_size : stored);
      }
      builder.AddSector(id, flags, data.first(sector_size));
    }
    // The next block starts where this one's size says, however few of its bytes the sectors used.
    at = block_end;
  }
  // A block after the last listed one: reading on would drop tracks unseen.
  if (!cut && at < bytes.size() && StartsWith(bytes.subspan(at), kTrackInfo)) {
    return fail(EdskError::kUnlistedTrack, at, places);
  }

  // The rate most tracks name, the lower on a tie; 1 Mbps has no rate code.
  const unsigned disk_kbps = named_500 > named_250 ? 500 : 250;
  for (std::size_t t = 0; t < track_kbps.size(); ++t) {
    // Tracks that name no rate are taken to have the disk's and are not reported.
    if (track_kbps[t] != 0 && track_kbps[t] != disk_kbps) {
      losses.push_back({Loss::kDataRate, t, kWholeTrack, track_kbps[t]});
    }
  }
  SortLosses(losses);
  const unsigned rate_code = disk_kbps == 500 ? 2 : 0;
  DiskHeader header;
  // all_fm starts out true, so a disk without a single block would read as FM if any_block were
  // not asked too.
  header.data_rate = static_cast<std::uint8_t>(rate_code | (any_block && all_fm ? 0x80u : 0u));
  header.drive_type = GuessDriveType(rate_code, last_cylinder);
  // A disk with no cylinders may give 0 sides. The model's header gets at least 1.
  header.sides = static_cast<std::uint8_t>(std::max<std::size_t>(sides, 1));
  r.disk = builder.Finish(header, std::nullopt, bytes.size());
  r.disk.salvage = cut;
  r.not_recorded = kFieldDriveType | kFieldStepping | kFieldDosAllocation | (named_rate ? 0 : kFieldDataRate);
  return r;
}

}  // namespace td0::formats
