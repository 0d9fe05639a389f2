/*
 * Turns a disk model into an HFE image, which holds each track's cells rather than its sectors,
 * and decodes such cells back into sectors. Writing has two stages: WriteHfe first measures every
 * track to fix the cylinder lengths, the header and the track list, and EncodeCylinder then makes
 * the cells one cylinder at a time from that plan, at once or when the caller asks for a piece.
 * Reading gathers each side's 256-byte chunks into one run of cells, decodes them in the form the
 * header names or else the one that finds most, and works out the disk's rate and recording from
 * the tracks found.
 */
#include "formats/hfe.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>

#include "formats/disk_builder.h"
#include "formats/imd.h"
#include "formats/system34.h"
#include "formats/track_places.h"
#include "stream/byte_order.h"
#include "teledisk/records.h"

namespace td0::formats {

namespace {

constexpr std::size_t kBlock = 512;
// Each 512-byte block is shared by the two sides, 256 bytes of side 0 and then 256 of side 1, also
// on a one-sided disk.
constexpr std::size_t kHalf = kBlock / 2;
constexpr std::string_view kSignature = "HXCPICFE";
// The track count is a byte.
constexpr std::size_t kMostCylinders = 255;
// A track's length (both sides) is 16-bit.
constexpr std::size_t kMostSideBytes = 0xFFFF / 2;
constexpr std::uint8_t kGenericShugartDd = 7;
constexpr std::uint8_t kMfmEncoding = 0, kFmEncoding = 2;
constexpr std::uint8_t kOwnEncoding = 0x00, kNoOwnEncoding = 0xFF;

// The disk's FM flag overrides the tracks' own: where it is set, every track counts as FM.
bool TrackIsFm(const DiskImage& disk, const TrackInfo& track) noexcept {
  return track.single_density() || disk.header.single_density();
}

std::uint8_t EncodingByte(CellEncoding encoding) noexcept {
  return encoding == CellEncoding::kFm ? kFmEncoding : kMfmEncoding;
}

// For 700 and a unit of 256 the result is 768. A multiple of the unit, 0 included, stays as it is.
std::size_t RoundUp(std::size_t n, std::size_t unit) noexcept { return (n + unit - 1) / unit * unit; }

}  // namespace

// Picks one bit rate and speed for the whole file. At 250 kbps and 300 rpm a side has 250 * 15000
// / 300 = 12500 bytes of cells; at 500 kbps and 360 rpm it is 20833, made even as 20832. A disk
// all in FM runs at half the rate, so 125 kbps gives 6250. Rate codes other than 2 are timed as
// 250 kbps.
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
  // A disk without tracks is not FM, though all_fm is still true after an empty loop.
  t.all_fm = any && all_fm;
  // A mixed disk keeps the MFM bit rate, and its FM tracks are written in doubled cells to fit it.
  t.doubled_fm = any_fm && !t.all_fm;
  t.bit_rate_kbps = static_cast<std::uint16_t>(t.all_fm ? mfm_rate / 2 : mfm_rate);
  // Two cells a data bit: bit rate * 2000 cells a second, a rotation 60 / rpm seconds.
  t.track_bytes = (std::size_t{t.bit_rate_kbps} * 15000 / t.rpm) & ~std::size_t{1};
  return t;
}

