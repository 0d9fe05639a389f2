// SCL images (.scl): the files of a TR-DOS disk without the disk.
//
//   offset  size  meaning
//   0x00    8     "SINCLAIR"
//   0x08    1     files
//   0x09    14    per file: name 8, type 1, start 2, length 2, sectors 1
//                 (a TR-DOS catalogue entry without its place, trdos.h)
//   then          each file's sectors, 256 bytes each, in the order above
//   last    4     the sum of every byte before it, 32 bits little-endian
//
// Reading gives the TR-DOS disk that holds the files: 80 cylinders, 2
// sides (disk type 0x16), whatever the files need. That is the disk
// TR-DOS formats and every emulator mounts, and the files never need more
// (more are refused); a smaller one would give a TRD of a size other tools
// do not expect. The files lie in order from track 1 sector 1, the first
// place after the catalogue track, with their entries in the catalogue
// (track 0 sectors 1..8) and a system sector (sector 9) that says where
// the free space starts, how many sectors are free, how many files there
// are and how many of them deleted (a name starting 0x01), the TR-DOS mark
// and a label of eight spaces; every other byte 0.
#pragma once

#include <cstdint>
#include <span>

#include "formats/io.h"
#include "teledisk/model.h"

namespace td0::formats {

// Why a file cannot be read as an SCL (ReadFailure::code). The offset is
// the byte named.
enum class SclError : int {
  kNone,
  kSignature,        // no "SINCLAIR" at offset 0
  kHeadersCutShort,  // the file ends inside the file count or the headers (offset: the file's size)
  kTooManyFiles,     // more than a catalogue's 128 files (offset 8)
  kNameEnd,          // a name whose first byte is 0, which would end the catalogue (offset: its header)
  kTooLarge,         // the files need more than the disk's 2544 free sectors (offset: the header that passes)
  kDataCutShort,     // the file ends inside the files' sectors or the sum (offset: the file's size)
  kBadSum,           // the sum is not that of the bytes before it: damage (offset: the sum)
  kTrailing,         // bytes after the sum (offset: the first)
};

// kSignature for "SINCLAIR" at offset 0, else kNone.
Confidence IdentifyScl(std::span<const std::uint8_t> bytes) noexcept;

// The TR-DOS disk of an SCL's files, as above; its header as a TRD's
// (trd.h), nothing recorded but the files. Malformed input fails with its
// SclError and an empty disk. Never reads past `bytes`.
ReadResult ReadScl(std::span<const std::uint8_t> bytes, const ReadOptions& options = {});

// The SCL of a TR-DOS disk's files: the catalogue's entries in order up to
// the first whose name starts with byte 0, each with its sectors from its
// first sector and track on (logical, in the disk type's sides). Refused
// (kNotTrdos) for a disk whose track 0 sector 9 has no TR-DOS mark and
// disk type. Losses: a deleted entry, left out (kDeletedFile); a file's
// sector the disk lacks, written as zeros (kTrackMissing, kSectorMissing)
// and a mark on one (damaged data, a failed check or a partial sector, as
// a CRC error), which the data are written without; the sectors past
// the catalogue track that hold data no file holds (kOutsideFiles, one for
// the disk). The label and the rest of track 0 are the format's to leave.
// kDataNotKept for a disk read without its data (DiskImage::holds_data).
WriteResult WriteScl(const DiskImage& disk, const WriteOptions& options = {});

}  // namespace td0::formats
