// Extended and standard DSK (.dsk) images: Extended ones written from the
// Teledisk model, both kinds read back into it.
//
// The file is a disk block of 256 bytes, then each track's block in place
// order: cylinder 0 side 0, cylinder 0 side 1, cylinder 1 side 0, ...
//
//   disk block  offset  size  meaning
//               0x00    34    "EXTENDED CPC DSK File\r\nDisk-Info\r\n"; a
//                             standard DSK "MV - CPCEMU Disk-File\r\n" and
//                             "Disk-Info\r\n" (read by the first 21 and 8
//                             bytes)
//               0x22    14    the creator, "td0", zero padded (not read:
//                             it names a program, it is no comment)
//               0x30    1     cylinders
//               0x31    1     sides (1 or 2; 0 with no cylinders)
//               0x32    2     Extended: unused, 0. Standard: every track
//                             block's size in bytes, its 256-byte head
//                             included (16-bit little-endian); 0 for none
//   Extended    0x34    n     each place's track block size in units of
//                             256 bytes, cylinders * sides of them in place
//                             order (at most 204); 0 a place without a
//                             block, an unformatted track. The writer gives
//                             every place a block: libdsk refuses to read a
//                             place of size 0
//   track block 0x00    13    "Track-Info\r\n", zero padded (read by its
//                             first 10 bytes)
//               0x0D    3     unused, 0
//               0x10    1     cylinder
//               0x11    1     side
//               0x12    1     data rate: 0 unknown, 1 250 or 300 kbps,
//                             2 500 kbps, 3 1 Mbps
//               0x13    1     recording: 0 unknown, 1 FM, 2 MFM (both
//                             read in either kind; a standard DSK has 0s)
//               0x14    1     the size code most of its sectors have.
//                             Standard: each sector's data take 128 << it
//                             bytes of the block, whatever the sector's N
//               0x15    1     sector count (at most 29: the list ends in
//                             the block's head)
//               0x16    1     gap 3 length, 0x4E (only formatting uses it)
//               0x17    1     filler byte, 0xE5 (likewise)
//               0x18    8 per sector, in the order they lie on the track:
//                             C, H, R, N of its ID, the controller's status
//                             bytes ST1 and ST2, and in an Extended DSK the
//                             data's stored length (16-bit little-endian)
//               0x100         the sectors' data one after another, the
//                             block padded with zeros to its size
//
// Status bits written: a data CRC error (0x02) sets bit 5 of ST1 and of
// ST2, a deleted mark (0x04) bit 6 of ST2; a sector without data has length
// 0 and bit 0 of ST1 and of ST2 (no data address mark).
//
// Writing: the model's tracks are placed by their cylinder and side; a place
// without a track, or with none of its sectors to write, gets a block
// without sectors (an unformatted track). An Extended DSK cannot carry,
// and the writer reports (loss.h): a second track at one place (left out)
// and the image's own track order where it differs from place order; heads
// other than 0 and 1, and places past the 204th (left out); a track block
// past 255 units (left out); sectors past the 29th of a track; a sector
// recorded without an ID (left out); the duplicate mark and the difference
// between skipped and without data (the sectors are kept); a mark on a
// sector without data. Not carried and not reported, as for ImageDisk
// (imd.h): the comment, drive type, stepping, DOS-allocation flag (header
// fields, format.h), the rate beyond what the data rate byte tells, check
// values.
//
// Reading takes time and memory in line with the file (the model's data
// are capped by kMaxDiskBlobSize) and never reads past its end. Every place
// is a model track, in place order, so a place's index is its track's
// (failures and losses name it, and a sector by its index in the block's
// list): the block's cylinder and side as it gives them (the side's low
// seven bits), bit 7 of the side for FM (recording 0 reads as MFM); a place of size 0 a track without
// sectors. Its sectors in list order with their IDs and flags from the
// status bytes:
//   ST2 bit 5    a CRC error in the data field: the CRC-error flag (0x02),
//                with or without ST1 bit 5 beside it
//   ST2 bit 6    a deleted-data (control) mark: the deleted flag (0x04)
//   bit 0        of ST1 or ST2 (no address mark), or an Extended length
//                of 0: an ID without data (0x20) and no other flag
//   ST1 bit 5    without ST2 bit 5, a CRC error in the ID field: the model
//                has no mark for it (kIdCrcError); the sector is kept
//   the others   tell how the disk was read (end of cylinder, overrun, no
//                data found, wrong cylinder, ...), not what it holds: unread
// A sector holds 128 << N bytes: N up to 7, N of 8 or more only without
// data (with data it is left out, kSectorSize). An Extended DSK's stored
// length may differ from that: fewer bytes are padded with zeros
// (kStoredShort), a whole number of copies (weak or random data) keeps the
// first (kWeakCopies), more that are not keep the first 128 << N
// (kStoredLong); the bytes stored for a sector without a data mark are
// dropped (kDataWithoutMark). A standard DSK's sector has 128 << the
// track's size code bytes, cut at the block's end: fewer than its N says
// are padded with zeros (kStoredShort), more are the format's own padding.
//
// The header: the rate most tracks name (1 250 kbps, 2 500 kbps, the
// lower on a tie); a track naming another, or 1 Mbps, which the model has
// no code for, is reported (kDataRate, value its kbps); with no track
// naming a rate, 250 kbps and kFieldDataRate among the fields not
// recorded. FM (bit 7) when every block records FM; the sides of the disk
// block; the drive type guessed by imd.h's GuessDriveType from the rate
// and the last cylinder; stepping 0, no DOS allocation, no comment.
//
// Malformed input fails with its EdskError, the offset and the track. A file
// that ends inside a track block's head or a sector's stored bytes, or
// before a block the table lists, is damaged: it is read as far as it goes
// (the places before the cut, a sector cut short kept in part and marked
// partial) and the disk's salvage names the place, so that the part is
// never passed off as the whole.
// A file cut short only in its last block's zero padding reads whole, as
// nothing of the disk is missing. Bytes after the last block are not read,
// unless they start another track block: then the disk block leaves out
// tracks the file holds (an unfinished write leaves a table of zeros), and
// the file fails (kUnlistedTrack) rather than read without them.
#pragma once

