/*
 * Compresses bytes into LZW blocks of 12-bit codes. ParseLzw cuts the data into lists of codes,
 * LzwBlock packs one list behind its nibble count, and CompressLzw joins the blocks. The string
 * table is rebuilt for each list, so a block expands without the one before it.
 */
#include "tests/support/lzw_encoder.h"

#include <unordered_map>

namespace td0::test {

namespace {

constexpr std::size_t kTableSize = 4096;
constexpr std::size_t kBlockCodes = 4096;

}  // namespace

std::vector<LzwCodes> ParseLzw(std::span<const std::uint8_t> data) {
  std::vector<LzwCodes> blocks;
  std::size_t p = 0;
  while (p < data.size()) {
    // (code of a string << 8 | next byte) -> code of the longer string
    std::unordered_map<std::uint32_t, std::uint16_t> table;
    std::size_t next = 256;
    LzwCodes& codes = blocks.emplace_back();
    while (p < data.size() && codes.size() < kBlockCodes) {
      std::uint32_t code = data[p++];
      for (auto it = table.end(); p < data.size() && (it = table.find(code << 8 | data[p])) != table.end(); ++p) {
        code = it->second;
      }
      // AAAA gives 65, 256, 65: the first code adds AA as 256, which the second uses.
      codes.push_back(static_cast<std::uint16_t>(code));
      // The decoder adds this entry when it reads the next code of the block.
      if (p < data.size() && next < kTableSize && codes.size() < kBlockCodes) {
        table.emplace(code << 8 | data[p], static_cast<std::uint16_t>(next++));
      }
    }
  }
  return blocks;
}

Bytes LzwBlock(const LzwCodes& codes) { return LzwBlock(codes, static_cast<std::uint16_t>(3 * codes.size())); }

Bytes LzwBlock(const LzwCodes& codes, std::uint16_t nibbles) {
  Bytes out = {static_cast<std::uint8_t>(nibbles), static_cast<std::uint8_t>(nibbles >> 8)};
  for (std::size_t i = 0; i < codes.size(); i += 2) {
    // The first code takes the low 12 bits: 0x123 and 0x456 make 0x456123, stored as 23 61 45. An
    // odd last 0x123 is stored as 23 01.
    const std::uint32_t pair = (codes[i] & 0xFFFu) | (i + 1 < codes.size() ? (codes[i + 1] & 0xFFFu) << 12 : 0);
    out.push_back(static_cast<std::uint8_t>(pair));
    out.push_back(static_cast<std::uint8_t>(pair >> 8));
    if (i + 1 < codes.size()) out.push_back(static_cast<std::uint8_t>(pair >> 16));
  }
  return out;
}

Bytes CompressLzw(std::span<const std::uint8_t> data) {
  Bytes out;
  for (const auto& codes : ParseLzw(data)) {
    const Bytes block = LzwBlock(codes);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

}  // namespace td0::test