namespace {

// The sectors a side's track records, in order; with `losses`, what it
// cannot carry of them is added there.
std::vector<TrackSector> SideLayout(const DiskImage& disk, std::size_t t, Losses* losses) {
  // WriteHfe calls this with a loss list while planning, and EncodeCylinder without one when the
  // cells are made, so each loss is reported once. Both calls must give the same layout, as the
  // lengths measured from the first are used for the second.
  std::vector<TrackSector> layout;
  const TrackInfo& track = disk.tracks[t];
  for (std::size_t i = 0; i < track.sectors.size(); ++i) {
    const SectorInfo& s = track.sectors[i];
    auto lose = [&](Loss what) {
      if (losses != nullptr) losses->push_back({what, t, i, s.id_sector});
    };
    TrackSector ts;
    ts.cylinder = s.id_cylinder;
    ts.head = s.id_side;
    ts.sector = s.id_sector;
    ts.size_code = s.size_code;
    ts.id_field = (s.flags & kFlagDataWithoutId) == 0;
    ts.data_field = s.has_data;
    // With neither an ID nor data there is nothing to record. Losses name the sector's index in
    // the model, which from here on runs ahead of its index in the layout.
    if (!ts.id_field && !ts.data_field) {
      lose(Loss::kSectorWithoutId);
      continue;
    }
    // The disk had no ID there; what the image stores in its place has no cells to go to.
    if (!ts.id_field) lose(Loss::kIdOfDataWithoutId);
    if ((s.flags & kFlagDuplicate) != 0) lose(Loss::kDuplicateMark);
    // A sector without data keeps its ID field in the layout. The marks that describe data have
    // nowhere to go then and are reported instead.
    if (s.has_data) {
      ts.data = disk.Data(s);
      ts.deleted = (s.flags & kFlagDeleted) != 0;
      // Damaged data (a failed check, a partial sector) get a bad CRC too.
      ts.bad_crc = (s.marked_flags() & kFlagCrcError) != 0;
    } else {
      if ((s.flags & kFlagSkipped) != 0) lose(Loss::kSkippedMark);
      if ((s.flags & (kFlagCrcError | kFlagDeleted)) != 0) lose(Loss::kMarkWithoutData);
    }
    layout.push_back(ts);
  }
  return layout;
}

// What each cylinder's cells are made of, known before any is made.
struct HfeCylinder {
  std::array<std::size_t, 2> track = {kNoTrack, kNoTrack};  // the side's track, or none: filler
  std::array<CellEncoding, 2> encoding = {CellEncoding::kMfm, CellEncoding::kMfm};
  std::size_t side_bytes = 0;  // cells a side, both as long as the longer
};

// Holds what EncodeCylinder needs besides the disk, but no cells. It stays small enough to be kept
// until the last cylinder is written.
struct HfePlan {
  HfeTiming timing;
  CellEncoding disk_encoding = CellEncoding::kMfm;
  std::vector<HfeCylinder> cylinders;
};

// The cylinder's blocks: each 512 bytes, 256 of side 0 then 256 of side 1.
void EncodeCylinder(const DiskImage& disk, const HfePlan& plan, std::size_t c, std::vector<std::uint8_t>& out) {
  const HfeCylinder& cylinder = plan.cylinders[c];
  const std::size_t length = cylinder.side_bytes;
  // Whole halves are needed for the interleaving: 12500 bytes a side become 12544, which is 49
  // halves.
  const std::size_t padded = RoundUp(length, kHalf);
  std::array<std::vector<std::uint8_t>, 2> cells;
  for (std::size_t h = 0; h < 2; ++h) {
    const std::size_t t = cylinder.track[h];
    if (t == kNoTrack) {
      // No doubling is needed here: the disk's encoding is FM only when all tracks are, and
      // doubled FM is used only on a mixed disk.
      cells[h] = EncodeBlankTrack(plan.disk_encoding, false, padded);
      continue;
    }
    cells[h] = EncodeTrack(cylinder.encoding[h], plan.timing.doubled_fm, SideLayout(disk, t, nullptr), length);
    // The track itself fills exactly the length the track list gives. This filler only completes
    // the last block, and lies outside that length.
    const std::vector<std::uint8_t> tail =
        EncodeBlankTrack(cylinder.encoding[h], plan.timing.doubled_fm, padded - length);
    cells[h].insert(cells[h].end(), tail.begin(), tail.end());
  }
  // The buffer may still hold the cylinder before. It is not cleared, because the loops below
  // write every byte of it.
  out.resize(2 * padded);
  for (std::size_t k = 0; k < padded / kHalf; ++k) {
    for (std::size_t side = 0; side < 2; ++side) {
      // Chunk 3 of side 1 starts at byte 768 of its cells and lands at 3 * 512 + 256 = 1792 in the
      // output.
      const auto from = cells[side].begin() + static_cast<std::ptrdiff_t>(k * kHalf);
      std::copy(from, from + kHalf, out.begin() + static_cast<std::ptrdiff_t>(k * kBlock + side * kHalf));
    }
  }
}

}  // namespace

