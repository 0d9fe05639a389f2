// Walks a Teledisk image field by field, keeping what a load throws away (the
// stored check values, the flags, the track layout), so that tests can
// compare images and recompute their checks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace td0::test {

struct WalkedSector {
  std::uint8_t id_cylinder = 0, id_side = 0, id_sector = 0, size_code = 0, flags = 0;
  std::uint8_t data_check = 0;
  bool has_data = false;
  std::vector<std::uint8_t> data;  // the expanded block
};

struct WalkedTrack {
  std::uint8_t sector_count = 0, cylinder = 0, side = 0, check = 0;
  std::vector<WalkedSector> sectors;
};

struct WalkedImage {
  enum Status {
    kOk,
    kNotExpanded,  // a compressed image whose expansion gave nothing
    kMalformed,    // cut short, or a block not the size of its sector
  } status = kMalformed;
  std::vector<std::uint8_t> header;   // the 12 bytes
  std::vector<std::uint8_t> comment;  // the comment header and text; empty without
  std::vector<WalkedTrack> tracks;
  bool ended_at_marker = false;
};

// Walks `image` (expanding a "td" one first) as a load does: every sector
// header six bytes, a data block unless (Flags & 0x30) or SizeCode >= 8, the
// end at a SectorCount or Cylinder of FF or at the end of the data.
WalkedImage WalkImage(std::span<const std::uint8_t> image);

// Every stored check of `image` that differs from the one recomputed,
// described; empty when all agree.
std::vector<std::string> CheckMismatches(const WalkedImage& image);

}  // namespace td0::test
