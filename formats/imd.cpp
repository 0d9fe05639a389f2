/*
 * Turns the disk model into an ImageDisk file and back. Writing puts out a text head, then for
 * tracks on heads 0 and 1 a five-byte track head, sector numbers, optional maps and sizes, and a
 * record per kept sector; what cannot be carried is listed as losses. Reading walks the same
 * layout with one advancing offset, hands tracks and sectors to a DiskBuilder, and works out the
 * disk's header after the last track. Bad values fail the whole read, while a file ending early
 * after its text head keeps what was read, with a salvage place.
 */
#include "formats/imd.h"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

#include "formats/disk_builder.h"
#include "formats/track_places.h"
#include "stream/byte_order.h"
#include "teledisk/records.h"

namespace td0::formats {

namespace {

constexpr std::uint8_t kHeadEnd = 0x1A;
constexpr std::uint8_t kCylinderMapBit = 0x80;
constexpr std::uint8_t kHeadMapBit = 0x40;
constexpr std::uint8_t kSizeTable = 0xFF;
// The largest size the track head's own size byte may name, 128 << 6 = 8192 bytes; larger sectors
// need the size table.
constexpr std::uint8_t kLargestTrackSizeCode = 6;
constexpr std::uint8_t kMaxMode = 5;
// Type 0 has no data, odd types are followed by the whole sector, and even types from 2 by one
// fill byte.
constexpr std::uint8_t kMaxSectorType = 8;
constexpr std::size_t kTrackHeadSize = 5;
// A size table holds 16-bit sizes: 128 << 8 is the largest of the form.
constexpr std::uint8_t kLargestTableSizeCode = 8;
constexpr std::uint8_t kLargestDataSizeCode = kFirstNoDataSizeCode - 1;
// The Teledisk writer stops at 255 sectors, which would read as its end marker.
constexpr std::size_t kMostModelSectors = kEndMarker - 1;

constexpr std::array<int, 3> kRateKbps = {250, 300, 500};

// A rate code (0 250, 1 300, 2 500 kbps) and FM as the mode byte, and back.
constexpr std::uint8_t Mode(unsigned rate_code, bool fm) noexcept {
  // FM takes modes 0 to 2 and MFM 3 to 5, falling as the rate code rises: MFM at 250 kbps is 5 - 0
  // = 5, FM at 500 kbps is 2 - 2 = 0. A rate code above 2 would land outside its group, so
  // WriteImd replaces it first.
  return static_cast<std::uint8_t>((fm ? 2u : 5u) - rate_code);
}
// Mode 4 gives 4 % 3 = 1 and so rate code 1, 300 kbps. The remainder is at most 2, so the
// subtraction cannot wrap.
constexpr unsigned ModeRateCode(std::uint8_t mode) noexcept { return 2u - mode % 3u; }
constexpr bool ModeIsFm(std::uint8_t mode) noexcept { return mode < 3; }

// Checks ranges field by field, the day against 31 whatever the month. The upper bounds also make
// the fields fit the two and four digits AppendDate writes.
bool IsCalendarTime(const CommentTime& t) noexcept {
  return t.year >= 0 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 &&
         t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

void AppendText(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Fills from the last digit back, padding with zeros: 7 in two digits is "07". The value must not
// be negative, and `digits` must be at most 4, the size of the buffer.
void AppendDigits(std::vector<std::uint8_t>& out, int value, int digits) {
  std::array<std::uint8_t, 4> d{};
  for (int i = digits - 1; i >= 0; --i) {
    d[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>('0' + value % 10);
    value /= 10;
  }
  out.insert(out.end(), d.begin(), d.begin() + digits);
}

// "DD/MM/YYYY HH:MM:SS".
void AppendDate(std::vector<std::uint8_t>& out, const CommentTime& t) {
  AppendDigits(out, t.day, 2);
  out.push_back('/');
  AppendDigits(out, t.month, 2);
  out.push_back('/');
  AppendDigits(out, t.year, 4);
  out.push_back(' ');
  AppendDigits(out, t.hour, 2);
  out.push_back(':');
  AppendDigits(out, t.minute, 2);
  out.push_back(':');
  AppendDigits(out, t.second, 2);
}

// True when no two neighbours differ, which includes an empty span; a caller that wants the
// repeated byte has to test for emptiness first.
bool AllEqual(std::span<const std::uint8_t> data) noexcept {
  return std::adjacent_find(data.begin(), data.end(), std::not_equal_to<>()) == data.end();
}

// The type byte for a sector with data: 1 normal, 3 deleted, 5 data error,
// 7 both; one more for a sector of one repeated byte.
std::uint8_t SectorType(std::uint8_t flags, bool repeated) noexcept {
  const bool crc = (flags & kFlagCrcError) != 0;
  const bool deleted = (flags & kFlagDeleted) != 0;
  // A deleted sector with a data error and one repeated byte comes to 1 + 2 + 4 + 1 = 8, the
  // highest type.
  const unsigned base = 1u + (deleted ? 2u : 0u) + (crc ? 4u : 0u);
  return static_cast<std::uint8_t>(base + (repeated ? 1u : 0u));
}

}  // namespace

FormatOutput WriteImd(const DiskImage& disk, const ImdWriteOptions& options, bool refer_to_disk) {
  FormatOutput out;
  // Without its data a disk has nothing to write.
  if (!disk.holds_data()) return out;
  std::vector<std::uint8_t>& bytes = out.bytes;
  // An estimate to save reallocations, not a limit. Sector data left in the disk takes no room in
  // `bytes`, so it is not counted then.
  bytes.reserve((refer_to_disk ? 0 : disk.data_size()) + 16 * disk.tracks.size() + 4 * disk.sector_count() + 128);

  CommentTime date = IsCalendarTime(options.date) ? options.date : kImdFallbackDate;
  // The text in Teledisk's form: zero bytes break lines.
  std::span<const std::uint8_t> text;
  // A replacement text goes with the date from the options; the disk's own comment and its date
  // are then both ignored.
  if (options.replace_comment) {
    text = options.comment_text;
  } else if (disk.comment) {
    text = disk.comment->text;
    if (IsCalendarTime(disk.comment->time)) {
      date = disk.comment->time;
    } else {
      out.losses.push_back({Loss::kCommentDate});
    }
  }
  AppendText(bytes, "IMD 1.18: ");
  AppendDate(bytes, date);
  AppendText(bytes, "\r\n");
  for (const std::uint8_t c : text) {
    // 0x1A ends the head: the text cannot go on past it.
    if (c == kHeadEnd) {
      out.losses.push_back({Loss::kCommentText});
      break;
    }
    if (c == 0) {
      AppendText(bytes, "\r\n");
    } else {
      bytes.push_back(c);
    }
  }
  bytes.push_back(kHeadEnd);

  // The low two bits hold the rate code. They can also give 3, which has no mode byte, so that is
  // reported and written as 250 kbps.
  unsigned rate_code = disk.header.fields.data_rate & 0x03u;
  if (rate_code >= kRateKbps.size()) {
    out.losses.push_back({Loss::kDataRate, kWholeDisk, kWholeTrack, rate_code});
    rate_code = 0;
  }

  std::vector<std::size_t> kept;
  for (std::size_t t = 0; t < disk.tracks.size(); ++t) {
    const TrackInfo& track = disk.tracks[t];
    const auto head = static_cast<std::uint8_t>(track.head());
    if (head > 1) {
      out.losses.push_back({Loss::kTrackPlace, t, kWholeTrack, head});
      continue;
    }
    // Holds indices into track.sectors, not copies. The sectors are sorted out before anything is
    // written, since the track head needs their count, map bits and size ahead of the sector
    // records.
    kept.clear();
    bool cylinder_map = false, head_map = false, one_size = true;
    for (std::size_t i = 0; i < track.sectors.size(); ++i) {
      const SectorInfo& s = track.sectors[i];
      auto lose = [&](Loss what) { out.losses.push_back({what, t, i, s.id_sector}); };
      if ((s.flags & kFlagDataWithoutId) != 0) {
        lose(Loss::kSectorWithoutId);
        continue;
      }
      if (s.size_code > kLargestTableSizeCode) {
        lose(Loss::kSizeCode);
        continue;
      }
      // The track head counts sectors in one byte. Sectors already left out do not use up the
      // limit, and reaching it is reported once for the track.
      if (kept.size() == 0xFF) {
        out.losses.push_back({Loss::kTooManySectors, t, kWholeTrack, 0xFF});
        break;
      }
      // These three losses concern marks alone; the sector itself is still kept and written.
      if ((s.flags & kFlagDuplicate) != 0) lose(Loss::kDuplicateMark);
      if (!s.has_data && (s.flags & kFlagSkipped) != 0) lose(Loss::kSkippedMark);
      if (!s.has_data && (s.flags & (kFlagCrcError | kFlagDeleted)) != 0) lose(Loss::kMarkWithoutData);
      // One kept sector whose ID differs from the track's place is enough to need a map, which
      // then lists all the kept sectors.
      cylinder_map = cylinder_map || s.id_cylinder != track.cylinder;
      head_map = head_map || s.id_side != head;
      if (!kept.empty()) one_size = one_size && s.size_code == track.sectors[kept.front()].size_code;
      kept.push_back(i);
    }
    // A table is needed when the sizes differ, or when the shared size code is 7 or 8 and the size
    // byte cannot name it. A track with no kept sectors gets no table and size code 0.
    const bool table = !kept.empty() && (!one_size || track.sectors[kept.front()].size_code > kLargestTrackSizeCode);
    const bool fm = track.single_density() || disk.header.single_density();
    bytes.push_back(Mode(rate_code, fm));
    bytes.push_back(track.cylinder);
    bytes.push_back(static_cast<std::uint8_t>(head | (cylinder_map ? kCylinderMapBit : 0) | (head_map ? kHeadMapBit : 0)));
    bytes.push_back(static_cast<std::uint8_t>(kept.size()));
    bytes.push_back(table ? kSizeTable : kept.empty() ? std::uint8_t{0} : track.sectors[kept.front()].size_code);
    // The order from here is fixed: numbers, cylinder map, head map, size table. ReadImd works out
    // its offsets from that order and the map bits.
    for (const std::size_t i : kept) bytes.push_back(track.sectors[i].id_sector);
    if (cylinder_map) {
      for (const std::size_t i : kept) bytes.push_back(track.sectors[i].id_cylinder);
    }
    if (head_map) {
      for (const std::size_t i : kept) bytes.push_back(track.sectors[i].id_side);
    }
    if (table) {
      for (const std::size_t i : kept) {
        std::uint8_t size[2];
        // Code 8 gives 32768, which still fits 16 bits; code 9 would give 65536 and be cut to 0,
        // hence the size check above.
        PutLe16(size, static_cast<std::uint16_t>(128u << track.sectors[i].size_code));
        bytes.insert(bytes.end(), size, size + 2);
      }
    }
    for (const std::size_t i : kept) {
      const SectorInfo& s = track.sectors[i];
      if (!s.has_data) {
        bytes.push_back(0);
        continue;
      }
      const std::span<const std::uint8_t> data = disk.Data(s);
      // AllEqual is true for no data, so the emptiness test is what keeps data.front() valid
      // below.
      const bool repeated = !data.empty() && AllEqual(data);
      // Damaged data (a failed check, a partial sector) are a data error too.
      bytes.push_back(SectorType(s.marked_flags(), repeated));
      if (repeated) {
        bytes.push_back(data.front());
      } else {
        out.AppendData(data, refer_to_disk);
      }
    }
    ++out.tracks;
    out.sectors += kept.size();
  }
  return out;
}

namespace {

bool IsDigit(std::uint8_t c) noexcept { return c >= '0' && c <= '9'; }

// The number of `count` digits at text[at], or nothing.
std::optional<int> Digits(std::span<const std::uint8_t> text, std::size_t at, std::size_t count) {
  // Testing `at` first keeps the subtraction from wrapping; HeadDate can pass an offset beyond the
  // end of the text.
  if (at > text.size() || text.size() - at < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!IsDigit(text[at + i])) return std::nullopt;
    value = value * 10 + (text[at + i] - '0');
  }
  return value;
}

// The date of a first line "IMD v: DD/MM/YYYY HH:MM:SS", or none when it has
// none a Teledisk comment can store.
std::optional<CommentTime> HeadDate(std::span<const std::uint8_t> line) {
  const auto colon = std::find(line.begin(), line.end(), ':');
  // Without a colon this is one past the line's end: the loop below does not run, and the first
  // Digits call finds nothing.
  std::size_t at = static_cast<std::size_t>(colon - line.begin()) + 1;
  while (at < line.size() && line[at] == ' ') ++at;
  // Each field: its offset from `at`, its digits, the separator before it.
  struct Field {
    std::size_t offset, digits;
    char before;
  };
  constexpr Field fields[] = {{0, 2, 0}, {3, 2, '/'}, {6, 4, '/'}, {11, 2, ' '}, {14, 2, ':'}, {17, 2, ':'}};
  std::array<int, 6> v{};
  for (std::size_t i = 0; i < 6; ++i) {
    const Field& f = fields[i];
    const auto value = Digits(line, at + f.offset, f.digits);
    // The separator is read after the digits behind it were found, so its index lies within the
    // line. The first field has none, as nothing need stand before it. Text after the seconds is
    // ignored.
    if (!value || (f.before != 0 && line[at + f.offset - 1] != static_cast<std::uint8_t>(f.before))) {
      return std::nullopt;
    }
    v[i] = *value;
  }
  // The line has day, month, year, while CommentTime takes the year first, so the first three
  // values swap places.
  const CommentTime t{v[2], v[1], v[0], v[3], v[4], v[5]};
  // A Teledisk comment stores the year less 1900 in a byte.
  if (!IsCalendarTime(t) || t.year < 1900 || t.year > 1900 + 255) return std::nullopt;
  return t;
}

// The comment's text as a Teledisk comment holds it: each CR LF (the
// ImageDisk line break) a zero byte (the Teledisk one), every other byte as
// it is.
std::vector<std::uint8_t> CommentText(std::span<const std::uint8_t> text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR or LF on its own is kept as it is. "A", CR, LF, "B" becomes "A", 0, "B", the LF being
    // stepped over by the addition below.
    const bool line_break = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    out.push_back(line_break ? 0 : text[i]);
    i += line_break;
  }
  return out;
}

}  // namespace

// Cylinders count from 0: a 250 kbps disk ending at cylinder 39 gives type 1, one ending at 79
// type 3. At 300 kbps the cylinder makes no difference.
std::uint8_t GuessDriveType(unsigned rate_code, unsigned last_cylinder) noexcept {
  const bool forty_tracks = last_cylinder < 45;
  if (rate_code == 1) return 2;
  if (rate_code == 2) return forty_tracks ? 2 : 4;
  return forty_tracks ? 1 : 3;
}

Confidence IdentifyImd(std::span<const std::uint8_t> bytes) noexcept {
  constexpr std::string_view kSignature = "IMD ";
  const bool signed_ = bytes.size() >= kSignature.size() && std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
  return signed_ ? Confidence::kSignature : Confidence::kNone;
}

ReadResult ReadImd(std::span<const std::uint8_t> bytes, const ReadOptions& options) {
  ReadResult r;
  // Builds a fresh result, so that losses and tracks gathered before the failure do not reach the
  // caller.
  auto fail = [&](ImdError error, std::size_t offset, std::size_t track) {
    ReadResult failed;
    failed.failure = ReadFailure{static_cast<int>(error), offset, track};
    return failed;
  };
  if (IdentifyImd(bytes) == Confidence::kNone) return fail(ImdError::kSignature, 0, kNoPlace);
  const auto head_end = std::find(bytes.begin(), bytes.end(), kHeadEnd);
  if (head_end == bytes.end()) return fail(ImdError::kNoHeadEnd, bytes.size(), kNoPlace);
  const std::span<const std::uint8_t> head = bytes.first(static_cast<std::size_t>(head_end - bytes.begin()));
  const auto line_end = std::find_if(head.begin(), head.end(), [](std::uint8_t c) { return c == '\r' || c == '\n'; });
  const std::size_t first_line = static_cast<std::size_t>(line_end - head.begin());
  std::size_t text_at = first_line;
  // Takes exactly one line break off, be it CR LF, CR or LF; further blank lines belong to the
  // comment.
  if (text_at < head.size() && head[text_at] == '\r') ++text_at;
  if (text_at < head.size() && head[text_at] == '\n') ++text_at;
  std::optional<DiskComment> comment;
  std::vector<std::uint8_t> text = CommentText(head.subspan(text_at));
  // A head with nothing after its first line gives no comment, and its date is dropped with no
  // loss reported.
  if (!text.empty()) {
    if (text.size() > kMostCommentBytes) {
      r.losses.push_back({Loss::kCommentText});
      text.resize(kMostCommentBytes);
    }
    // A date that does not read is said so, not passed off as the disk's.
    const std::optional<CommentTime> date = HeadDate(head.first(first_line));
    if (!date) r.losses.push_back({Loss::kCommentDate});
    comment = DiskComment{date.value_or(kImdFallbackDate), std::move(text)};
  }

  DiskBuilder builder(bytes, options);
  std::vector<std::uint8_t> track_rates;  // each track's rate code
  std::array<std::size_t, 3> rate_count{};
  bool all_fm = true;
  unsigned last_cylinder = 0;
  bool second_head = false;
  std::size_t at = head.size() + 1;
  // A sector count is one byte, so 256 entries suffice for a track. The arrays are reused, and
  // just the first `count` entries belong to the current track.
  std::array<std::uint8_t, 256> cylinders{}, heads{}, numbers{};
  std::array<std::uint16_t, 256> sizes{};
  // A file cut short is read as far as it goes: the place, and what was read before it.
  std::optional<Salvage> cut;
  // Setting `cut` is also what ends the track loop: a break inside the sector loop leaves that
  // loop alone, and the outer condition then stops.
  const auto cut_at = [&](Salvage::Record record, std::size_t track, std::size_t sector, std::size_t lost) {
    Salvage place;
    place.record = record;
    place.offset = bytes.size();
    place.track = track;
    place.sector = sector;
    place.sectors_lost = lost;
    cut = place;
  };
  std::optional<std::size_t> tracks_past_limit;
  while (at < bytes.size() && !cut) {
    const std::size_t t = builder.track_count();
    // Empty tracks are five bytes each: past the cap they are damage, not the disk.
    if (t == kMaxTracks) {
      tracks_past_limit = at;
      break;
    }
    if (bytes.size() - at < kTrackHeadSize) {
      cut_at(Salvage::Record::kTrackHeader, t, Salvage::kNone, 0);
      break;
    }
    const std::uint8_t mode = bytes[at];
    const std::uint8_t cylinder = bytes[at + 1];
    const std::uint8_t head_byte = bytes[at + 2];
    const std::size_t count = bytes[at + 3];
    const std::uint8_t size_code = bytes[at + 4];
    if (mode > kMaxMode) return fail(ImdError::kBadMode, at, t);
    // Only the two map bits are taken off, so a stray bit makes the head invalid: 0x81 is head 1
    // with a cylinder map, while 0x21 stays above 1 and fails.
    const auto track_head = static_cast<std::uint8_t>(head_byte & ~(kCylinderMapBit | kHeadMapBit));
    if (track_head > 1) return fail(ImdError::kBadHead, at + 2, t);
    if (size_code > kLargestTrackSizeCode && size_code != kSizeTable) return fail(ImdError::kBadSizeCode, at + 4, t);
    at += kTrackHeadSize;
    const bool cylinder_map = (head_byte & kCylinderMapBit) != 0;
    const bool head_map = (head_byte & kHeadMapBit) != 0;
    const bool table = size_code == kSizeTable;
    // The flags count as 0 or 1: nine sectors with a cylinder map and a size table take 9 * (1 + 1
    // + 0 + 2) = 36 bytes. The check below must pass before the loop reads any of them.
    const std::size_t maps = count * (1 + cylinder_map + head_map + (table ? 2 : 0));
    if (bytes.size() - at < maps) {
      cut_at(Salvage::Record::kTrackHeader, t, Salvage::kNone, 0);
      break;
    }
    for (std::size_t i = 0; i < count; ++i) {
      numbers[i] = bytes[at + i];
      cylinders[i] = cylinder_map ? bytes[at + count + i] : cylinder;
      heads[i] = head_map ? bytes[at + count * (1 + cylinder_map) + i] : track_head;
      sizes[i] = table ? GetLe16(bytes.data() + at + count * (1 + cylinder_map + head_map) + 2 * i)
                       : static_cast<std::uint16_t>(128u << size_code);
    }
    at += maps;

    const bool fm = ModeIsFm(mode);
    const unsigned rate_code = ModeRateCode(mode);
    builder.AddTrack(cylinder, static_cast<std::uint8_t>(track_head | (fm ? 0x80 : 0)));
    // One entry per AddTrack call, so an index into track_rates is also the track's index in the
    // model when losses are reported.
    track_rates.push_back(static_cast<std::uint8_t>(rate_code));
    ++rate_count[rate_code];
    all_fm = all_fm && fm;
    last_cylinder = std::max<unsigned>(last_cylinder, cylinder);
    second_head = second_head || track_head == 1;
    // Counts the sectors handed to the builder; it falls behind `i` once a sector has been left
    // out.
    std::size_t added = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (at >= bytes.size()) {
        cut_at(Salvage::Record::kOther, t, Salvage::kNone, count - i);
        break;
      }
      const std::uint8_t type = bytes[at];
      if (type > kMaxSectorType) return fail(ImdError::kBadSectorType, at, t);
      ++at;
      const std::size_t size = sizes[i];
      // For a 512-byte sector, type 0 stores nothing, type 1 stores 512 bytes and type 2 stores
      // one.
      const std::size_t stored = type == 0 ? 0 : type % 2 == 1 ? size : 1;
      const bool data_cut = bytes.size() - at < stored;
      const std::optional<std::uint8_t> n = SizeCodeOf(size, kLargestTableSizeCode);
      // Nothing can be kept of a cut sector that the model could not hold anyway, or whose one
      // fill byte is missing, so sector `i` counts among the lost. This comes before the branches
      // below, which step over `stored` bytes as if they were all there.
      if (data_cut && (!n || *n > kLargestDataSizeCode || added == kMostModelSectors || stored == 1)) {
        cut_at(Salvage::Record::kOther, t, Salvage::kNone, count - i);
        break;
      }
      // A large size code is accepted for a sector without data. One left out must still be
      // stepped over, or its data would be read as the next type byte.
      if (!n || (type != 0 && *n > kLargestDataSizeCode)) {
        r.losses.push_back({Loss::kSectorSize, t, i, numbers[i]});
        at += stored;
        continue;
      }
      if (added == kMostModelSectors) {
        r.losses.push_back({Loss::kTooManySectors, t, i, static_cast<std::uint32_t>(kMostModelSectors)});
        at += stored;
        continue;
      }
      const SectorId id{cylinders[i], heads[i], numbers[i], *n};
      if (type == 0) {
        builder.AddSectorWithoutData(id, kFlagIdWithoutData);
      } else {
        // Tests the full size even when the file stores one fill byte, so that a small file cannot
        // grow past the limit in memory.
        if (builder.data_size() + size > kMaxDiskBlobSize) return fail(ImdError::kTooLarge, at, t);
        // Types 7 and 8 both give 3, deleted with a data error; types 1 and 2 give 0.
        const unsigned marks = (type - 1u) / 2u;  // bit 0 deleted, bit 1 data error
        const auto flags = static_cast<std::uint8_t>(((marks & 1u) != 0 ? kFlagDeleted : 0) |
                                                     ((marks & 2u) != 0 ? kFlagCrcError : 0));
        if (data_cut) {
          // Kept as far as the file goes.
          builder.AddPartialSector(id, flags, bytes.subspan(at));
          // The partial sector is in the model, so it is named by its index there, `added`, and
          // just the ones after it count as lost.
          cut_at(Salvage::Record::kSectorData, t, added, count - i - 1);
          break;
        }
        if (type % 2 == 1) {
          builder.AddSector(id, flags, bytes.subspan(at, size));
        } else {
          builder.AddFilledSector(id, flags, bytes[at]);
        }
      }
      ++added;
      at += stored;
    }
  }

