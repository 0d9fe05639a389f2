// The compressing side of the 12-bit LZW of Teledisk 1.x images, for making
// compressed fixtures from plain ones, and the block packing on its own for
// hand-made (odd, full or damaged) blocks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tests/support/image_builder.h"

namespace td0::test {

using LzwCodes = std::vector<std::uint16_t>;

// Greedy longest matches against a table that starts afresh with every block
// of 4096 codes and stops growing at 4096 entries; one list per block.
std::vector<LzwCodes> ParseLzw(std::span<const std::uint8_t> data);

// One block: the nibble count 3 x codes (or `nibbles` when given), then the
// codes two to three bytes, an odd last one in two.
Bytes LzwBlock(const LzwCodes& codes);
Bytes LzwBlock(const LzwCodes& codes, std::uint16_t nibbles);

// ParseLzw and LzwBlock in one: blocks that expand to exactly `data`.
Bytes CompressLzw(std::span<const std::uint8_t> data);

}  // namespace td0::test
