// Extended DSK (.dsk) images, written from the Teledisk model.
//
// The file is a disk block of 256 bytes, then each track's block in place
// order: cylinder 0 side 0, cylinder 0 side 1, cylinder 1 side 0, ...
//
//   disk block  offset  size  meaning
//               0x00    34    "EXTENDED CPC DSK File\r\nDisk-Info\r\n"
//               0x22    14    the creator, "td0", zero padded
//               0x30    1     cylinders
//               0x31    1     sides (1 or 2)
//               0x32    2     unused, 0
//               0x34    n     each place's track block size in units of
//                             256 bytes, cylinders * sides of them in place
//                             order (at most 204); 0 would be a place
//                             without a block, which libdsk refuses to
//                             read, so every place gets one
//   track block 0x00    13    "Track-Info\r\n", zero padded
//               0x0D    3     unused, 0
//               0x10    1     cylinder
//               0x11    1     side
//               0x12    1     data rate: 0 unknown, 1 250 or 300 kbps,
//                             2 500 kbps, 3 1 Mbps
//               0x13    1     recording: 0 unknown, 1 FM, 2 MFM
//               0x14    1     the size code most of its sectors have
//               0x15    1     sector count (at most 29)
//               0x16    1     gap 3 length, 0x4E (only formatting uses it)
//               0x17    1     filler byte, 0xE5 (likewise)
//               0x18    8 per sector, in the order they lie on the track:
//                             C, H, R, N of its ID, the controller's status
//                             bytes ST1 and ST2, the data's length (16-bit
//                             little-endian)
//               0x100         the sectors' data one after another, the
//                             block padded with zeros to a multiple of 256
//
// Status bits: a data CRC error (0x02) sets bit 5 of ST1 and of ST2, a
// deleted mark (0x04) bit 6 of ST2; a sector without data has length 0 and
// bit 0 of ST1 and of ST2 (no data address mark).
//
// The model's tracks are placed by their cylinder and side; a place
// without a track, or with none of its sectors to write, gets a block
// without sectors (an unformatted track). An Extended DSK cannot carry,
// and the writer reports (loss.h): the comment; a second track at one place
// (left out) and the image's own track order where it differs from place
// order; heads other than 0 and 1, and places past the 204th (left out);
// a track block past 255 units (left out); sectors past the 29th of a
// track; a sector recorded without an ID (left out); the duplicate mark and
// the difference between skipped and without data (the sectors are kept);
// a mark on a sector without data. Not carried and not reported, as for
// ImageDisk (imd.h): drive type, stepping, DOS-allocation flag, the rate
// beyond what the data rate byte tells, check values.
#pragma once

#include <cstdint>
#include <span>

#include "formats/io.h"
#include "formats/loss.h"
#include "teledisk/model.h"

namespace td0::formats {

FormatOutput WriteEdsk(const DiskImage& disk);

// Why a file cannot be read as a DSK (ReadFailure::code).
enum class EdskError : int {
  kNone,
  kSignature,  // neither "EXTENDED CPC DSK File" nor "MV - CPC" at offset 0
};

// kSignature for an Extended or a standard DSK's signature, else kNone.
Confidence IdentifyEdsk(std::span<const std::uint8_t> bytes) noexcept;

// Reads an Extended or a standard DSK, never past the end of `bytes`.
ReadResult ReadEdsk(std::span<const std::uint8_t> bytes, const ReadOptions& options = {});

}  // namespace td0::formats