// Fixes everything about the file before any cell is made, since the header and the track list
// come first and need every cylinder's length. The cells then follow in the order of the list.
FormatOutput WriteHfe(const DiskImage& disk, bool refer_to_disk) {
  FormatOutput out;
  // Without its data a disk has nothing to write.
  if (!disk.holds_data()) return out;
  Losses& losses = out.losses;
  // ChooseHfeTiming has no case for rate code 3 and writes it at 250 kbps, so the change is
  // reported.
  if ((disk.header.fields.data_rate & 0x03) == 3) losses.push_back({Loss::kDataRate, kWholeDisk, kWholeTrack, 3});
  HfePlan plan;
  plan.timing = ChooseHfeTiming(disk);
  const HfeTiming& timing = plan.timing;
  const TrackPlaces places = PlaceTracks(disk, kMostCylinders, 2 * kMostCylinders, losses);
  plan.disk_encoding = timing.all_fm ? CellEncoding::kFm : CellEncoding::kMfm;
  const CellEncoding disk_encoding = plan.disk_encoding;
  const std::size_t cylinders = places.cylinders;
  // A disk without tracks still gets 1 here, as ReadHfe refuses a side count of 0.
  const std::size_t sides = std::max<std::size_t>(places.sides, 1);

  // Each place's track and length; the cells are made when written.
  plan.cylinders.resize(cylinders);
  std::array<CellEncoding, 2> track0_encoding = {disk_encoding, disk_encoding};
  for (std::size_t c = 0; c < cylinders; ++c) {
    HfeCylinder& cylinder = plan.cylinders[c];
    std::array<std::size_t, 2> need{};
    std::array<std::size_t, 2> layout_sectors{};
    cylinder.encoding = {disk_encoding, disk_encoding};
    std::array<std::size_t, 2> losses_before{};
    for (std::size_t h = 0; h < 2; ++h) {
      const std::size_t t = places.track[c][h];
      if (t == kNoTrack) continue;
      losses_before[h] = losses.size();
      // This layout serves to measure the track, to count its sectors and to collect its losses.
      // It is made again when the cells are encoded.
      const std::vector<TrackSector> layout = SideLayout(disk, t, &losses);
      layout_sectors[h] = layout.size();
      cylinder.encoding[h] = TrackIsFm(disk, disk.tracks[t]) ? CellEncoding::kFm : CellEncoding::kMfm;
      need[h] = TrackBytesNeeded(cylinder.encoding[h], layout) *
                CellBytesPerDataByte(cylinder.encoding[h], timing.doubled_fm);
      cylinder.track[h] = t;
    }
    for (std::size_t h = 0; h < 2; ++h) {
      // The track list gives the length of both sides together in 16 bits, so one side can have at
      // most half of that.
      if (cylinder.track[h] == kNoTrack || need[h] <= kMostSideBytes) continue;
      // Left out whole: what was said of its sectors is moot.
      const std::size_t t = cylinder.track[h];
      losses.erase(std::remove_if(losses.begin() + static_cast<std::ptrdiff_t>(losses_before[h]), losses.end(),
                                  [t](const LossEntry& e) { return e.track == t; }),
                   losses.end());
      losses.push_back({Loss::kTrackTooLarge, t});
      // The place becomes filler, and a need of 0 leaves the cylinder's length to the other side
      // and the rotation.
      cylinder.track[h] = kNoTrack;
      need[h] = 0;
    }
    // Both sides get the same length, at least one rotation and more where a track needs it,
    // because the list has a single length for the pair.
    cylinder.side_bytes = RoundUp(std::max({timing.track_bytes, need[0], need[1]}), 2);
    for (std::size_t h = 0; h < 2; ++h) {
      const std::size_t t = cylinder.track[h];
      if (t == kNoTrack) continue;
      // A track longer than a rotation is still written in full. The loss gives its length in data
      // bytes, not in bytes of cells.
      if (need[h] > timing.track_bytes) {
        const std::size_t per_byte = CellBytesPerDataByte(cylinder.encoding[h], timing.doubled_fm);
        losses.push_back({Loss::kTrackTooLong, t, kWholeTrack, static_cast<std::uint32_t>(need[h] / per_byte)});
      }
      // Only cylinder 0 can state an encoding of its own in the header.
      if (c == 0) track0_encoding[h] = cylinder.encoding[h];
      ++out.tracks;
      out.sectors += layout_sectors[h];
    }
  }

  std::vector<std::uint8_t>& bytes = out.bytes;
  // Four bytes a cylinder: 80 cylinders take 320 bytes and fit one block, while 129 take 516 and
  // need two. One block is kept even with no cylinders.
  const std::size_t list_blocks = std::max<std::size_t>(1, RoundUp(cylinders * 4, kBlock) / kBlock);
  // Header bytes and list entries that are not set below stay 0xFF.
  bytes.assign((1 + list_blocks) * kBlock, 0xFF);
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
  // The track list's position in blocks: 1 puts it at byte 512, right behind the header.
  PutLe16(h + 0x12, 1);
  h[0x14] = 0xFF;
  h[0x15] = 0xFF;
  for (std::size_t side = 0; side < 2; ++side) {
    // The own encoding is announced only where it differs from the disk's. The encoding byte
    // beside it is filled in either way.
    h[0x16 + 2 * side] = track0_encoding[side] == disk_encoding ? kNoOwnEncoding : kOwnEncoding;
    h[0x17 + 2 * side] = EncodingByte(track0_encoding[side]);
  }
  std::size_t block = 1 + list_blocks;
  for (std::size_t c = 0; c < cylinders; ++c) {
    const std::size_t side_bytes = plan.cylinders[c].side_bytes;
    std::uint8_t* entry = bytes.data() + kBlock + 4 * c;
    PutLe16(entry, static_cast<std::uint16_t>(block));
    PutLe16(entry + 2, static_cast<std::uint16_t>(2 * side_bytes));
    // Both sides share a block, so one side's halves count the cylinder's blocks: 12500 bytes a
    // side take 49 blocks, with 25000 as the listed length. Even 255 cylinders of the greatest
    // length stay far below the 16-bit limit of a block number.
    block += RoundUp(side_bytes, kHalf) / kHalf;
  }
  SortLosses(losses);
  if (refer_to_disk) {
    // A cylinder's cells at a time: the whole file is about 2.6 times the disk's data.
    out.piece_count = cylinders;
    // The size of all the pieces together, without the header and the list, which are already in
    // `bytes`.
    out.piece_bytes = (block - 1 - list_blocks) * kBlock;
    // The plan is moved away here, so neither `plan` nor the `timing` reference into it may be
    // used after this.
    auto shared = std::make_shared<const HfePlan>(std::move(plan));
    // The function shares ownership of the plan but refers to the disk, so the disk must outlive
    // every call of it.
    out.piece = [&disk, shared](std::size_t c, std::vector<std::uint8_t>& piece) {
      EncodeCylinder(disk, *shared, c, piece);
    };
    return out;
  }
  // The whole file's size is known from the list, so the appends below need not move the bytes
  // again.
  bytes.reserve(block * kBlock);
  std::vector<std::uint8_t> piece;
  for (std::size_t c = 0; c < cylinders; ++c) {
    EncodeCylinder(disk, plan, c, piece);
    bytes.insert(bytes.end(), piece.begin(), piece.end());
  }
  return out;
}