  // The rate most tracks have; the lowest code on a tie.
  unsigned disk_rate = 0;
  for (unsigned code = 1; code < rate_count.size(); ++code) {
    if (rate_count[code] > rate_count[disk_rate]) disk_rate = code;
  }
  for (std::size_t t = 0; t < track_rates.size(); ++t) {
    if (track_rates[t] != disk_rate) {
      // The model's header has one rate for the whole disk, so a track at another rate is reported
      // with its own in kbps.
      r.losses.push_back({Loss::kDataRate, t, kWholeTrack, static_cast<std::uint32_t>(kRateKbps[track_rates[t]])});
    }
  }
  // The rate losses were added after the sector losses of all tracks, so the list is out of track
  // order until sorted.
  SortLosses(r.losses);
  DiskHeader header;
  // With no tracks all_fm keeps its starting value of true, so an empty disk needs the second test
  // to avoid being marked FM.
  const bool fm_disk = all_fm && !track_rates.empty();
  header.data_rate = static_cast<std::uint8_t>(disk_rate | (fm_disk ? 0x80u : 0u));
  header.drive_type = GuessDriveType(disk_rate, last_cylinder);
  header.sides = second_head ? 2 : 1;
  // The salvage fields are set after this assignment, which replaces the whole disk and would wipe
  // them.
  r.disk = builder.Finish(header, comment, bytes.size());
  r.disk.salvage = cut;
  r.disk.tracks_past_limit = tracks_past_limit;
  // The drive type in the header is a guess from rate and cylinders, so it is listed as not
  // recorded.
  r.not_recorded = kFieldDriveType | kFieldStepping | kFieldDosAllocation;
  return r;
}

}  // namespace td0::formats
