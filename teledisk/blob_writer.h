// The host blob's writer: the sector records of a "DISK" chunk as a plain
// Teledisk image, as a save writes it. (image_writer.h writes the model of
// a whole image instead.)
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
// silently missing (WriteProblem), and so do records with data 4 GiB or more
// past the first: the writer keeps places in 32 bits, as the host counts its
// blob.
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
  kInputTooLarge,  // a record with data starts 4 GiB or more past the first record
};

// The two passes of a write, split so that a caller can refuse before it
// touches its output.
class TelediskWriter {
 public:
  // The first pass: walks the records from input's position (the chunk's
  // DiskPrefix, skipped unread) to the terminator byte FF or the end of the
  // input, reads each head once and notes what is written of it and where
  // its data lie. Data bytes are skipped, not read. Keeps a reference to
  // `input` for WriteTo. All memory of the write is allocated here
  // (std::bad_alloc when there is none): 16 bytes per record with data (room
  // for one per 138 bytes of input is made at once, the rest grows) and a
  // 48 KiB output buffer.
  explicit TelediskWriter(Stream& input);

  WriteProblem problem() const noexcept { return problem_; }
  std::uint8_t sides() const noexcept { return sides_; }
  std::size_t records() const noexcept { return records_; }
  std::size_t sectors() const noexcept { return sectors_; }
  std::size_t tracks() const noexcept { return tracks_; }

  // The second pass: writes the image to `output` from its position on,
  // reading the data of each written record, not its head again. Writes
  // nothing when problem() is not kNone. A record whose data the input cuts
  // short is padded with zeros. Allocates nothing. Returns whether `output`
  // took every byte.
  bool WriteTo(Stream& output);

 private:
  // The head of a record in front of its data, and the SectorHeader,
  // DataCheck, BlockLength and Encoding written in front of the data.
  static constexpr std::size_t kHeadSize = 10;
  static constexpr std::size_t kSectorLeadSize = 9;
  static constexpr std::size_t kSectorNumbers = 256;

  // A record to write, as the first pass read its head: what WriteTo needs
  // of it, so that the head is not read again. Its place is counted from the
  // first record's head in 32 bits, as the host counts its blob's size.
  struct Entry {
    std::uint32_t place;  // where its head starts
    std::uint16_t data_length;
    std::uint16_t row;    // cylinder * 2 + side
    // In the order of the head: the compiler then copies them at once.
    std::uint8_t side_byte;
    std::uint8_t id[3];      // IdCylinder, IdSide, IdSector, as written
    std::uint8_t size_code;  // from data_length
  };
  static_assert(sizeof(Entry) == 16, "the memory of a write, as counted above");

  void Index();
  // Leaves in entries_ only the records to write, in the order written, and
  // checks them track by track.
  void Arrange();
  // Sorts the records of one track, [first, last), by sector number, keeps
  // the last of each number and moves them to `out`; returns the end.
  std::size_t ArrangeTrack(std::size_t first, std::size_t last, std::size_t out);
  bool CheckTrack(std::size_t first, std::size_t last);
  // Writes out what staging_ holds. Output goes through it so that a sector
  // is one copy and a file sees few large writes.
  bool Flush(Stream& output);

  Stream& input_;
  // Where the first record's head lies in the input.
  std::uint64_t first_record_ = 0;
  // The records with data, in input order; after the first pass the ones to
  // write, track by track, sector numbers ascending.
  std::vector<Entry> entries_;
  // For a track whose records are out of order or repeat a sector number:
  // the last record of each sector number, and the track sorted.
  std::vector<std::size_t> slots_;
  std::vector<Entry> sorted_;
  // Output not yet written, staged_ bytes of it.
  std::vector<std::uint8_t> staging_;
  std::size_t staged_ = 0;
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
