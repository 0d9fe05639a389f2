// HFE images (version 1, "HXCPICFE"), as the HxC and Gotek floppy
// emulators play them, written from the Teledisk model and read back into
// it.
//
// The file is made of 512-byte blocks:
//
//   header (block 0)  offset  size  meaning
//                     0x00    8     "HXCPICFE"
//                     0x08    1     format revision, 0
//                     0x09    1     tracks (cylinders)
//                     0x0A    1     sides, 1 or 2
//                     0x0B    1     track encoding: 0 ISO/IBM MFM, 2 ISO/IBM FM
//                     0x0C    2     bit rate in kbit/s (16-bit little-endian)
//                     0x0E    2     rotations per minute (16-bit)
//                     0x10    1     interface mode: 7, a generic Shugart
//                                   double-density drive
//                     0x11    1     unused, 1
//                     0x12    2     the track list's block (16-bit), 1
//                     0x14    1     write allowed, 0xFF
//                     0x15    1     single step, 0xFF
//                     0x16    1     track 0 side 0 has its own encoding:
//                                   0x00 yes, 0xFF no
//                     0x17    1     track 0 side 0's encoding
//                     0x18    1     track 0 side 1 has its own encoding
//                     0x19    1     track 0 side 1's encoding
//                     0x1A          0xFF to the block's end
//   track list        per cylinder 4 bytes: its first block (16-bit), its
//   (block 1 on)      length in bytes of cells of both sides (16-bit);
//                     0xFF to the end of the last block
//   tracks            per cylinder, from its block: in each 512-byte block
//                     256 bytes of side 0 then 256 of side 1, until each
//                     side has length / 2 bytes; filler to the block's end
//
// Cells are bits, the first in time in the least significant bit of each
// byte; a 1 is a flux transition. Each track is an IBM System-34 track
// (system34.h) of the track's sectors in recorded order, one rotation
// long: bit rate * 15000 / rpm bytes of cells, an even count. A place the
// model has no track at holds gap filler alone.
//
// Bit rate and speed come from the Teledisk data rate and drive type:
//   250 kbps  -> bit rate 250 at 300 rpm (a 5.25" DD or 3.5" DD disk)
//   300 kbps  -> bit rate 250 at 300 rpm: a 250 kbps disk read in a 1.2 MB
//                drive spinning at 360 rpm, which is what a Gotek plays a
//                360 KB disk as; the cells per rotation are the same
//   500 kbps  -> bit rate 500, at 360 rpm with drive type 2 (5.25" 1.2 MB)
//                and 300 rpm otherwise (3.5" 1.44 MB)
// The bit rate counts the cells of MFM data bits; an FM data bit takes as
// many cells at half the rate, so a disk whose every track is FM gets half
// the bit rate (125 for 250 kbps, 250 for 500 kbps, 8" single density)
// and its FM cells as they are. A disk mixing FM and MFM tracks keeps the
// MFM bit rate and writes each FM cell as two cells, the header's encoding
// MFM and track 0's own encoding when it is FM; an HFE names no encoding
// for other tracks, whose cells are what a drive would read all the same.
//
// Teledisk flags: a data CRC error (0x02) is a data CRC that does not
// match, a deleted mark (0x04) an F8 data mark, a sector without data an ID
// field alone, a sector without an ID (0x40) its data field alone. An HFE
// cannot carry, and the writer reports (loss.h): the ID bytes a sector
// without an ID stores (kIdOfDataWithoutId); the duplicate mark and the
// difference between skipped and without data (the sectors are kept); a
// mark on a sector without data; a second track at
// one place and the image's own order (as for Extended DSK); heads other
// than 0 and 1, and cylinders past 254; a rate code other than 0..2
// (written as 250 kbps); a track longer than a rotation (written longer,
// kTrackTooLong) or than an HFE track holds (32767 bytes of cells a side:
// left out, kTrackTooLarge). Not carried and not reported as a loss of the
// disk: the comment, drive type, stepping and DOS-allocation flag (header
// fields: the catalogue names them, format.h); check values.
//
// Reading takes the header, the track list and each cylinder's cells (the
// first length / 2 bytes of each side, de-interleaved), never past the
// file's end; "HXCHFEV3" is known and refused (kVersion3). Each side's
// cells are decoded as system34.h says, in the encoding the header names
// (track 0's own where it has one; an FM track 0 of an MFM disk as doubled
// FM, as written above); a side on which that finds no mark is tried as
// MFM, FM and doubled FM, and read in whichever finds the most sectors.
// Into the model:
//   tracks    one per place that has cells, in place order, side byte bit 7
//             for FM; a place with no sector is a track without sectors,
//             but places after the last that holds a sector or an index
//             mark (filler alone: no track was written there) are left out
//   sectors   in recorded order: an ID and the data after it; an ID alone
//             flag 0x20; a data field alone flag 0x40, its ID the track's
//             cylinder and head and sector 0, its size as system34.h finds
//             it; a bad ID or data CRC flag 0x02 (the data as read); an F8
//             mark flag 0x04
//   header    the rate code of the bit rate (doubled for FM cells as they
//             are): 250 kbps 0, 300 1, 500 2, the one most tracks with
//             sectors have; bit 7 when every track is FM; the sides of the
//             header; drive type 2 at 360 rpm and 500 kbps, else as
//             GuessDriveType (imd.h) has it; stepping 0, no comment. Drive
//             type, stepping and DOS allocation are not recorded.
// Losses (the model's tracks and sectors): a track at another rate than
// the disk's (kDataRate, value its kbps); a data field no ID sizes whose
// CRC matches at no size (kDataSizeGuessed, flag 0x02); an ID naming a size
// above 16384 with data after it (kIdSizeCode); a data field the track's
// end cuts short (kDataCutShort: flag 0x02, the bytes missing 0); a 255th
// sector on a track (kTooManySectors, left out). A file that ends inside a
// cylinder's cells is read as far as both sides' cells go: the cylinders
// before it whole, its sectors found in what is there (a data field the
// file's end shortens kept in part, marked partial), and the disk's
// salvage naming the place.
#pragma once

