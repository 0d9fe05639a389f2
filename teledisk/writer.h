// Writing the sector records of a "DISK" chunk as a plain Teledisk image.
//
// What is written, all multi-byte values little-endian:
//
//   ImageHeader   54 44 00 00 15 00 02 00 00 Sides HeaderCheck(2)
//                 "TD", volume 0, version 21, drive type 2, no comment;
//                 Sides is 2 when any record lies on side 1, else 1
//   per track     SectorCount Cylinder Side TrackCheck
//                 one for each cylinder 0..254 and side 0..1 holding written
//                 sectors, in that order; Side is the records' side byte
//   per sector    IdCylinder IdSide IdSector SizeCode 00 DataCheck
//                 BlockLength(2) = size + 1, Encoding 00, then `size` bytes;
//                 in ascending IdSector order within the track
//   end           FF 00 00 00
//
// The size code comes from DataLength alone (the record's SizeCode is not
// used): DataLength rounded up to a multiple of 128, then down to 128 times a
// power of two. The data is cut to that size or padded with zeros. Records
// without data are not written; of records with the same cylinder, side and
// IdSector the last one is written.
//
// Side bytes 0x80 and 0x81 are sides 0 and 1 of a single-density track: they
// share the rows of 0 and 1 and are written as they are.
//
// Records the format cannot carry make the whole image unwritable rather than
// silently missing (WriteProblem).
#pragma once

#include <cstdint>
#include <vector>

#include "stream/stream.h"

namespace td0 {

enum class WriteProblem {
  kNone,
  kSide,           // a Side byte other than 0, 1, 0x80, 0x81
  kSectorTooLarge, // more than 32640 data bytes: size code 8 or more reads as "no data"
  kTrackFull,      // 255 or more sectors on one track: SectorCount 255 ends an image
  kMixedDensity,   // one track's sectors with side bytes both with and without bit 7
  kRecordCutShort, // the input ends inside a record head
};

// A short sentence for `problem`, or nullptr for kNone.
const char* WriteProblemMessage(WriteProblem problem) noexcept;

// The two passes of a write, split so that a caller can refuse before it
// touches its output.
class TelediskWriter {
 public:
  // The first pass: walks the records from input's position (the chunk's
  // DiskPrefix, skipped unread) to the terminator byte FF or the end of the
  // input, and notes where each record to be written starts. Data bytes are
  // skipped, not read. Keeps a reference to `input` for WriteTo. All memory
  // of the write is allocated here (std::bad_alloc when there is none).
  explicit TelediskWriter(Stream& input);

  WriteProblem problem() const noexcept { return problem_; }
  std::uint8_t sides() const noexcept { return sides_; }
  std::size_t records() const noexcept { return records_; }
  std::size_t sectors() const noexcept { return sectors_; }
  std::size_t tracks() const noexcept { return tracks_; }

  // The second pass: writes the image to `output` from its position on,
  // reading each written record again. Writes nothing when problem() is not
  // kNone. A record whose data the input cuts short is padded with zeros.
  // Allocates nothing. Returns whether `output` took every byte.
  bool WriteTo(Stream& output);

 private:
  static constexpr std::size_t kCylinders = 255;
  static constexpr std::size_t kSides = 2;
  static constexpr std::size_t kSectorNumbers = 256;
  // SectorHeader, DataCheck, BlockLength and Encoding in front of the data.
  static constexpr std::size_t kSectorLeadSize = 9;

  void Index();
  void CheckTracks();
  std::uint64_t& Entry(std::size_t cylinder, std::size_t side, std::size_t sector) {
    return index_[(cylinder * kSides + side) * kSectorNumbers + sector];
  }
  std::size_t& Count(std::size_t cylinder, std::size_t side) { return counts_[cylinder * kSides + side]; }

  Stream& input_;
  // Per cylinder, side and sector number: where the record to write starts,
  // or 0 for none (a record never starts at 0: the DiskPrefix comes first).
  std::vector<std::uint64_t> index_;
  // Per cylinder and side: how many entries of its row are set, so that the
  // passes over the index skip empty tracks.
  std::vector<std::size_t> counts_;
  // One sector as written: the nine bytes before the data, then the data.
  std::vector<std::uint8_t> sector_;
  WriteProblem problem_ = WriteProblem::kNone;
  std::uint8_t sides_ = 1;
  std::size_t records_ = 0;
  std::size_t sectors_ = 0;
  std::size_t tracks_ = 0;
};

// Both passes: writes the records at input's position to `output` as a plain
// Teledisk image, or writes nothing and names why not.
WriteProblem WriteTeledisk(Stream& output, Stream& input);

}  // namespace td0
