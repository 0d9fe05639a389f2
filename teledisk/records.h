// The records of a Teledisk image, as this reader and the writer see them,
// and the one set of functions that reads and writes their fields. All
// multi-byte values are little-endian.
//
// ImageHeader, 12 bytes, always stored plain:
//   0  2  Signature       "TD" plain, "td" compressed (everything after the
//                         header is one compressed stream)
//   2  1  VolumeSequence  0 for the first (only supported) volume
//   3  1  check signature (not interpreted)
//   4  1  Version         10..21; a "td" image below 20 is LZW-compressed,
//                         from 20 on LZSS with adaptive Huffman codes
//   5  1  data rate      (not interpreted by the reader)
//   6  1  drive type     (not interpreted)
//   7  1  stepping; bit 7 set: a comment block follows the header
//   8  1  DOS allocation flag (not interpreted)
//   9  1  Sides
//   10 2  HeaderCheck     CRC over bytes 0..9, never verified on reading
//
// CommentHeader, 10 bytes, then CommentLength bytes of text:
//   0  2  CRC over bytes 2..9 and the text
//   2  2  CommentLength
//   4  6  year-1900, month 0..11, day, hour, minute, second
//
// TrackHeader, 4 bytes:
//   0  1  SectorCount     sectors that follow; FF marks the end of the image
//   1  1  Cylinder        FF also marks the end
//   2  1  Side            bit 7 marks a single-density track
//   3  1  TrackCheck      low byte of the CRC over bytes 0..2
//
// SectorHeader, 6 bytes:
//   0  1  IdCylinder, 1 IdSide, 2 IdSector   the sector's ID field
//   3  1  SizeCode        SectorSize(SizeCode) bytes
//   4  1  Flags           01 duplicate, 02 data CRC error, 04 deleted data,
//                         10 skipped (not allocated), 20 ID without data,
//                         40 data without ID; 10 or 20 set: no data block follows
//   5  1  DataCheck       low byte of the CRC over the sector's data
// A sector carries a DataBlock unless (Flags & 0x30) != 0 or SizeCode >= 8.
//
// DataBlock:
//   0  2  BlockLength     bytes after this field, Encoding included
//   2  1  Encoding        0 raw, 1 repeated pattern, 2 runs
//   3  ...                0: BlockLength-1 bytes
//                         1: RepeatCount (2), Pattern (2)
//                         2: runs: 00 n bytes[n] | 01 n pattern[2] | other: nothing
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "stream/byte_order.h"
#include "teledisk/limits.h"

namespace td0 {

inline constexpr std::size_t kImageHeaderSize = 12;
inline constexpr std::size_t kCommentHeaderSize = 10;
inline constexpr std::size_t kTrackHeaderSize = 4;
inline constexpr std::size_t kSectorHeaderSize = 6;

inline constexpr std::uint8_t kCommentFlag = 0x80;
inline constexpr std::uint8_t kEndMarker = 0xFF;

// The bits of a sector's Flags.
inline constexpr std::uint8_t kFlagDuplicate = 0x01;
inline constexpr std::uint8_t kFlagCrcError = 0x02;
inline constexpr std::uint8_t kFlagDeleted = 0x04;
inline constexpr std::uint8_t kFlagSkipped = 0x10;
inline constexpr std::uint8_t kFlagIdWithoutData = 0x20;
inline constexpr std::uint8_t kFlagDataWithoutId = 0x40;
inline constexpr std::uint8_t kNoDataFlags = kFlagSkipped | kFlagIdWithoutData;

// Size codes below this one give sectors of 128, 256, ... 16384 bytes; from
// it on a sector carries no data.
inline constexpr std::uint8_t kFirstNoDataSizeCode = 8;
inline constexpr std::uint8_t kFirstLzhufVersion = 20;
inline constexpr std::uint8_t kMinVersion = 10;
inline constexpr std::uint8_t kMaxVersion = 21;

// The bytes of a sector of `size_code`, which must be below kFirstNoDataSizeCode.
constexpr std::size_t SectorSize(std::uint8_t size_code) noexcept { return std::size_t{128} << size_code; }

// The size code of a sector of `bytes`, 128 << n with n up to `largest`
// (which must be below 16); none for any other size. Other formats store
// sizes in bytes.
constexpr std::optional<std::uint8_t> SizeCodeOf(std::size_t bytes,
                                                 std::uint8_t largest = kFirstNoDataSizeCode - 1) noexcept {
  for (std::uint8_t n = 0; n <= largest; ++n) {
    if (bytes == SectorSize(n)) return n;
  }
  return std::nullopt;
}

// Every data block is decoded into a buffer of this size; the largest sector
// accepted is SectorSize(kFirstNoDataSizeCode - 1) = 16384 bytes.
inline constexpr std::size_t kSectorBufferSize = 0x10000;
static_assert(SectorSize(kFirstNoDataSizeCode - 1) == 16384 && 16384 <= kSectorBufferSize);

inline constexpr bool SectorHasData(std::uint8_t size_code, std::uint8_t flags) noexcept {
  return (flags & kNoDataFlags) == 0 && size_code < kFirstNoDataSizeCode;
}

// The headers field by field, every byte kept: Put of what Read gave writes
// the same bytes back. Check values are as stored, not verified.
struct ImageHeader {
  std::array<std::uint8_t, 2> signature{};
  std::uint8_t volume_sequence = 0;
  std::uint8_t check_signature = 0;
  std::uint8_t version = 0;
  std::uint8_t data_rate = 0;
  std::uint8_t drive_type = 0;
  std::uint8_t stepping = 0;  // kCommentFlag included
  std::uint8_t dos_allocation = 0;
  std::uint8_t sides = 0;
  std::uint16_t check = 0;