namespace {

// Recognised so that such a file is named as HFE, but ReadHfe turns it down with an error of its
// own.
constexpr std::string_view kVersion3Signature = "HXCHFEV3";
// Reaches to 0x19, the last of track 0's encoding bytes, so every header field read below lies
// inside it.
constexpr std::size_t kHeaderBytes = 0x1A;
constexpr std::size_t kListEntryBytes = 4;
constexpr std::uint8_t kEmuFmEncoding = 3;
// The Teledisk writer stops at 255 sectors, which would read as its end marker.
constexpr std::size_t kMostModelSectors = kEndMarker - 1;
// Indexed by rate code, to report a track's rate in kbps.
constexpr std::array<unsigned, 3> kRateKbps = {250, 300, 500};

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view text) noexcept {
  return bytes.size() >= text.size() && std::equal(text.begin(), text.end(), bytes.begin());
}

bool IsFmEncoding(std::uint8_t encoding) noexcept { return encoding == kFmEncoding || encoding == kEmuFmEncoding; }

// One way to read a run of cells: the encoding, and whether its cells are written doubled. The
// default is plain MFM.
struct CellForm {
  CellEncoding encoding = CellEncoding::kMfm;
  bool doubled = false;
  bool operator==(const CellForm&) const = default;
};

constexpr CellForm kForms[] = {{CellEncoding::kMfm, false}, {CellEncoding::kFm, false}, {CellEncoding::kFm, true}};

