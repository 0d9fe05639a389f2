#include "formats/system34.h"

#include <algorithm>
#include <array>

namespace td0::formats {

namespace {

// The fields' lengths in data bytes, MFM then FM.
struct Layout {
  std::size_t gap4a, sync, index_mark, gap1, id_mark, gap2, data_mark, gap3_min, gap3_max;
  std::uint8_t gap_byte;
};
constexpr Layout kMfm = {80, 12, 4, 50, 4, 22, 4, 8, 84, 0x4E};
constexpr Layout kFm = {40, 6, 1, 26, 1, 11, 1, 4, 42, 0xFF};

const Layout& LayoutOf(CellEncoding encoding) noexcept { return encoding == CellEncoding::kMfm ? kMfm : kFm; }

constexpr std::uint16_t kMfmA1 = 0x4489;  // A1 with the clock between bits 4 and 5 missing
constexpr std::uint16_t kMfmC2 = 0x5224;  // C2 with the clock between bits 3 and 4 missing
constexpr std::uint8_t kIndexMark = 0xFC, kIdMark = 0xFE, kDataMark = 0xFB, kDeletedMark = 0xF8;
constexpr std::uint8_t kFmIndexClock = 0xD7, kFmMarkClock = 0xC7;

std::size_t IdFieldBytes(const Layout& l) noexcept { return l.sync + l.id_mark + 4 + 2; }
std::size_t DataFieldBytes(const Layout& l, std::size_t data) noexcept { return l.sync + l.data_mark + data + 2; }

// The sector's bytes without gap 3.
std::size_t SectorBytes(const Layout& l, const TrackSector& s) noexcept {
  std::size_t n = 0;
  if (s.id_field) n += IdFieldBytes(l) + l.gap2;
  if (s.data_field) n += DataFieldBytes(l, s.data.size());
  return n;
}

std::size_t FixedBytes(const Layout& l, std::span<const TrackSector> sectors) noexcept {
  std::size_t n = l.gap4a + l.sync + l.index_mark + l.gap1;
  for (const TrackSector& s : sectors) n += SectorBytes(l, s);
  return n;
}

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
    for (int i = 7; i >= 0; --i) {
      const bool bit = ((b >> i) & 1) != 0;
      Cell(!last_bit_ && !bit);
      Cell(bit);
      last_bit_ = bit;
    }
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
    for (int i = 7; i >= 0; --i) {
      Cell(((clock >> i) & 1) != 0);
      Cell(((data >> i) & 1) != 0);
    }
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
  for (const TrackSector& s : sectors) {
    if (s.id_field) {
      w.Bytes(0x00, l.sync);
      const std::uint8_t id[4] = {s.cylinder, s.head, s.sector, s.size_code};
      Field(w, encoding, kIdMark, id, false);
      w.Bytes(l.gap_byte, l.gap2);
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

}  // namespace td0::formats
