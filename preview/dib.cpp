/*
 * Turns a palette bitmap held in memory into a picture with its top row first. The header fields
 * give the number of bytes needed, and table and pixels are read only once the span is known to
 * hold them. Rejected input gives the empty picture, while running out of memory throws.
 */
#include "preview/dib.h"

#include <cstddef>
#include <vector>

#include "stream/byte_order.h"

namespace td0 {

namespace {

constexpr std::size_t kInfoHeaderSize = 40;

}  // namespace

Picture DecodeDib(std::span<const std::uint8_t> dib) {
  if (dib.size() < kInfoHeaderSize) return {};
  const std::uint8_t* p = dib.data();
  const std::uint32_t header_size = GetLe32(p);
  const auto width = static_cast<std::int32_t>(GetLe32(p + 4));
  const auto height = static_cast<std::int32_t>(GetLe32(p + 8));
  const std::uint16_t planes = GetLe16(p + 12);
  const std::uint16_t bits = GetLe16(p + 14);
  const std::uint32_t compression = GetLe32(p + 16);
  std::uint32_t colours = GetLe32(p + 32);

  if (header_size < kInfoHeaderSize || header_size > dib.size()) return {};
  if (planes != 1 || compression != 0) return {};
  if (bits != 1 && bits != 4 && bits != 8) return {};
  if (colours == 0) colours = 1u << bits;
  // INT32_MIN has no positive counterpart, so negating it below would overflow.
  if (colours > 256 || width < 1 || height == 0 || height == INT32_MIN) return {};
  const bool bottom_up = height > 0;
  const std::int32_t rows = bottom_up ? height : -height;

  // Sizes in 64 bits: a huge width or height must fail the length check, not wrap.
  const std::uint64_t table_bytes = std::uint64_t{colours} * 4;
  // Rounds the row up to whole 32-bit words: 10 pixels of 4 bits are 40 bits, so (40 + 31) / 32 *
  // 4 = 8 bytes.
  const std::uint64_t row_bytes = (std::uint64_t(width) * bits + 31) / 32 * 4;
  const std::uint64_t needed = header_size + table_bytes + row_bytes * std::uint64_t(rows);
  if (needed > dib.size()) return {};

  std::vector<Rgb> table(colours);
  const std::uint8_t* entry = p + header_size;
  for (Rgb& colour : table) {
    colour = {entry[2], entry[1], entry[0]};
    entry += 4;
  }

  Picture picture(width, rows);
  const std::uint8_t* pixels = p + header_size + table_bytes;
  const unsigned mask = (1u << bits) - 1;
  for (std::int32_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = pixels + std::uint64_t(bottom_up ? rows - 1 - y : y) * row_bytes;
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint64_t bit = std::uint64_t(x) * bits;
      // At 4 bits a pixel, x = 0 shifts by 4 and x = 1 by 0.
      const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
      const unsigned index = (row[bit / 8] >> shift) & mask;
      // The table may be shorter than the index range, such as 10 colours at 4 bits.
      if (index >= colours) return {};
      picture.SetPixel(x, y, table[index]);
    }
  }
  return picture;
}

}  // namespace td0
