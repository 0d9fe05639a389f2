// The words the td0 command gives to what the core reports as data: check
// values in hex, compression and flag names, the places of mismatches, and
// why a disk does not lay out as a raw image.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "teledisk/model.h"
#include "teledisk/raw_image.h"
#include "teledisk/records.h"

namespace td0::cli {

// "0x1A2B" for digits 4, "0x1A" for 2: a check value or a byte.
std::string Hex(unsigned value, int digits);

// "none", "LZSS-Huffman" or "LZW".
const char* CompressionName(Compression compression) noexcept;

// The sector flag bits a Teledisk image can carry, in bit order.
struct SectorFlagText {
  std::uint8_t bit;
  const char* name;   // in words: "data CRC error"
  const char* token;  // one word for tables: "crc-error"
};
inline constexpr std::array<SectorFlagText, 6> kSectorFlags = {{
    {kFlagDuplicate, "duplicate", "duplicate"},
    {kFlagCrcError, "data CRC error", "crc-error"},
    {kFlagDeleted, "deleted data", "deleted"},
    {kFlagSkipped, "skipped (not allocated)", "skipped"},
    {kFlagIdWithoutData, "ID without data", "no-data"},
    {kFlagDataWithoutId, "data without ID", "no-id"},
}};
// The bits of `flags` that kSectorFlags does not name.
constexpr std::uint8_t UnnamedSectorFlags(std::uint8_t flags) noexcept {
  std::uint8_t named = 0;
  for (const auto& f : kSectorFlags) named = static_cast<std::uint8_t>(named | f.bit);
  return static_cast<std::uint8_t>(flags & ~named);
}

// "cylinder 3 side 1", with " (single density)" when bit 7 of the side is set.
std::string DescribeTrack(const TrackInfo& track);

// Where a mismatch lies and what differs:
// "cylinder 3 side 1 sector 7: data check stored 0x12, computed 0x5A".
std::string DescribeMismatch(const DiskImage& disk, const CheckMismatch& mismatch);

// "1-9", or "1,3,5" when not contiguous; "none" for no IDs.
std::string IdRange(const std::vector<std::uint8_t>& ids);

// The track and why it breaks the grid: "cylinder 15 side 0: 8 sectors where
// the others have 9".
std::string DescribeIrregularTrack(const IrregularTrack& track);

// "cylinder 1 side 1 sector 9".
std::string DescribeGridPlace(const GridPlace& place);

}  // namespace td0::cli
