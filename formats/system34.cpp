#include "formats/system34.h"

#include <algorithm>
#include <array>
#include <optional>

namespace td0::formats {

namespace {

// The fields' lengths in data bytes, MFM then FM. An ID field alone
// followed by a data field alone takes gap 2 of lone_id_gap instead: a
// controller looks for the data mark of an ID up to 43 (MFM) or 30 (FM)
// bytes after it, and would take the next sector's data for this one's.
struct Layout {
  std::size_t gap4a, sync, index_mark, gap1, id_mark, gap2, data_mark, gap3_min, gap3_max, lone_id_gap;
  std::uint8_t gap_byte;
};
constexpr Layout kMfm = {80, 12, 4, 50, 4, 22, 4, 8, 84, 30, 0x4E};
constexpr Layout kFm = {40, 6, 1, 26, 1, 11, 1, 4, 42, 24, 0xFF};

const Layout& LayoutOf(CellEncoding encoding) noexcept { return encoding == CellEncoding::kMfm ? kMfm : kFm; }

constexpr std::uint16_t kMfmA1 = 0x4489;  // A1 with the clock between bits 4 and 5 missing
constexpr std::uint16_t kMfmC2 = 0x5224;  // C2 with the clock between bits 3 and 4 missing
constexpr std::uint8_t kIndexMark = 0xFC, kIdMark = 0xFE, kDataMark = 0xFB, kDeletedMark = 0xF8;
constexpr std::uint8_t kFmIndexClock = 0xD7, kFmMarkClock = 0xC7;

std::size_t IdFieldBytes(const Layout& l) noexcept { return l.sync + l.id_mark + 4 + 2; }
std::size_t DataFieldBytes(const Layout& l, std::size_t data) noexcept { return l.sync + l.data_mark + data + 2; }

// Gap 2 of sector i: the longer one for an ID alone before a data field alone.
std::size_t Gap2(const Layout& l, std::span<const TrackSector> sectors, std::size_t i) noexcept {
  const bool lone_id = !sectors[i].data_field && i + 1 < sectors.size() && !sectors[i + 1].id_field;
  return lone_id ? l.lone_id_gap : l.gap2;
}

// Sector i's bytes without gap 3.
std::size_t SectorBytes(const Layout& l, std::span<const TrackSector> sectors, std::size_t i) noexcept {
  const TrackSector& s = sectors[i];
  std::size_t n = 0;
  if (s.id_field) n += IdFieldBytes(l) + Gap2(l, sectors, i);
  if (s.data_field) n += DataFieldBytes(l, s.data.size());
  return n;
}

std::size_t FixedBytes(const Layout& l, std::span<const TrackSector> sectors) noexcept {
  std::size_t n = l.gap4a + l.sync + l.index_mark + l.gap1;
  for (std::size_t i = 0; i < sectors.size(); ++i) n += SectorBytes(l, sectors, i);
  return n;
}

// An MFM byte's 16 cells, the first lowest, after a data bit of `last`: a
// clock cell only between two zeros.
constexpr std::uint16_t MfmCells(bool last, std::uint8_t b) noexcept {
  std::uint16_t cells = 0;
  for (int i = 7, k = 0; i >= 0; --i, k += 2) {
    const bool bit = ((b >> i) & 1) != 0;
    if (!last && !bit) cells = static_cast<std::uint16_t>(cells | (1u << k));
    if (bit) cells = static_cast<std::uint16_t>(cells | (1u << (k + 1)));
    last = bit;
  }
  return cells;
}

constexpr std::array<std::array<std::uint16_t, 256>, 2> MakeMfmCells() {
  std::array<std::array<std::uint16_t, 256>, 2> t{};
  for (unsigned last = 0; last < 2; ++last) {
    for (unsigned b = 0; b < 256; ++b) t[last][b] = MfmCells(last != 0, static_cast<std::uint8_t>(b));
  }
  return t;
}

// A track is tens of thousands of bytes: cells are put a byte's worth at a
// time rather than one by one.
constexpr auto kMfmCells = MakeMfmCells();

class CellWriter {
 public:
  CellWriter(CellEncoding encoding, bool doubled, std::size_t reserve)
      : fm_(encoding == CellEncoding::kFm), doubled_(fm_ && doubled) {
    out_.reserve(reserve);
  }

