// Raw images (.img, .ima): a disk's sectors back to back, cylinder by
// cylinder, side by side, each track's sectors in ascending ID order, every
// sector of one size. Nothing else is in the file: no IDs, no marks, no
// data rate, no header. The layout comes from the caller (--geometry), or
// from what the first sectors or the size tell:
//
//   sector at byte  ((cylinder * sides + side) * sectors + (R - first)) * size
//
//   PC boot sector (the first sector)
//             offset  size  meaning
//             0x00    3     a jump: EB xx 90 or E9 xx xx
//             0x0B    2     bytes per sector: 128..4096, a power of two
//             0x0D    1     sectors per cluster: a power of two
//             0x0E    2     reserved sectors: 1 or more
//             0x10    1     FATs: 1 or 2
//             0x13    2     total sectors; 0: the 32-bit count at 0x20
//             0x18    2     sectors per track: 1..63
//             0x1A    2     heads: 1 or 2
//             0x20    4     total sectors, when the count at 0x13 is 0
//
//   TR-DOS system sector (track 0 sector 9: 256-byte sectors 1..16, so
//   bytes 0x800..0x8FF of the file)
//             0x8E1   1     first free sector of the first free track, 0..15
//             0x8E2   1     first free track (cylinder * sides + side)
//             0x8E3   1     disk type: 0x16 80 cylinders 2 sides, 0x17 40
//                           and 2, 0x18 80 and 1, 0x19 40 and 1
//             0x8E7   1     0x10, the TR-DOS mark
//
// Multi-byte fields are little-endian.
#pragma once

#include <cstdint>
#include <span>

#include "formats/io.h"
#include "teledisk/model.h"

namespace td0::formats {

// Why a file cannot be read as a raw image (ReadFailure::code).
enum class RawError : int {
  kNone,
  kNoGeometry,    // nothing in the file tells its layout: --geometry must
  kGeometrySize,  // the file is longer than the geometry
  kBadGeometry,   // a geometry no disk has: a size not 128 << n (n up to 7), a count of 0,
                  // more than 255 cylinders or sectors, more than 2 sides, IDs past 255
  kTooLarge,      // the geometry's sectors outgrow kMaxDiskBlobSize
};

// How sure the file is a raw image. kContent for a PC boot sector whose
// fields agree with each other and with the file (its total sectors times
// bytes per sector are the file's size, or within one cylinder of it when
// the jump is there too: disks imaged with a 41st cylinder, or cut a
// track short; the file a whole number of sectors and at most 255
// cylinders). kSize for a size of the table below alone, or for a TR-DOS
// system sector whose disk type's size the file has, or cut after the
// last sector in use (trdos::ShapeOfImage): that is a TRD's content, and
// the TRD entry claims it (trd.h); else kNone. Reads the first sectors
// only.
Confidence IdentifyRaw(std::span<const std::uint8_t> bytes) noexcept;

// Reads `bytes` in options.geometry, whatever the file's content or size
// says; without one in the layout the boot sector gives, then the TR-DOS
// system sector, then the size:
//
//   163840   40 x 1 x 8 x 512     368640   40 x 2 x 9 x 512
//   184320   40 x 1 x 9 x 512     737280   80 x 2 x 9 x 512
//   327680   40 x 2 x 8 x 512     1228800  80 x 2 x 15 x 512
//   655360   80 x 2 x 16 x 256    1474560  80 x 2 x 18 x 512
//                                 2949120  80 x 2 x 36 x 512
//
// (TR-DOS disks of 40 cylinders or one side have PC sizes and read as the
// PC disk unless their system sector says otherwise.) Nothing found:
// kNoGeometry. The cylinders of a boot sector's layout are as many as the
// file fills, the last one perhaps in part.
//
// A file shorter than its geometry, ending on a sector's end, reads the
// sectors it lacks as IDs without data (flag 0x20), with no loss: the
// model holds what the file says of them, which is nothing (TR-DOS files
// cut after the last sector in use read so). A file ending inside a
// sector is cut short: that sector is kept as far as it goes, marked
// partial, and the disk's salvage names it (the sectors after it read as
// above). A file longer than the geometry fails with kGeometrySize: the
// geometry is then not the file's (offset: where the surplus starts).
// A geometry that no disk has fails with kBadGeometry, one whose sectors
// outgrow kMaxDiskBlobSize with kTooLarge (offset 0 for both). Never reads
// past `bytes`; time and memory linear in the geometry, which is bounded.
//
// The disk: a track per cylinder and side in file order (side byte the
// head, MFM), its sectors IDs C = cylinder, H = side, R = first_sector
// onwards, N the size code, with the file's data and no flags. The file
// records no data rate, drive type, stepping or DOS-allocation flag
// (not_recorded): 500 kbps for an image past 1 MiB with tracks of 15 x 512
// bytes or more (high density), else 250 kbps; 2.88M disks (1 Mbps) get
// 500 kbps too, as Teledisk has no code for more; the drive type from
// GuessDriveType (imd.h); stepping 0, no DOS allocation.
ReadResult ReadRaw(std::span<const std::uint8_t> bytes, const ReadOptions& options = {});

// The raw image of a disk in its own grid (raw_plan.h), cut or padded to
// options.raw.cylinders and sides (0: its own; a new side takes the first
// side's IDs under the next head number). Refused, with nothing written,
// for a disk without a sector of data to lay out (kNoSectors), an image
// past kMaxRawImageSize or a shape past 255 cylinders or 2 sides
// (kTooLarge), and without a fill byte for a track that breaks the grid at
// a place the cut keeps (kIrregular, `irregular`), a sector of the grid
// without data (kWithoutData, `place`) or a pad adding places (kPadding).
// `geometry` is the layout written or refused, `found` the disk's own
// (both set once the disk is planned); `filled` the places written as the
// fill byte, `left_out` the disk's sectors the layout has no place for.
// Losses: a data CRC error (kCrcErrorMark) or deleted mark (kDeletedMark)
// on a sector written, which a raw image cannot show. The comment is not
// a loss here: it is a header field (kFieldComment) the format lacks.
WriteResult WriteRaw(const DiskImage& disk, const WriteOptions& options = {});

}  // namespace td0::formats
