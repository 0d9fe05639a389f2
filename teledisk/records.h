// The records of a Teledisk image, as this reader and the writer see them.
// All multi-byte values are little-endian.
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
//   4  1  Flags           0x10 or 0x20 set: no data block follows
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

#include <cstddef>
#include <cstdint>

namespace td0 {

inline constexpr std::size_t kImageHeaderSize = 12;
inline constexpr std::size_t kCommentHeaderSize = 10;
inline constexpr std::size_t kTrackHeaderSize = 4;
inline constexpr std::size_t kSectorHeaderSize = 6;

inline constexpr std::uint8_t kCommentFlag = 0x80;
inline constexpr std::uint8_t kEndMarker = 0xFF;
inline constexpr std::uint8_t kNoDataFlags = 0x30;
// Size codes below this one give sectors of 128, 256, ... 16384 bytes; from
// it on a sector carries no data.
inline constexpr std::uint8_t kFirstNoDataSizeCode = 8;
inline constexpr std::uint8_t kFirstLzhufVersion = 20;
inline constexpr std::uint8_t kMinVersion = 10;
inline constexpr std::uint8_t kMaxVersion = 21;

// The bytes of a sector of `size_code`, which must be below kFirstNoDataSizeCode.
constexpr std::size_t SectorSize(std::uint8_t size_code) noexcept { return std::size_t{128} << size_code; }

// Every data block is decoded into a buffer of this size; the largest sector
// accepted is SectorSize(kFirstNoDataSizeCode - 1) = 16384 bytes.
inline constexpr std::size_t kSectorBufferSize = 0x10000;
static_assert(SectorSize(kFirstNoDataSizeCode - 1) == 16384 && 16384 <= kSectorBufferSize);

// The largest "DISK" blob a load builds. Real disks give a few MiB at most,
// but a crafted image can call for 16 KiB of sector data with an 11-byte
// sector, so without a bound a small file could demand gigabytes.
inline constexpr std::size_t kMaxDiskBlobSize = std::size_t{64} << 20;

// The most the body of a compressed image expands to, with either coding.
// Teledisk saved floppies: a 2.88 MB disk with all its headers stays under
// 3.2 MB. Without a bound a crafted body could expand 48-fold with
// LZSS-Huffman (a 60-byte match coded in 10 bits) and over 1300-fold with LZW
// (4096 codes each a byte longer than the last), so a body the host hands
// over whole could ask for far more memory than any disk needs.
inline constexpr std::size_t kMaxExpandedSize = std::size_t{16} << 20;

inline constexpr bool SectorHasData(std::uint8_t size_code, std::uint8_t flags) noexcept {
  return (flags & kNoDataFlags) == 0 && size_code < kFirstNoDataSizeCode;
}

}  // namespace td0