  // A data byte with its clocks.
  void Byte(std::uint8_t b) {
    if (fm_) {
      FmByte(b, 0xFF);
      return;
    }
    Cells(kMfmCells[last_bit_ ? 1 : 0][b], 16);
    last_bit_ = (b & 1) != 0;
  }
  void Bytes(std::uint8_t b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) Byte(b);
  }
  void Bytes(std::span<const std::uint8_t> data) {
    for (const std::uint8_t b : data) Byte(b);
  }
  // An MFM mark's cells, and the data bit it ends with.
  void MfmMark(std::uint16_t cells, bool last_bit) {
    for (int i = 15; i >= 0; --i) Cell(((cells >> i) & 1) != 0);
    last_bit_ = last_bit;
  }
  void FmByte(std::uint8_t data, std::uint8_t clock) {
    std::uint32_t cells = 0;
    for (int i = 7, k = 0; i >= 0; --i, k += 2) {
      cells |= ((clock >> i) & 1u) << k;
      cells |= ((data >> i) & 1u) << (k + 1);
    }
    Cells(cells, 16);
  }
  // Filler bytes until the cells take `bytes` bytes; a last byte in part.
  void FillTo(std::uint8_t gap, std::size_t bytes) {
    while (out_.size() < bytes || (out_.size() == bytes && bit_ != 0)) Byte(gap);
    out_.resize(bytes);
    bit_ = 0;
  }
  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  void Bit(bool one) {
    if (bit_ == 0) out_.push_back(0);
    if (one) out_.back() = static_cast<std::uint8_t>(out_.back() | (1u << bit_));
    bit_ = (bit_ + 1) & 7;
  }
  void Cell(bool one) {
    Bit(one);
    if (doubled_) Bit(false);
  }
  // `count` cells (at most 16), the first lowest.
  void Cells(std::uint32_t cells, unsigned count) {
    if (doubled_) {
      // Each cell followed by an empty one.
      std::uint32_t spread = 0;
      for (unsigned k = 0; k < count; ++k) spread |= ((cells >> k) & 1u) << (2 * k);
      cells = spread;
      count *= 2;
    }
    while (count > 0) {
      if (bit_ == 0) out_.push_back(0);
      const unsigned take = std::min(8 - bit_, count);
      out_.back() = static_cast<std::uint8_t>(out_.back() | ((cells & ((1u << take) - 1)) << bit_));
      cells >>= take;
      count -= take;
      bit_ = (bit_ + take) & 7;
    }
  }

  bool fm_;
  bool doubled_;
  bool last_bit_ = false;
  unsigned bit_ = 0;
  std::vector<std::uint8_t> out_;
};

// A field from its marks to its CRC: MFM three A1s and the mark byte, FM the
// mark byte with its clock; then `body` and the CRC over all of it.
void Field(CellWriter& w, CellEncoding encoding, std::uint8_t mark, std::span<const std::uint8_t> body,
           bool bad_crc) {
  std::uint16_t crc = 0xFFFF;
  if (encoding == CellEncoding::kMfm) {
    constexpr std::uint8_t a1[3] = {0xA1, 0xA1, 0xA1};
    crc = Crc16Ccitt(a1, crc);
    for (int i = 0; i < 3; ++i) w.MfmMark(kMfmA1, true);
    w.Byte(mark);
  } else {
    w.FmByte(mark, kFmMarkClock);
  }
  const std::uint8_t mark_byte[1] = {mark};
  crc = Crc16Ccitt(body, Crc16Ccitt(mark_byte, crc));
  if (bad_crc) crc = static_cast<std::uint16_t>(~crc);
  w.Bytes(body);
  w.Byte(static_cast<std::uint8_t>(crc >> 8));
  w.Byte(static_cast<std::uint8_t>(crc));
}

}  // namespace

std::size_t CellBytesPerDataByte(CellEncoding encoding, bool doubled) noexcept {
  return encoding == CellEncoding::kFm && doubled ? 4 : 2;
}