// The rate code of a controller clocked at `kbps`.
unsigned RateCode(unsigned kbps) noexcept { return kbps < 275 ? 0 : kbps < 400 ? 1 : 2; }

// What decoding found, kept with the form that found it, since the data bytes must later be read
// from the cells in that same form.
struct Place {
  FoundTrack found;
  CellForm form;
};

// The side's sectors in the form the header names, or in whichever other
// finds the most where that finds no mark.
Place ReadPlace(std::span<const std::uint8_t> cells, CellForm named) {
  // The named form wins as soon as it finds a sector or an index mark, even if another form would
  // find more.
  Place best{DecodeTrack(cells, named.encoding, named.doubled), named};
  if (!best.found.sectors.empty() || best.found.index_mark) return best;
  for (const CellForm& form : kForms) {
    if (form == named) continue;
    FoundTrack found = DecodeTrack(cells, form.encoding, form.doubled);
    // More sectors win, and on a tie the form tried earlier stays. An index mark counts only while
    // nothing at all has been found.
    const bool more = found.sectors.size() > best.found.sectors.size();
    const bool first_index = best.found.sectors.empty() && !best.found.index_mark && found.index_mark;
    if (more || first_index) best = {std::move(found), form};
  }
  return best;
}

// What the header and the rate losses need to know of a track. The list of these grows together
// with the builder's tracks, so an index means the same track in both.
struct ModelTrack {
  std::uint8_t cylinder = 0, side = 0;  // the side byte
  unsigned rate_code = 0;
  bool fm = false;
  bool has_sectors = false;
};

}  // namespace

Confidence IdentifyHfe(std::span<const std::uint8_t> bytes) noexcept {
  return StartsWith(bytes, kSignature) || StartsWith(bytes, kVersion3Signature) ? Confidence::kSignature
                                                                                 : Confidence::kNone;
}

