// An image's records as plain values (the stored check values, the flags, the
// track layout, each sector's expanded data), so that tests can compare
// images field by field. The walk itself is ReadDiskImage's (teledisk/model.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace td0::test {

struct WalkedSector {
  std::uint8_t id_cylinder = 0, id_side = 0, id_sector = 0, size_code = 0, flags = 0;
  std::uint8_t data_check = 0;  // as stored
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
    kMalformed,    // refused, cut short, or a block not the size of its sector
  } status = kMalformed;
  std::vector<std::uint8_t> header;   // the 12 bytes
  std::vector<WalkedTrack> tracks;
  bool ended_at_marker = false;
  // Every stored check that differs from the one recomputed, described.
  std::vector<std::string> mismatches;
};

// Walks `image` (expanding a "td" one first) as a load does: every sector
// header six bytes, a data block unless (Flags & 0x30) or SizeCode >= 8, the
// end at a SectorCount or Cylinder of FF or at the end of the data.
WalkedImage WalkImage(std::span<const std::uint8_t> image);

// Every stored check of the walked image that differs from the one
// recomputed, described; empty when all agree.
inline const std::vector<std::string>& CheckMismatches(const WalkedImage& image) { return image.mismatches; }

}  // namespace td0::test
