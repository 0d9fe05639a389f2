// ImageDisk (.imd) images: written from the Teledisk model, and read back
// into it.
//
// The file is an ASCII head, then one record per track to the file's end:
//
//   head      "IMD 1.18: DD/MM/YYYY HH:MM:SS" and CR LF, then the comment's
//             text (each zero byte, Teledisk's line break, as CR LF), then 0x1A
//   track     offset  size  meaning
//             0       1     mode: 0, 1, 2 = 500, 300, 250 kbps FM;
//                                 3, 4, 5 = 500, 300, 250 kbps MFM
//             1       1     cylinder
//             2       1     head, 0 or 1; bit 7: a cylinder map follows,
//                           bit 6: a head map follows
//             3       1     sector count n
//             4       1     size code: 0..6, every sector 128 << code bytes;
//                           0xFF: a size table follows the maps
//             5       n     sector map: each sector's ID number, in the
//                           order the sectors lie on the track
//             then    n     cylinder map (head bit 7): each ID's cylinder
//             then    n     head map (head bit 6): each ID's head
//             then    2n    size table (size code 0xFF): each sector's size
//                           in bytes, 16-bit little-endian
//             then          per sector a type byte and its data:
//                           0        none: the data could not be read
//                           1 3 5 7  the sector's bytes
//                           2 4 6 8  one byte, repeated over the sector
//                           1 2 normal, 3 4 deleted-data mark, 5 6 data
//                           error, 7 8 both
//
// Writing keeps the tracks in the model's order and each track's sectors in
// recorded order with their IDs (maps where an ID names another cylinder or
// head than its track, a size table where sizes differ or a size code is
// above 6) and data (one byte where all are equal). Teledisk's flags become
// the type: data CRC error (0x02) a data error, deleted (0x04) a deleted
// mark, without data (0x20) or skipped (0x10) type 0. The mode is the disk's
// data rate, FM where the track's side byte or the header says so.
//
// An ImageDisk cannot carry, and the writer reports (loss.h): a sector
// recorded without an ID (left out); the duplicate mark (0x01) and the
// difference between skipped and without data (the sectors are kept); a
// mark on a sector without data; size codes above 8 (left out); heads other
// than 0 and 1 (the track left out); a rate code other than 0..2 (written
// as 250 kbps); a 0x1A in the comment (the text is cut there); a comment
// date that is no calendar time (a month of 13: `date` is written instead).
// Not carried and not reported as a loss of the disk, since they describe
// the drive Teledisk read the disk in rather than the disk: the drive
// type, the stepping and the DOS-allocation flag (header fields: the
// catalogue names them, format.h); the header's
// data rate byte beyond its rate and FM bit; check values, which the
// format has none of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/io.h"
#include "formats/loss.h"
#include "teledisk/model.h"

namespace td0::formats {

// No bytes for a disk read without its data (DiskImage::holds_data).
// `refer_to_disk`: the data of sectors stored as they are are inserts
// (FormatOutput::inserts, WriteOptions::refer_to_disk).
FormatOutput WriteImd(const DiskImage& disk, const ImdWriteOptions& options = {}, bool refer_to_disk = false);

enum class ImdError {
  kNone,
  kSignature,       // the file does not start with "IMD "
  kNoHeadEnd,       // no 0x1A ends the ASCII head
  kTrackCutShort,   // unused: a file cut short is salvaged (DiskImage::salvage)
  kBadMode,         // a mode above 5
  kBadHead,         // a head other than 0 or 1 (beside the map bits)
  kBadSizeCode,     // a size code above 6 that is not 0xFF
  kMapsCutShort,    // unused, as kTrackCutShort
  kBadSectorType,   // a sector type above 8
  kDataCutShort,    // unused, as kTrackCutShort
  kTooLarge,        // the sectors' data outgrow kMaxDiskBlobSize
};

// kSignature for a file starting "IMD ", else kNone.
Confidence IdentifyImd(std::span<const std::uint8_t> bytes) noexcept;

// Reads `bytes`, never past their end; bad input gives a failure with its
// ImdError, the byte offset and the track record it lies in (none in the
// head), never a throw (std::bad_alloc aside). A file cut short after its
// head is read as far as it goes: the tracks read whole, the track being
// read with the sectors before the cut, a sector whose data the cut
// shortens kept in part (marked partial), and the disk's salvage naming
// the place (a track cut inside its head or maps is left out).
//
// The disk as the Teledisk model, which TelediskImageBytes writes as a
// plain image. A head date that is no calendar time of the years
// 1900..2155 (a Teledisk comment's) reads as kImdFallbackDate. The header
// is derived from the tracks: the data rate most tracks have, FM (bit 7)
// when every track is FM, 2 sides when a track is on head 1, version 21;
// the drive type, stepping and DOS-allocation flag are not recorded
// (not_recorded): stepping 0, no DOS allocation, and a drive type guessed
// from the rate and cylinders: 250 kbps 1 (5.25" 360K) up to cylinder 44,
// else 3 (3.5" 720K); 300 kbps 2 (5.25" 1.2M); 500 kbps 2 up to cylinder
// 44, else 4 (3.5" 1.44M). The comment, dated from the head, when the head
// has text: its bytes as they are, each CR LF a zero byte (the Teledisk
// line break), so that a comment written from Teledisk reads back byte for
// byte. Each track's side byte has bit 7 for an FM mode; sector flags from
// the types: 0x20 for type 0, 0x04 deleted, 0x02 data error.
//
// Losses: what the model cannot hold: a track whose rate is not the disk's
// (kDataRate, value the kbps), a sector size other than 128 << n
// (kSectorSize, left out), a comment past 65535 bytes (kCommentText, cut),
// a 255th sector on a track (kTooManySectors, left out).
//
// Bounds (teledisk/limits.h): the tracks after the first kMaxTracks are not
// read; the disk holds those before, and tracks_past_limit the offset of the
// first one left (damage, not a failure).
ReadResult ReadImd(std::span<const std::uint8_t> bytes, const ReadOptions& options = {});

// The drive type ReadImd chooses for a disk of `rate_code` whose last
// cylinder is `last_cylinder`.
std::uint8_t GuessDriveType(unsigned rate_code, unsigned last_cylinder) noexcept;

}  // namespace td0::formats