// Checks the header and the track list first, then decodes cylinder by cylinder. The disk's rate
// and FM flag are settled last, since they depend on every track found.
ReadResult ReadHfe(std::span<const std::uint8_t> bytes, const ReadOptions&) {
  auto fail = [](HfeError error, std::size_t offset, std::size_t track = kNoPlace) {
    ReadResult failed;
    failed.failure = ReadFailure{static_cast<int>(error), offset, track};
    return failed;
  };
  if (IdentifyHfe(bytes) == Confidence::kNone) return fail(HfeError::kSignature, 0);
  if (StartsWith(bytes, kVersion3Signature)) return fail(HfeError::kVersion3, 0);
  if (bytes.size() < kHeaderBytes) return fail(HfeError::kHeaderCutShort, 0);
  const std::uint8_t* h = bytes.data();
  const std::size_t cylinders = h[0x09];
  const std::size_t sides = h[0x0A];
  const bool fm_disk = IsFmEncoding(h[0x0B]);
  const unsigned bit_rate = GetLe16(h + 0x0C);
  const unsigned rpm = GetLe16(h + 0x0E);
  const std::size_t list = std::size_t{GetLe16(h + 0x12)} * kBlock;
  if (sides != 1 && sides != 2) return fail(HfeError::kBadSides, 0x0A);
  // No cylinders is an empty disk (the writer's for a disk without tracks): its list is not read.
  if (cylinders != 0 && list >= bytes.size()) return fail(HfeError::kTrackListPastEnd, 0x12);
  // With no cylinders the right side is 0, so this cannot fail even if the list's position lies
  // past the end and the subtraction wraps.
  if (bytes.size() - list < cylinders * kListEntryBytes) {
    // Counts the entries that are complete: with 10 bytes left there are 2, and the failure names
    // offset 8 of the list and place 2.
    const std::size_t whole = (bytes.size() - list) / kListEntryBytes;
    return fail(HfeError::kTrackListCutShort, list + whole * kListEntryBytes, whole);
  }
  // Track 0's encoding where it has its own; FM among MFM is doubled.
  std::array<CellForm, 2> track0;
  for (std::size_t side = 0; side < 2; ++side) {
    const bool own = h[0x16 + 2 * side] == kOwnEncoding;
    const bool fm = own ? IsFmEncoding(h[0x17 + 2 * side]) : fm_disk;
    // FM on a disk whose own encoding is MFM runs at the MFM cell rate, hence doubled, as the
    // writer makes it.
    track0[side] = fm ? CellForm{CellEncoding::kFm, !fm_disk} : CellForm{};
  }
  const CellForm disk_form = fm_disk ? CellForm{CellEncoding::kFm, false} : CellForm{};

  ReadResult r;
  DiskBuilder builder;
  std::vector<ModelTrack> tracks;
  // Places without a mark, added only when a place with one comes after them.
  std::vector<ModelTrack> pending;
  std::vector<std::uint8_t> cells, data;
  // A file that ends inside a cylinder's cells is read as far as they go.
  std::optional<Salvage> cut;
  for (std::size_t c = 0; c < cylinders && !cut; ++c) {
    const std::uint8_t* entry = h + list + c * kListEntryBytes;
    const std::size_t start = std::size_t{GetLe16(entry)} * kBlock;
    std::size_t side_bytes = GetLe16(entry + 2) / 2;
    // An entry without cells gives no track, not even a pending one.
    if (side_bytes == 0) continue;
    const std::size_t last = side_bytes - 1;
    // The end of the last byte in use, without the block's padding. With start 1024, two sides and
    // 12500 bytes a side, that is 1024 + 48 * 512 + 256 + 211 + 1 = 26068. A file that lacks only
    // the padding after it is whole.
    const std::size_t end = start + last / kHalf * kBlock + (sides - 1) * kHalf + last % kHalf + 1;
    if (end > bytes.size()) {
      // An entry that points past the end before any track is read is where the file is wrong.
      if (start >= bytes.size() && builder.track_count() == 0) {
        return fail(HfeError::kTrackPastEnd, list + c * kListEntryBytes, c);
      }
      // Both sides' cells as far as the file holds them, 256 bytes a side in each 512-byte block.
      const std::size_t held = start < bytes.size() ? bytes.size() - start : 0;
      const std::size_t rest = held % kBlock;
      // Both sides are cut to the same length, so with two sides a broken block counts only by
      // what it holds of side 1. With 1324 bytes held, two blocks give 512 and the remaining 300
      // give 44, so 556 a side.
      const std::size_t tail = sides == 1 ? std::min(rest, kHalf) : (rest > kHalf ? rest - kHalf : 0);
      side_bytes = std::min(side_bytes, held / kBlock * kHalf + tail);
      // Names the next track to be added. If this cylinder still yields tracks, the place is
      // corrected after the loop.
      cut = Salvage{Salvage::Cause::kCutShort, Salvage::Record::kOther, bytes.size(), false,
                    builder.track_count(), Salvage::kNone, 0, 0};
      if (side_bytes == 0) break;
    }
    for (std::size_t side = 0; side < sides; ++side) {
      cells.clear();
      // Joins the side's halves, one from each block, into an unbroken run, as a sector may cross
      // from one to the next. The last piece may be shorter than 256 bytes.
      for (std::size_t i = 0; i < side_bytes; i += kHalf) {
        const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(start + i / kHalf * kBlock + side * kHalf);
        cells.insert(cells.end(), from, from + static_cast<std::ptrdiff_t>(std::min(kHalf, side_bytes - i)));
      }
      const Place place = ReadPlace(cells, c == 0 ? track0[side] : disk_form);
      const FoundTrack& found = place.found;
      const CellEncoding encoding = place.form.encoding;
      const bool fm = encoding == CellEncoding::kFm;
      // FM cells as they are run at twice the cell rate the bit rate counts.
      const auto cylinder = static_cast<std::uint8_t>(c);
      // Plain FM at a bit rate of 125 counts as 250 kbps, code 0. Doubled FM already runs at the
      // MFM rate and is taken as it is.
      const ModelTrack info{cylinder, static_cast<std::uint8_t>(side | (fm ? 0x80u : 0u)),
                            RateCode(bit_rate * (fm && !place.form.doubled ? 2u : 1u)), fm, !found.sectors.empty()};
      if (found.sectors.empty() && !found.index_mark) {
        pending.push_back(info);
        continue;
      }
      // The place goes behind the blank ones waiting before it, so all are added in disk order.
      // Blank places after the last one with a mark stay pending and never become tracks.
      pending.push_back(info);
      for (const ModelTrack& p : pending) {
        builder.AddTrack(p.cylinder, p.side);
        tracks.push_back(p);
      }
      pending.clear();
      const std::size_t t = builder.track_count() - 1;
      for (std::size_t i = 0; i < found.sectors.size(); ++i) {
        const FoundSector& f = found.sectors[i];
        if (i == kMostModelSectors) {
          r.losses.push_back({Loss::kTooManySectors, t, kWholeTrack, static_cast<std::uint32_t>(kMostModelSectors)});
          break;
        }
        auto lose = [&](Loss what, std::uint32_t value) { r.losses.push_back({what, t, i, value}); };
        // Data without an ID is given the place it was found at.
        SectorId id{cylinder, static_cast<std::uint8_t>(side), 0, f.data_size_code};
        // Where there is data, the size code is the one it was found to have, so that the ID
        // agrees with the bytes stored. The ID's own code is reported below when the size did not
        // come from it.
        if (f.id_field) id = {f.cylinder, f.head, f.sector, f.data_field ? f.data_size_code : f.size_code};
        // A bad check in the ID and one in the data set the same flag.
        const bool crc_error = (f.id_field && !f.id_crc_ok) || (f.data_field && !f.data_crc_ok);
        const auto flags = static_cast<std::uint8_t>((crc_error ? kFlagCrcError : 0) | (f.deleted ? kFlagDeleted : 0) |
                                                     (f.data_field ? 0 : kFlagIdWithoutData) |
                                                     (f.id_field ? 0 : kFlagDataWithoutId));
        if (!f.data_field) {
          builder.AddSectorWithoutData(id, flags);
          continue;
        }
        const std::size_t size = std::size_t{128} << f.data_size_code;
        if (f.id_field && f.data_size != DataSize::kFromId) lose(Loss::kIdSizeCode, f.size_code);
        if (f.data_size == DataSize::kGuessed) lose(Loss::kDataSizeGuessed, f.data_size_code);
        if (f.data_read < size) lose(Loss::kDataCutShort, static_cast<std::uint32_t>(f.data_read));
        // Tested before the sector is added, and with its full size, since data cut short is
        // filled up to it.
        if (builder.data_size() + size > kMaxDiskBlobSize) return fail(HfeError::kTooLarge, start, c);
        data.clear();
        ReadTrackBytes(cells, encoding, place.form.doubled, f.data_cell, f.data_read, data);
        // In a file that was cut, a short data field is kept as partial. In a whole file it is
        // padded with zeros instead, and in both cases the loss has been noted above.
        if (cut && f.data_read < size) {
          // The file's end cut the cells of this data field.
          builder.AddPartialSector(id, flags, std::span<const std::uint8_t>(data).first(std::min(data.size(), f.data_read)));
          continue;
        }
        data.resize(size, 0x00);
        builder.AddSector(id, flags, data);
      }
    }
  }

  // The rate most tracks with sectors have (any track's when none has), the lowest on a tie.
  std::array<std::size_t, 3> rate_count{};
  bool any_sectors = false;
  for (const ModelTrack& t : tracks) any_sectors = any_sectors || t.has_sectors;
  for (const ModelTrack& t : tracks) {
    // Tracks with an index mark but no sectors vote only when no track has sectors.
    if (t.has_sectors || !any_sectors) ++rate_count[t.rate_code];
  }
  unsigned disk_rate = 0;
  for (unsigned code = 1; code < rate_count.size(); ++code) {
    // A strict comparison from the lowest code up leaves the lower rate in place on a tie.
    if (rate_count[code] > rate_count[disk_rate]) disk_rate = code;
  }
  // Without any track there was no vote, so the header's bit rate and encoding decide.
  if (tracks.empty()) disk_rate = RateCode(bit_rate * (fm_disk ? 2u : 1u));
  bool all_fm = !tracks.empty();
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    all_fm = all_fm && tracks[t].fm;
    if (tracks[t].has_sectors && tracks[t].rate_code != disk_rate) {
      r.losses.push_back({Loss::kDataRate, t, kWholeTrack, kRateKbps[tracks[t].rate_code]});
    }
  }
  SortLosses(r.losses);
  DiskHeader header;
  header.data_rate = static_cast<std::uint8_t>(disk_rate | (all_fm ? 0x80u : 0u));
  // Tracks were added in cylinder order, so the last one has the highest cylinder, and blank
  // cylinders at the end do not count.
  const unsigned last_cylinder = tracks.empty() ? 0u : tracks.back().cylinder;
  // The reverse of ChooseHfeTiming, which writes 360 rpm for drive type 2 at rate code 2. Other
  // disks get a guess.
  header.drive_type = rpm == 360 && disk_rate == 2 ? std::uint8_t{2} : GuessDriveType(disk_rate, last_cylinder);
  header.sides = static_cast<std::uint8_t>(sides);
  // Tracks were added from the cut cylinder, so the salvage points to the last of them instead of
  // the first.
  if (cut && cut->track < builder.track_count()) cut->track = builder.track_count() - 1;
  r.disk = builder.Finish(header, std::nullopt, bytes.size());
  r.disk.salvage = cut;
  r.not_recorded = kFieldDriveType | kFieldStepping | kFieldDosAllocation;
  return r;
}

}  // namespace td0::formats
