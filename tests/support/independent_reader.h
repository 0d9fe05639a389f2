// A second reading of a Teledisk body into the records of a "DISK" chunk,
// written apart from teledisk/walk.* (and from everything that uses it)
// from the format's description, so that a misreading the walk shares with
// all of its sinks shows up as a difference from this one.
//
// It reads the body (the bytes after the 12-byte header, expanded when the
// image is compressed) byte by byte through a cursor of its own, in the
// layout of teledisk/records.h, which is the one Teledisk's own images have:
//
//   comment   when announced: a 10-byte header (cut short: nothing more is
//             read) whose bytes 2..3 give the text's length, passed over
//   tracks    SectorCount, Cylinder, Side, TrackCheck; SectorCount FF, or
//             Cylinder FF once two bytes are there, is the end marker; a
//             header cut short otherwise ends the reading
//   sectors   IdCylinder, IdSide, IdSector, SizeCode, Flags, DataCheck
//             (fewer than five of them: the reading ends, no record; the
//             DataCheck alone missing reads as 0); data unless a flag of
//             0x30 is set or SizeCode is 8 or more: a data block of
//             BlockLength, Encoding and its payload, which must give
//             128 << SizeCode bytes
//   records   one per sector header read, in image order: the track's
//             cylinder and side, the ID, SizeCode capped at 4, the data length
//             (0 without data) and the data
//
// Inside a data block a byte past the end of the body reads as 0, as the
// load's do. Records that would make a chunk of kMaxDiskBlobSize bytes or
// more (head, records, terminator) are refused, as the load refuses them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "teledisk/load_error.h"
#include "tests/support/disk_records.h"

namespace td0::test {

struct IndependentReading {
  // kNone when a load takes the body; else why it does not.
  LoadError error = LoadError::kNone;
  // The records read, also when the load fails.
  std::vector<ParsedRecord> records;
};

// The body of an image whose header announces a comment block or not.
IndependentReading ReadBodyIndependently(std::span<const std::uint8_t> body, bool comment_block);

}  // namespace td0::test