#include <cstdint>
#include <span>

#include "formats/io.h"
#include "formats/loss.h"
#include "teledisk/model.h"

namespace td0::formats {

struct HfeTiming {
  std::uint16_t bit_rate_kbps = 250;
  std::uint16_t rpm = 300;
  bool all_fm = false;      // the header's encoding FM, FM cells as they are
  bool doubled_fm = false;  // FM tracks among MFM ones: two cells per FM cell
  std::size_t track_bytes = 0;  // bytes of cells per side in a rotation
};

// The timing WriteHfe uses for `disk`, as above.
HfeTiming ChooseHfeTiming(const DiskImage& disk) noexcept;

// No bytes for a disk read without its data (DiskImage::holds_data).
// `refer_to_disk`: the cells are pieces, a cylinder's each, made as they
// are written (FormatOutput::piece, WriteOptions::refer_to_disk).
FormatOutput WriteHfe(const DiskImage& disk, bool refer_to_disk = false);

// Why a file cannot be read as an HFE (ReadFailure::code), and where
// (ReadFailure::offset; track: the cylinder's entry in the track list).
enum class HfeError : int {
  kNone,
  kSignature,          // neither "HXCPICFE" nor "HXCHFEV3" at offset 0
  kVersion3,           // "HXCHFEV3": a version this reader does not read
  kHeaderCutShort,     // the file ends inside the header's first 26 bytes (offset 0)
  kBadSides,           // a side count other than 1 or 2 (offset 0x0A)
  kTrackListPastEnd,   // the track list's block starts past the file's end (offset 0x12)
  kTrackListCutShort,  // the file ends inside the track list (offset: the entry cut)
  kTrackPastEnd,       // the first cylinder's cells start past the file's end (offset: its track list entry);
                       // cells that reach past it after a start within are read as far as they go
  kTooLarge,           // the sectors' data outgrow kMaxDiskBlobSize (offset: the cylinder's first block)
};

// kSignature for "HXCPICFE" or "HXCHFEV3", else kNone.
Confidence IdentifyHfe(std::span<const std::uint8_t> bytes) noexcept;

// Reads an HFE v1 image as above, never past the end of `bytes`; bad
// input gives a failure with its HfeError and an empty disk, never a throw
// (std::bad_alloc aside). Time and memory are linear in the file's size.
ReadResult ReadHfe(std::span<const std::uint8_t> bytes, const ReadOptions& options = {});

}  // namespace td0::formats
