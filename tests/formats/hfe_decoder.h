// A small HFE reader for the tests: the header, the track list, each side's
// cells unpacked (first cell in each byte's least significant bit), and an
// MFM and FM decoder that finds the index, ID and data marks by their
// missing clocks and reads each field with its CRC checked. Written from
// the format's description, not from the writer, so that the two disagree
// where either is wrong.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "teledisk/model.h"

namespace td0::test {

struct DecodedSector {
  bool has_id = false;
  std::uint8_t cylinder = 0, head = 0, sector = 0, size_code = 0;
  bool id_crc_ok = false;
  bool has_data = false;
  bool deleted = false;  // an F8 data mark
  bool data_crc_ok = false;
  std::vector<std::uint8_t> data;
};

struct DecodedTrack {
  std::size_t cell_bytes = 0;  // of this side
  bool index_mark = false;
  bool halved = false;         // FM read at every second cell
  std::vector<DecodedSector> sectors;
};

struct DecodedHfe {
  std::string error;  // empty when the file is whole
  unsigned cylinders = 0, sides = 0, encoding = 0, bit_rate = 0, rpm = 0, interface_mode = 0;
  std::array<std::uint8_t, 4> track0{};  // own encoding and encoding, side 0 then side 1
  std::vector<unsigned> lengths;        // each cylinder's length field
  std::vector<std::array<DecodedTrack, 2>> tracks;
};

// Decodes every track; FM tracks (by the header's encoding and track 0's
// own) are read at every cell and, finding no mark so, at every second.
// MFM tracks of an FM disk are read as MFM where FM finds nothing.
DecodedHfe DecodeHfe(std::span<const std::uint8_t> file);

// The marks and fields in one side's packed cells.
DecodedTrack DecodeCells(std::span<const std::uint8_t> packed, bool fm);

// Each place's sectors as decoded, a line per place: its ID ("-" for none)
// with " ID-CRC-BAD" where its CRC fails, then its data ("#digest:length",
// " del" for an F8 mark, " bad" for a CRC that fails) or "nodata";
// " NO-INDEX" for a side without an index mark.
std::string DecodedText(const DecodedHfe& decoded);

// What DecodedText gives for the HFE of `disk` with its places up to
// `cylinders` and `sides`: each track's sectors as a drive would find them
// on the disk, a place without a track as one without an index mark.
std::string ExpectedHfeText(const DiskImage& disk, unsigned cylinders, unsigned sides);

}  // namespace td0::test
