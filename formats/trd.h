// TRD images (.trd): a TR-DOS disk's sectors back to back, 16 sectors of
// 256 bytes a track in ID order 1..16, the tracks cylinder 0 side 0,
// cylinder 0 side 1, cylinder 1 side 0, ... (a single-sided disk cylinder
// by cylinder). No header, no signature, no IDs, marks or rate: the disk's
// shape is in its own system sector (trdos.h; bytes 0x800..0x8FF of the
// file), or else in the file's size.
#pragma once

#include <cstdint>
#include <span>

#include "formats/io.h"
#include "teledisk/model.h"

namespace td0::formats {

// Why a file cannot be read as a TRD (ReadFailure::code).
enum class TrdError : int {
  kNone,
  kEmpty,       // the file holds no byte (offset 0)
  kPartSector,  // the size is not a whole number of 256-byte sectors (offset: the cut sector; track, sector: its place)
  kTooLarge,    // more than 255 cylinders (offset: where the 256th starts)
};

// kContent when the system sector's mark and disk type are there and the
// file has that disk's size, or is cut after the last sector in use
// (trdos::ShapeOfImage). kSize for the whole size of a disk type (163840,
// 327680 or 655360 bytes) alone: a raw image claims those sizes too and,
// earlier in the catalogue, keeps them (a PC disk of 160K or 320K, or a
// 640K disk of 16 x 256 that raw reads in the same layout). Else kNone.
// Reads the system sector only.
Confidence IdentifyTrd(std::span<const std::uint8_t> bytes) noexcept;

// The disk of a TRD. Its shape is the system sector's disk type when the
// mark is there and the file has the type's size. Otherwise the shape comes
// from the size, and a loss says why (kTrdosNoDiskType, or kTrdosTypeSize
// with the type byte): the whole size of a disk type is that type (the one
// of the system sector's sides where two have it); any other size has the
// system sector's sides (2 without a disk type) and the cylinders it fills,
// the last perhaps in part. Sectors a last track lacks are IDs without
// data. A size not a whole number of sectors fails (kPartSector), as does
// an empty file or one past 255 cylinders. Never reads past `bytes`.
//
// The disk: trdos::BuildDisk, a track per place in file order with IDs
// C = cylinder, H = side, R = 1..16, 256 bytes each. The file records no
// data rate, drive type, stepping or DOS-allocation flag (not_recorded):
// 250 kbps, the drive type guessed from the cylinders (the disk type's,
// when it has more: a file cut short is still a disk of that drive),
// stepping 0.
ReadResult ReadTrd(std::span<const std::uint8_t> bytes, const ReadOptions& options = {});

// The TRD of a disk: its places (cylinders 0 to the last one holding a
// track; one side, or two when any track is on side 1), each the sectors
// 1..16 of 256 bytes of its track. What is not that layout is written as
// far as it goes, with a loss per place: a place without a track
// (kTrackMissing) and an ID the track lacks or has without data
// (kSectorMissing) are zeros; a sector of another ID or size, a second one
// of an ID, or one without an ID is left out (kSectorNotInLayout,
// kSectorWithoutId); a CRC-error mark or damaged data (a failed check, a
// partial sector), a deleted or duplicate mark, an ID naming
// another place (kIdOtherPlace) and an FM track (kSingleDensity) keep their
// data without the mark; other heads, a second track at a place and the
// image's track order as place_tracks.h says. Sectors without data at the
// disk's end are not written, and no loss: a TRD cut after its last
// sector in use reads back as it was. kNoSectors for a disk without a
// sector of data to write.
// kDataNotKept for a disk read without its data (DiskImage::holds_data).
WriteResult WriteTrd(const DiskImage& disk, const WriteOptions& options = {});

}  // namespace td0::formats