#include <cstdint>
#include <span>

#include "formats/io.h"
#include "formats/loss.h"
#include "teledisk/model.h"

namespace td0::formats {

// No bytes for a disk read without its data (DiskImage::holds_data).
// `refer_to_disk`: the sectors' data are inserts (FormatOutput::inserts,
// WriteOptions::refer_to_disk).
FormatOutput WriteEdsk(const DiskImage& disk, bool refer_to_disk = false);

// Why a file cannot be read as a DSK (ReadFailure::code). The offset is
// the byte named; the track the place whose block holds it, and the sector
// its index in the block's list, where the error has them.
enum class EdskError : int {
  kNone,
  kSignature,          // neither "EXTENDED CPC DSK File" nor "MV - CPC" at offset 0
  kDiskBlockCutShort,  // the file ends inside the 256-byte disk block (offset: the file's size)
  kSides,              // sides other than 1 or 2 (0 only with no cylinders) (offset 0x31)
  kTrackTable,         // Extended: more places than the disk block's table holds, 204 (offset 0x30)
  kTrackSize,          // standard: a track size of 1 to 255, less than a block's head (offset 0x32)
  kTrackOutsideFile,   // unused: a file that ends before a listed block is salvaged
  kTrackCutShort,      // unused: a file that ends inside a block's head is salvaged
  kTrackSignature,     // a track block that does not start "Track-Info" (offset: the block)
  kTooManySectors,     // a sector list longer than the block's head: more than 29 (offset: the count)
  kDataPastBlock,      // a sector's stored bytes run past its track block (offset: the bytes)
  kDataCutShort,       // unused: a file that ends inside a sector's bytes is salvaged
  kTooLarge,           // the sectors' data outgrow kMaxDiskBlobSize (offset: the sector's bytes)
  kUnlistedTrack,      // a track block after the last the disk block lists (offset: the block; track: its place)
};

// kSignature for an Extended or a standard DSK's signature, else kNone.
Confidence IdentifyEdsk(std::span<const std::uint8_t> bytes) noexcept;

// Reads an Extended or a standard DSK as described above, never past the
// end of `bytes`; bad input gives a failure and an empty disk, never a
// throw (std::bad_alloc aside).
ReadResult ReadEdsk(std::span<const std::uint8_t> bytes, const ReadOptions& options = {});

}  // namespace td0::formats
