/*
 * Turns the bytes of an HFE file into decoded sectors, and writes both those and a disk model as
 * text that a test can compare. DecodeHfe checks the header, follows the track list and gathers
 * each side's 256-byte pieces; DecodeCells unpacks them to one cell per element and hands them to
 * the MFM or FM scan. Both scans slide a 16-cell window, and on a mark call IdField or ReadData,
 * with `id_end` tying a data field to the ID before it. DecodedText and ExpectedHfeText must keep
 * the same layout, since their strings are compared whole.
 */
#include "tests/formats/hfe_decoder.h"

#include <optional>
#include <sstream>

#include "teledisk/crc16.h"

namespace td0::test {

namespace {

// CRC-16/CCITT, bit by bit: polynomial 0x1021 from 0xFFFF.
std::uint16_t Crc(const std::vector<std::uint8_t>& bytes) {
  std::uint16_t crc = 0xFFFF;
  for (const std::uint8_t b : bytes) {
    for (int i = 7; i >= 0; --i) {
      // The data bit and the register's top bit are both taken before the shift, which pushes the
      // top bit out.
      const bool in = ((b >> i) & 1) != 0;
      const bool top = (crc & 0x8000) != 0;
      crc = static_cast<std::uint16_t>(crc << 1);
      if (in != top) crc ^= 0x1021;
    }
  }
  return crc;
}

// The cells' 16 bits from `at` on, first cell as the top bit; clock cells
// are the even ones, data cells the odd ones.
struct Cells {
  std::vector<std::uint8_t> cell;