std::uint16_t Crc16Ccitt(std::span<const std::uint8_t> data, std::uint16_t crc) noexcept {
  for (const std::uint8_t b : data) {
    crc = static_cast<std::uint16_t>(crc ^ (b << 8));
    for (int i = 0; i < 8; ++i) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

std::size_t TrackBytesNeeded(CellEncoding encoding, std::span<const TrackSector> sectors) noexcept {
  const Layout& l = LayoutOf(encoding);
  return FixedBytes(l, sectors) + sectors.size() * l.gap3_min;
}

std::vector<std::uint8_t> EncodeTrack(CellEncoding encoding, bool doubled, std::span<const TrackSector> sectors,
                                      std::size_t cell_bytes) {
  const Layout& l = LayoutOf(encoding);
  const std::size_t per_byte = CellBytesPerDataByte(encoding, doubled);
  cell_bytes = std::max(cell_bytes, TrackBytesNeeded(encoding, sectors) * per_byte);
  const std::size_t free = cell_bytes / per_byte - FixedBytes(l, sectors);
  const std::size_t gap3 = sectors.empty() ? 0 : std::clamp(free / sectors.size(), l.gap3_min, l.gap3_max);
  CellWriter w(encoding, doubled, cell_bytes + 4);

  w.Bytes(l.gap_byte, l.gap4a);
  w.Bytes(0x00, l.sync);
  if (encoding == CellEncoding::kMfm) {
    for (int i = 0; i < 3; ++i) w.MfmMark(kMfmC2, false);
    w.Byte(kIndexMark);
  } else {
    w.FmByte(kIndexMark, kFmIndexClock);
  }
  w.Bytes(l.gap_byte, l.gap1);
  for (std::size_t i = 0; i < sectors.size(); ++i) {
    const TrackSector& s = sectors[i];
    if (s.id_field) {
      w.Bytes(0x00, l.sync);
      const std::uint8_t id[4] = {s.cylinder, s.head, s.sector, s.size_code};
      Field(w, encoding, kIdMark, id, s.bad_id_crc);
      w.Bytes(l.gap_byte, Gap2(l, sectors, i));
    }
    if (s.data_field) {
      w.Bytes(0x00, l.sync);
      Field(w, encoding, s.deleted ? kDeletedMark : kDataMark, s.data, s.bad_crc);
    }
    w.Bytes(l.gap_byte, gap3);
  }
  w.FillTo(l.gap_byte, cell_bytes);
  return w.Take();
}

std::vector<std::uint8_t> EncodeBlankTrack(CellEncoding encoding, bool doubled, std::size_t cell_bytes) {
  CellWriter w(encoding, doubled, cell_bytes + 4);
  w.FillTo(LayoutOf(encoding).gap_byte, cell_bytes);
  return w.Take();
}

namespace {

// The ID's four bytes and its CRC.
constexpr std::size_t kIdBytes = 6;
constexpr std::uint8_t kLargestDataSizeCode = 7;
// The most data bytes between an ID field's end and its data mark's first
// byte (system34.h).
constexpr std::size_t kMfmMostGap2 = 40, kFmMostGap2 = 20;

// FM cells of a data byte and its clock, first cell in the top bit.
constexpr std::uint16_t FmCells(std::uint8_t data, std::uint8_t clock) noexcept {
  unsigned w = 0;
  for (int i = 7; i >= 0; --i) w = (w << 2) | (((clock >> i) & 1u) << 1) | ((data >> i) & 1u);
  return static_cast<std::uint16_t>(w);
}

// The same cells doubled: each followed by a 0.
constexpr std::uint32_t Doubled(std::uint16_t cells) noexcept {
  std::uint32_t w = 0;
  for (int i = 15; i >= 0; --i) w = (w << 2) | (((cells >> i) & 1u) << 1);
  return w;
}

enum class MarkKind : std::uint8_t { kIndex, kId, kData, kDeletedData };

struct Mark {
  MarkKind kind = MarkKind::kIndex;
  std::size_t start = 0;  // its first cell (MFM: of the first A1)
  std::size_t body = 0;   // the cell after its mark byte
  std::uint8_t byte = 0;  // the mark byte
};

constexpr std::uint16_t kFmIndexCells = FmCells(kIndexMark, kFmIndexClock);
constexpr std::uint16_t kFmIdCells = FmCells(kIdMark, kFmMarkClock);
constexpr std::uint16_t kFmDataCells = FmCells(kDataMark, kFmMarkClock);
constexpr std::uint16_t kFmDeletedCells = FmCells(kDeletedMark, kFmMarkClock);
constexpr std::array<std::uint16_t, 4> kFmMarkCells = {kFmIndexCells, kFmIdCells, kFmDataCells, kFmDeletedCells};
constexpr std::array<std::uint32_t, 4> kDoubledMarkCells = {Doubled(kFmIndexCells), Doubled(kFmIdCells),
                                                            Doubled(kFmDataCells), Doubled(kFmDeletedCells)};

// One side's packed cells read as data bytes from any cell on; `step`
// cells to an FM cell when doubled.
class CellStream {
 public:
  CellStream(std::span<const std::uint8_t> packed, CellEncoding encoding, bool doubled) noexcept
      : packed_(packed), fm_(encoding == CellEncoding::kFm), step_(fm_ && doubled ? 2 : 1) {}

  std::span<const std::uint8_t> packed() const noexcept { return packed_; }
  bool fm() const noexcept { return fm_; }
  unsigned step() const noexcept { return step_; }
  std::size_t size() const noexcept { return packed_.size() * 8; }
  // Cells a data byte takes.
  std::size_t byte_cells() const noexcept { return 16u * step_; }
  // Whole data bytes from cell `p` to the end.
  std::size_t BytesFrom(std::size_t p) const noexcept { return p >= size() ? 0 : (size() - p) / byte_cells(); }

  // At least the 57 cells from `p` on, the first in bit 0; cells past the end are 0.
  std::uint64_t CellsFrom(std::size_t p) const noexcept {
    std::uint64_t v = 0;
    const std::size_t first = p >> 3;
    for (std::size_t i = 0; i < 8 && first + i < packed_.size(); ++i) v |= std::uint64_t{packed_[first + i]} << (8 * i);
    return v >> (p & 7);
  }

  // The 16 MFM cells from `p` on, the first in the top bit (as the marks are written).
  std::uint16_t MfmWord(std::size_t p) const noexcept {
    const std::uint64_t v = CellsFrom(p);
    unsigned w = 0;
    for (unsigned i = 0; i < 16; ++i) w = (w << 1) | static_cast<unsigned>((v >> i) & 1u);
    return static_cast<std::uint16_t>(w);
  }

  // The data byte whose cells start at `p`: its data cells are every
  // second one, after the clock.
  std::uint8_t Byte(std::size_t p) const noexcept {
    const std::uint64_t v = CellsFrom(p);
    unsigned b = 0;
    for (unsigned k = 0; k < 8; ++k) b = (b << 1) | static_cast<unsigned>((v >> (step_ * (2 * k + 1))) & 1u);
    return static_cast<std::uint8_t>(b);
  }

 private:
  std::span<const std::uint8_t> packed_;
  bool fm_;
  unsigned step_;
};

// What a window ending a mark found: the mark, if it is one, and the first
// cell the next mark may start at.
struct MarkAt {
  std::optional<Mark> mark;
  std::size_t resume = 0;
};

// An MFM run of `sync` words (A1 or C2) from `start` and the byte after it.
MarkAt MfmMark(const CellStream& s, std::size_t start, std::uint16_t sync) {
  std::size_t p = start + 16;
  while (s.BytesFrom(p) > 0 && s.MfmWord(p) == sync) p += 16;
  MarkAt at;
  if (s.BytesFrom(p) == 0) {
    at.resume = s.size();
    return at;
  }
  const std::uint8_t byte = s.Byte(p);
  at.resume = p;
  std::optional<MarkKind> kind;
  if (sync == kMfmC2 && byte == kIndexMark) kind = MarkKind::kIndex;
  if (sync == kMfmA1 && byte == kIdMark) kind = MarkKind::kId;
  if (sync == kMfmA1 && byte == kDataMark) kind = MarkKind::kData;
  if (sync == kMfmA1 && byte == kDeletedMark) kind = MarkKind::kDeletedData;
  if (kind) {
    at.mark = Mark{*kind, start, p + 16, byte};
    at.resume = p + 16;
  }
  return at;
}

std::optional<MarkKind> FmMarkKind(std::uint16_t cells) noexcept {
  switch (cells) {
    case kFmIndexCells:
      return MarkKind::kIndex;
    case kFmIdCells:
      return MarkKind::kId;
    case kFmDataCells:
      return MarkKind::kData;
    case kFmDeletedCells:
      return MarkKind::kDeletedData;
    default:
      return std::nullopt;
  }
}

std::uint8_t FmMarkByte(MarkKind kind) noexcept {
  switch (kind) {
    case MarkKind::kIndex:
      return kIndexMark;
    case MarkKind::kId:
      return kIdMark;
    case MarkKind::kData:
      return kDataMark;
    case MarkKind::kDeletedData:
      return kDeletedMark;
  }
  return 0;
}

// Calls `at(window, i)` for each window of the last `width` cells, the
// window ending at cell i, from the first cell `at` last returned on.
template <typename At>
void ScanWindows(std::span<const std::uint8_t> packed, std::size_t width, At&& at) {
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  std::uint64_t window = 0;
  std::size_t resume = width;  // the first window may end at cell width - 1
  for (std::size_t byte = 0; byte < packed.size(); ++byte) {
    unsigned bits = packed[byte];
    for (std::size_t i = 8 * byte; i < 8 * byte + 8; ++i, bits >>= 1) {
      window = ((window << 1) | (bits & 1u)) & mask;
      if (i + 1 >= resume) resume = at(window, i);
    }
  }
}

// Every mark in recorded order: a window of the last 16 cells (32 doubled)
// compared at each cell.
std::vector<Mark> FindMarks(const CellStream& s) {
  std::vector<Mark> marks;
  if (!s.fm()) {
    ScanWindows(s.packed(), 16, [&](std::uint64_t window, std::size_t i) -> std::size_t {
      if (window != kMfmA1 && window != kMfmC2) return 0;
      const MarkAt found = MfmMark(s, i - 15, static_cast<std::uint16_t>(window));
      if (found.mark) marks.push_back(*found.mark);
      return found.resume + 16;
    });
    return marks;
  }
  auto add = [&](MarkKind kind, std::size_t i) {
    marks.push_back(Mark{kind, i + 1 - s.byte_cells(), i + 1, FmMarkByte(kind)});
    return i + 1 + s.byte_cells();
  };
  if (s.step() == 1) {
    // The clock cells first: a mark's are C7 or D7.
    constexpr std::uint64_t kClockCells = FmCells(0x00, 0xFF);
    constexpr std::uint64_t kMarkClock = FmCells(0x00, kFmMarkClock), kIndexClock = FmCells(0x00, kFmIndexClock);
    ScanWindows(s.packed(), 16, [&](std::uint64_t window, std::size_t i) -> std::size_t {
      const std::uint64_t clock = window & kClockCells;
      if (clock != kMarkClock && clock != kIndexClock) return 0;
      const std::optional<MarkKind> kind = FmMarkKind(static_cast<std::uint16_t>(window));
      return kind ? add(*kind, i) : 0;
    });
    return marks;
  }
  ScanWindows(s.packed(), 32, [&](std::uint64_t window, std::size_t i) -> std::size_t {
    // A doubled window is a mark only with every second cell 0.
    if ((window & 0x55555555u) != 0) return 0;
    for (std::size_t k = 0; k < kFmMarkCells.size(); ++k) {
      if (window == kDoubledMarkCells[k]) return add(*FmMarkKind(kFmMarkCells[k]), i);
    }
    return 0;
  });
  return marks;
}

// The CRC of a field's marks: MFM's three A1s and the mark byte, FM's mark byte.
std::uint16_t MarkCrc(const CellStream& s, std::uint8_t mark) noexcept {
  constexpr std::uint8_t a1[3] = {0xA1, 0xA1, 0xA1};
  const std::uint8_t byte[1] = {mark};
  return Crc16Ccitt(byte, s.fm() ? std::uint16_t{0xFFFF} : Crc16Ccitt(a1));
}

std::uint16_t CrcByte(std::uint8_t b, std::uint16_t crc) noexcept {
  const std::uint8_t one[1] = {b};
  return Crc16Ccitt(one, crc);
}

// The data field after `mark` into `f`: `size_code` from its ID, or none to
// find it before the cell `limit` (the next field's mark or the track's end).
void ReadDataField(const CellStream& s, const Mark& mark, std::optional<std::uint8_t> size_code, std::size_t limit,
                   FoundSector& f) {
  const std::size_t unit = s.byte_cells();
  const std::size_t available = s.BytesFrom(mark.body);
  f.data_field = true;
  f.deleted = mark.kind == MarkKind::kDeletedData;
  f.data_cell = mark.body;
  std::uint16_t crc = MarkCrc(s, mark.byte);
  // Over the data and its CRC, a CRC that matches leaves 0.
  if (size_code) {
    const std::size_t size = std::size_t{128} << *size_code;
    const std::size_t read = std::min(size + 2, available);
    for (std::size_t j = 0; j < read; ++j) crc = CrcByte(s.Byte(mark.body + j * unit), crc);
    f.data_size_code = *size_code;
    f.data_size = DataSize::kFromId;
    f.data_read = std::min(size, available);
    f.data_crc_ok = read == size + 2 && crc == 0;
    return;
  }
  const std::size_t room = std::min(available, limit > mark.body ? (limit - mark.body) / unit : 0);
  const std::size_t most = (std::size_t{128} << kLargestDataSizeCode) + 2;
  std::uint8_t n = 0;
  for (std::size_t j = 0; j < std::min(room, most); ++j) {
    crc = CrcByte(s.Byte(mark.body + j * unit), crc);
    if (j + 1 != (std::size_t{128} << n) + 2) continue;
    if (crc == 0) {
      f.data_size_code = n;
      f.data_size = DataSize::kByCrc;
      f.data_read = std::size_t{128} << n;
      f.data_crc_ok = true;
      return;
    }
    ++n;
  }
  std::uint8_t fits = 0;
  while (fits < kLargestDataSizeCode && (std::size_t{128} << (fits + 1)) + 2 <= room) ++fits;
  f.data_size_code = fits;
  f.data_size = DataSize::kGuessed;
  f.data_read = std::min(std::size_t{128} << fits, available);
  f.data_crc_ok = false;
}

}  // namespace

FoundTrack DecodeTrack(std::span<const std::uint8_t> cells, CellEncoding encoding, bool doubled) {
  const CellStream s(cells, encoding, doubled);
  const std::size_t unit = s.byte_cells();
  const std::size_t most_gap2 = (s.fm() ? kFmMostGap2 : kMfmMostGap2) * unit;
  FoundTrack track;
  std::vector<Mark> fields;
  for (const Mark& m : FindMarks(s)) {
    if (m.kind == MarkKind::kIndex) {
      track.index_mark = true;
    } else {
      fields.push_back(m);
    }
  }
  // Where the field after fields[k] starts.
  auto limit = [&](std::size_t k) { return k + 1 < fields.size() ? fields[k + 1].start : s.size(); };
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const Mark& m = fields[k];
    FoundSector f;
    if (m.kind == MarkKind::kId) {
      // An ID the track's end cuts into names no sector.
      if (s.BytesFrom(m.body) < kIdBytes) continue;
      std::uint8_t id[kIdBytes];
      std::uint16_t crc = MarkCrc(s, m.byte);
      for (std::size_t j = 0; j < kIdBytes; ++j) {
        id[j] = s.Byte(m.body + j * unit);
        crc = CrcByte(id[j], crc);
      }
      f.id_field = true;
      f.cylinder = id[0];
      f.head = id[1];
      f.sector = id[2];
      f.size_code = id[3];
      f.id_crc_ok = crc == 0;
      const std::size_t id_end = m.body + kIdBytes * unit;
      if (k + 1 < fields.size()) {
        const Mark& next = fields[k + 1];
        if (next.kind != MarkKind::kId && next.start >= id_end && next.start - id_end <= most_gap2) {
          std::optional<std::uint8_t> size_code;
          if (f.size_code <= kLargestDataSizeCode) size_code = f.size_code;
          ReadDataField(s, next, size_code, limit(k + 1), f);
          ++k;
        }
      }
    } else {
      ReadDataField(s, m, std::nullopt, limit(k), f);
    }
    track.sectors.push_back(f);
  }
  return track;
}

void ReadTrackBytes(std::span<const std::uint8_t> cells, CellEncoding encoding, bool doubled, std::size_t cell,
                    std::size_t count, std::vector<std::uint8_t>& out) {
  const CellStream s(cells, encoding, doubled);
  count = std::min(count, s.BytesFrom(cell));
  for (std::size_t j = 0; j < count; ++j) out.push_back(s.Byte(cell + j * s.byte_cells()));
}

}  // namespace td0::formats