  constexpr bool compressed() const noexcept { return signature[0] == 't' && signature[1] == 'd'; }
  constexpr bool has_comment() const noexcept { return (stepping & kCommentFlag) != 0; }
};

struct CommentHeader {
  std::uint16_t check = 0;
  std::uint16_t length = 0;
  std::uint8_t year = 0;  // since 1900
  std::uint8_t month = 0;  // 0..11
  std::uint8_t day = 0, hour = 0, minute = 0, second = 0;
};

struct TrackHeader {
  std::uint8_t sector_count = 0;
  std::uint8_t cylinder = 0;
  std::uint8_t side = 0;
  std::uint8_t check = 0;
};

struct SectorHeader {
  std::uint8_t id_cylinder = 0;
  std::uint8_t id_side = 0;
  std::uint8_t id_sector = 0;
  std::uint8_t size_code = 0;
  std::uint8_t flags = 0;
  std::uint8_t data_check = 0;
};

// Inline: the walk reads a sector header once a sector.
constexpr ImageHeader ReadImageHeader(std::span<const std::uint8_t, kImageHeaderSize> in) noexcept {
  return {{in[0], in[1]}, in[2], in[3], in[4], in[5], in[6], in[7], in[8], in[9], GetLe16(in.data() + 10)};
}

constexpr void PutImageHeader(std::uint8_t* out, const ImageHeader& h) noexcept {
  const std::uint8_t fields[] = {h.signature[0], h.signature[1], h.volume_sequence, h.check_signature, h.version,
                                 h.data_rate,    h.drive_type,   h.stepping,        h.dos_allocation,  h.sides};
  for (std::size_t i = 0; i < sizeof fields; ++i) out[i] = fields[i];
  PutLe16(out + 10, h.check);
}

constexpr CommentHeader ReadCommentHeader(std::span<const std::uint8_t, kCommentHeaderSize> in) noexcept {
  return {GetLe16(in.data()), GetLe16(in.data() + 2), in[4], in[5], in[6], in[7], in[8], in[9]};
}

constexpr void PutCommentHeader(std::uint8_t* out, const CommentHeader& h) noexcept {
  PutLe16(out, h.check);
  PutLe16(out + 2, h.length);
  const std::uint8_t time[] = {h.year, h.month, h.day, h.hour, h.minute, h.second};
  for (std::size_t i = 0; i < sizeof time; ++i) out[4 + i] = time[i];
}

constexpr TrackHeader ReadTrackHeader(std::span<const std::uint8_t, kTrackHeaderSize> in) noexcept {
  return {in[0], in[1], in[2], in[3]};
}

constexpr void PutTrackHeader(std::uint8_t* out, const TrackHeader& h) noexcept {
  out[0] = h.sector_count;
  out[1] = h.cylinder;
  out[2] = h.side;
  out[3] = h.check;
}

constexpr SectorHeader ReadSectorHeader(std::span<const std::uint8_t, kSectorHeaderSize> in) noexcept {
  return {in[0], in[1], in[2], in[3], in[4], in[5]};
}

constexpr void PutSectorHeader(std::uint8_t* out, const SectorHeader& h) noexcept {
  out[0] = h.id_cylinder;
  out[1] = h.id_side;
  out[2] = h.id_sector;
  out[3] = h.size_code;
  out[4] = h.flags;
  out[5] = h.data_check;
}

}  // namespace td0