  std::size_t size() const { return cell.size(); }
  // Reads without a bounds check, so the caller must know that `at + 16` cells exist; DecodeMfm
  // checks for 64 cells before it calls this.
  std::uint16_t Word(std::size_t at) const {
    std::uint16_t w = 0;
    for (std::size_t i = 0; i < 16; ++i) w = static_cast<std::uint16_t>((w << 1) | cell[at + i]);
    return w;
  }
  // The data byte of the 16 cells at `at`.
  std::uint8_t Byte(std::size_t at) const {
    std::uint8_t b = 0;
    // The +1 picks the data cell of each clock and data pair; the clock cells are passed over
    // unchecked.
    for (std::size_t i = 0; i < 8; ++i) b = static_cast<std::uint8_t>((b << 1) | cell[at + 2 * i + 1]);
    return b;
  }
  // `count` data bytes from `at`, or nothing past the end.
  std::optional<std::vector<std::uint8_t>> Bytes(std::size_t at, std::size_t count) const {
    if (at + 16 * count > size()) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(Byte(at + 16 * i));
    return out;
  }
};

// Interleaves the bits, clock before data. For data FE and clock C7 the pairs are 11 11 01 01 01
// 11 11 10, which gives F57E.
constexpr std::uint16_t FmWord(std::uint8_t data, std::uint8_t clock) {
  std::uint16_t w = 0;
  for (int i = 7; i >= 0; --i) w = static_cast<std::uint16_t>((w << 2) | (((clock >> i) & 1) << 1) | ((data >> i) & 1));
  return w;
}

// The sector an ID ending at `id_end` names, if a data mark at `data_at`
// follows it closely enough to be its own (MFM: gap 2 and sync, 34 bytes
// and some slack; FM: 17).
constexpr std::size_t kMfmNear = 43 * 16, kFmNear = 20 * 16;

// Reads the data field after its mark at `at` (cells): its size from the ID
// when near, else the size of 128 << n whose CRC matches.
void ReadData(const Cells& c, std::size_t at, const std::vector<std::uint8_t>& crc_head, DecodedTrack& track,
              std::optional<std::size_t> id_end, std::size_t near, bool deleted) {
  DecodedSector* owner = nullptr;
  // The distance runs from the ID's CRC to the first data cell, so it includes the mark: 34 + 4 =
  // 38 of the 43 bytes allowed in MFM, 17 + 1 = 18 of 20 in FM. An ID that already has data can't
  // take a second field.
  if (id_end && at >= *id_end && at - *id_end <= near && !track.sectors.empty() && !track.sectors.back().has_data) {
    owner = &track.sectors.back();
  }
  std::vector<std::size_t> sizes;
  if (owner != nullptr && owner->size_code <= 7) {
    sizes.push_back(std::size_t{128} << owner->size_code);
  } else {
    for (unsigned n = 0; n <= 7; ++n) sizes.push_back(std::size_t{128} << n);
  }
  DecodedSector found;
  // For data without an ID the sizes are tried from the smallest up and the first good CRC wins.
  // When none matches, `found` keeps the last size that fitted, with data_crc_ok false.
  for (const std::size_t size : sizes) {
    const auto body = c.Bytes(at, size + 2);
    // The sizes ascend, so once one runs past the end of the track the larger ones would too.
    if (!body) break;
    // The stored CRC also covers the mark bytes, so they go in front of the data before the sum is
    // taken.
    std::vector<std::uint8_t> covered = crc_head;
    covered.insert(covered.end(), body->begin(), body->end() - 2);
    const std::uint16_t stored = static_cast<std::uint16_t>((*(body->end() - 2) << 8) | *(body->end() - 1));
    found.has_data = true;
    found.deleted = deleted;
    found.data.assign(body->begin(), body->end() - 2);
    found.data_crc_ok = Crc(covered) == stored;
    if (found.data_crc_ok || owner != nullptr) break;
  }
  // Not even the first size fitted: the track stays as it was, and an ID waiting for its data
  // remains without any.
  if (!found.has_data) return;
  if (owner == nullptr) {
    track.sectors.push_back(std::move(found));
  } else {
    // The fields are copied one at a time because `owner` already holds the ID, which assigning
    // `found` whole would wipe. No push_back happens on this path, so the pointer into the vector
    // stays good.
    owner->has_data = true;
    owner->deleted = deleted;
    owner->data_crc_ok = found.data_crc_ok;
    owner->data = std::move(found.data);
  }
}

// Marks are found by their cells, which no clocked data byte has: a
// rolling window of 16 cells, compared at every cell.
// The sector an ID field names: C H R N and its CRC, which covers `mark`
// (the address mark and, in MFM, the A1s before it) and the four ID bytes.
DecodedSector IdField(const std::vector<std::uint8_t>& id, std::vector<std::uint8_t> mark) {
  // `id` must hold six bytes: C, H, R, N and the CRC, high byte first. `mark` is taken by value
  // because the four ID bytes are appended to it for the sum.
  DecodedSector s;
  s.has_id = true;
  s.cylinder = id[0];
  s.head = id[1];
  s.sector = id[2];
  s.size_code = id[3];
  mark.insert(mark.end(), id.begin(), id.begin() + 4);
  s.id_crc_ok = Crc(mark) == ((id[4] << 8) | id[5]);
  return s;
}

DecodedTrack DecodeMfm(const Cells& c) {
  DecodedTrack track;
  constexpr std::uint16_t kA1 = 0x4489, kC2 = 0x5224;
  std::optional<std::size_t> id_end;
  std::uint16_t w = 0;
  // Before cell 15 the window isn't full, and `i - 15` below would wrap around.
  std::size_t resume = 15;  // the first cell a window may end at
  for (std::size_t i = 0; i < c.size(); ++i) {
    w = static_cast<std::uint16_t>((w << 1) | c.cell[i]);
    if (i < resume || (w != kA1 && w != kC2)) continue;
    const std::size_t at = i - 15;
    // A mark is three equal sync words and a mark byte, 4 * 16 = 64 cells. Fewer cells or a
    // differing word means this is no mark, and the scan goes on at the next cell.
    if (at + 64 > c.size() || c.Word(at + 16) != w || c.Word(at + 32) != w) continue;
    const std::size_t body = at + 64;
    const std::uint8_t mark = c.Byte(at + 48);
    // A window ending at `body + 15` starts exactly at `body`, so the second and third sync words
    // aren't taken for the start of another mark.
    resume = body + 15;
    if (w == kC2) {
      track.index_mark = track.index_mark || mark == 0xFC;
      continue;
    }
    const std::vector<std::uint8_t> head = {0xA1, 0xA1, 0xA1, mark};
    if (mark == 0xFE) {
      const auto id = c.Bytes(body, 6);
      // The track ends inside this ID, so no complete field can follow.
      if (!id) break;
      track.sectors.push_back(IdField(*id, head));
      id_end = body + 6 * 16;
      resume = *id_end + 15;
    } else if (mark == 0xFB || mark == 0xF8) {
      ReadData(c, body, head, track, id_end, kMfmNear, mark == 0xF8);
      // Once a data mark is met the ID is used up, so a later data field counts as one without an
      // ID. The scan resumes at the start of the data, not after it, and so doesn't depend on the
      // size being right.
      id_end.reset();
    }
  }
  return track;
}

DecodedTrack DecodeFm(const Cells& c) {
  DecodedTrack track;
  // Ordinary FM bytes have all their clocks set (FF). The D7 and C7 patterns leave some out, which
  // sets these words apart from the same bytes written as data.
  const std::uint16_t kIndex = FmWord(0xFC, 0xD7), kId = FmWord(0xFE, 0xC7), kData = FmWord(0xFB, 0xC7),
                      kDeleted = FmWord(0xF8, 0xC7);
  std::optional<std::size_t> id_end;
  std::uint16_t w = 0;
  std::size_t resume = 15;
  for (std::size_t i = 0; i < c.size(); ++i) {
    w = static_cast<std::uint16_t>((w << 1) | c.cell[i]);
    if (i < resume) continue;
    // An FM mark is a single byte, so the window is the whole mark and its field starts at the
    // next cell.
    const std::size_t body = i + 1;
    if (w == kIndex) {
      track.index_mark = true;
      resume = body + 15;
    } else if (w == kId) {
      const auto id = c.Bytes(body, 6);
      if (!id) break;
      track.sectors.push_back(IdField(*id, {0xFE}));
      id_end = body + 6 * 16;
      resume = *id_end + 15;
    } else if (w == kData || w == kDeleted) {
      ReadData(c, body, {static_cast<std::uint8_t>(w == kData ? 0xFB : 0xF8)}, track, id_end, kFmNear,
               w == kDeleted);
      id_end.reset();
      resume = body + 15;
    }
  }
  return track;
}

Cells Unpack(std::span<const std::uint8_t> packed) {
  Cells c;
  c.cell.reserve(packed.size() * 8);
  for (const std::uint8_t b : packed) {
    // Bit 0 is the first cell: the packed bytes 22 91 become 0100 0100 1000 1001, the word 4489.
    for (int i = 0; i < 8; ++i) c.cell.push_back(static_cast<std::uint8_t>((b >> i) & 1));
  }
  return c;
}

unsigned Le16(std::span<const std::uint8_t> f, std::size_t at) { return f[at] | (f[at + 1] << 8); }

std::string Digest(std::span<const std::uint8_t> data) {
  std::ostringstream s;
  s << std::hex << Crc16Via(Crc16Path::kTable, data) << std::dec << ":" << data.size();
  return s.str();
}

}  // namespace

DecodedTrack DecodeCells(std::span<const std::uint8_t> packed, bool fm) {
  const Cells cells = Unpack(packed);
  DecodedTrack track;
  if (!fm) {
    track = DecodeMfm(cells);
  } else {
    track = DecodeFm(cells);
    // Phase 0 keeps the even cells and phase 1 the odd ones, since the doubled cells may start at
    // either. The loop stops at the first phase that shows a sector or an index mark; `halved`
    // stays set even if neither does.
    for (std::size_t phase = 0; phase < 2 && track.sectors.empty() && !track.index_mark; ++phase) {
      Cells half;
      for (std::size_t i = phase; i < cells.size(); i += 2) half.cell.push_back(cells.cell[i]);
      track = DecodeFm(half);
      track.halved = true;
    }
  }
  track.cell_bytes = packed.size();
  return track;
}

DecodedHfe DecodeHfe(std::span<const std::uint8_t> f) {
  DecodedHfe d;
  // The size is tested first, which keeps the signature and the fixed header fields read below
  // inside the file.
  if (f.size() < 512 || std::string(f.begin(), f.begin() + 8) != "HXCPICFE") {
    d.error = "no HFE header";
    return d;
  }
  // Another revision is noted, but decoding goes on; a later error replaces this text.
  if (f[8] != 0) d.error = "format revision " + std::to_string(f[8]);
  d.cylinders = f[9];
  d.sides = f[10];
  d.encoding = f[11];
  d.bit_rate = Le16(f, 12);
  d.rpm = Le16(f, 14);
  d.interface_mode = f[16];
  d.track0 = {f[0x16], f[0x17], f[0x18], f[0x19]};
  const std::size_t list = std::size_t{Le16(f, 0x12)} * 512;
  if (list + 4 * d.cylinders > f.size()) {
    d.error = "track list past the end";
    return d;
  }
  for (unsigned c = 0; c < d.cylinders; ++c) {
    const std::size_t start = std::size_t{Le16(f, list + 4 * c)} * 512;
    const unsigned length = Le16(f, list + 4 * c + 2);
    d.lengths.push_back(length);
    const std::size_t side_bytes = length / 2;
    // Rounds up to whole blocks: 12500 bytes a side need 49 blocks, and the last one must be in
    // the file in full although it is partly used.
    const std::size_t blocks = (side_bytes + 255) / 256;
    if (start + blocks * 512 > f.size()) {
      d.error = "cylinder " + std::to_string(c) + " past the end";
      return d;
    }
    std::array<DecodedTrack, 2> sides;
    for (unsigned s = 0; s < 2; ++s) {
      std::vector<std::uint8_t> packed;
      // Each 512-byte block holds 256 bytes of side 0, then 256 of side 1. Byte 300 of side 1 is
      // in the second block, at start + 512 + 256 + 44.
      for (std::size_t i = 0; i < side_bytes; ++i) packed.push_back(f[start + (i / 256) * 512 + s * 256 + i % 256]);
      bool fm = d.encoding == 2;
      // Cylinder 0 may have an encoding of its own for each side; 00 in the first byte of the pair
      // turns it on, and the second byte gives it.
      if (c == 0 && d.track0[2 * s] == 0x00) fm = d.track0[2 * s + 1] == 2;
      sides[s] = DecodeCells(packed, fm);
      if (fm && sides[s].sectors.empty() && !sides[s].index_mark) sides[s] = DecodeCells(packed, false);
      if (!fm && sides[s].sectors.empty() && !sides[s].index_mark) {
        // The FM reading replaces the MFM one only if it found something, so a blank side keeps
        // its MFM result with `halved` unset.
        const DecodedTrack as_fm = DecodeCells(packed, true);
        if (!as_fm.sectors.empty() || as_fm.index_mark) sides[s] = as_fm;
      }
    }
    d.tracks.push_back(std::move(sides));
  }
  return d;
}

std::string ExpectedHfeText(const DiskImage& disk, unsigned cylinders, unsigned sides) {
  std::ostringstream s;
  for (unsigned c = 0; c < cylinders; ++c) {
    for (unsigned h = 0; h < sides; ++h) {
      s << c << "." << h << ":";
      const TrackInfo* track = nullptr;
      for (const TrackInfo& t : disk.tracks) {
        // The first track recorded for a place wins; a repeat of the same place is ignored.
        if (t.cylinder == c && unsigned(t.head()) == h && track == nullptr) track = &t;
      }
      if (track == nullptr) s << " NO-INDEX";
      for (const SectorInfo& sector : track ? track->sectors : std::vector<SectorInfo>{}) {
        const bool id = (sector.flags & 0x40) == 0;
        // A sector with neither an ID nor data leaves nothing on the disk to find.
        if (!id && !sector.has_data) continue;
        s << " ";
        if (id) {
          s << int(sector.id_cylinder) << "/" << int(sector.id_side) << "/" << int(sector.id_sector) << "/"
            << int(sector.size_code);
        } else {
          s << "-";
        }
        if (sector.has_data) {
          s << " #" << Digest(disk.Data(sector)) << ((sector.flags & 0x04) ? " del" : "")
            << ((sector.flags & 0x02) ? " bad" : "");
        } else {
          s << " nodata";
        }
      }
      s << "\n";
    }
  }
  return s.str();
}

std::string DecodedText(const DecodedHfe& d) {
  std::ostringstream s;
  // Counts the tracks decoded, not the header's cylinders, so a file that stopped with an error
  // still prints what came before it.
  for (unsigned c = 0; c < d.tracks.size(); ++c) {
    for (unsigned h = 0; h < d.sides; ++h) {
      s << c << "." << h << ":";
      const DecodedTrack& track = d.tracks[c][h];
      if (!track.index_mark) s << " NO-INDEX";
      for (const DecodedSector& sector : track.sectors) {
        s << " ";
        if (sector.has_id) {
          s << int(sector.cylinder) << "/" << int(sector.head) << "/" << int(sector.sector) << "/"
            << int(sector.size_code) << (sector.id_crc_ok ? "" : " ID-CRC-BAD");
        } else {
          s << "-";
        }
        if (sector.has_data) {
          s << " #" << Digest(sector.data) << (sector.deleted ? " del" : "") << (sector.data_crc_ok ? "" : " bad");
        } else {
          s << " nodata";
        }
      }
      s << "\n";
    }
  }
  return s.str();
}

}  // namespace td0::test
