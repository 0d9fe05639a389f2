#include "teledisk/lzw.h"

#include <algorithm>
#include <array>
#include <memory>

namespace td0 {

namespace {

constexpr std::size_t kTableSize = 4096;
constexpr std::size_t kMaxBlockCodes = 4096;
constexpr std::size_t kMaxBlockBytes = kMaxBlockCodes / 2 * 3;
constexpr std::size_t kOutputChunk = 16384;
constexpr std::uint16_t kFirstEntry = 256;

// No string is longer than the table has entries, so a string always fits
// after a chunk's worth of output.
struct LzwTables {
  std::array<std::uint16_t, kTableSize> prefix;  // the entry's string less its last byte
  std::array<std::uint8_t, kTableSize> last;
  std::array<std::uint8_t, kTableSize> first;
  std::array<std::uint16_t, kTableSize> length;
  // A count of 4096 codes and a stray nibble or two needs one byte more.
  std::array<std::uint8_t, kMaxBlockBytes + 1> block;
  std::array<std::uint8_t, kOutputChunk + kTableSize> out;
};

// Code n of a block: pairs share three bytes, low 12 bits first.
unsigned CodeAt(const std::uint8_t* block, std::size_t n) {
  const std::uint8_t* p = block + n / 2 * 3;
  return n % 2 == 0 ? p[0] | (p[1] & 0x0Fu) << 8 : (p[1] >> 4) | unsigned{p[2]} << 4;
}

// Whole codes held by `bytes` bytes of a block.
std::size_t CodesIn(std::size_t bytes) { return bytes / 3 * 2 + (bytes % 3 == 2 ? 1 : 0); }

}  // namespace

std::uint32_t ExpandLzwImage(Stream& output, Stream& input, std::size_t limit) {
  auto t = std::make_unique<LzwTables>();
  for (unsigned c = 0; c < kFirstEntry; ++c) {
    t->last[c] = t->first[c] = static_cast<std::uint8_t>(c);
    t->length[c] = 1;
  }
  std::size_t total = 0;     // bytes expanded, those still in t->out included
  std::size_t buffered = 0;  // bytes in t->out

  for (;;) {
    std::uint8_t head[2];
    if (input.Read(head, 2) < 2) break;
    const std::size_t nibbles = head[0] | std::size_t{head[1]} << 8;
    const std::size_t codes = nibbles / 3;
    if (codes > kMaxBlockCodes) break;
    const std::size_t bytes = (nibbles + 1) / 2;
    const std::size_t got = input.Read(t->block.data(), bytes);
    const std::size_t present = std::min(codes, CodesIn(got));

    unsigned next = kFirstEntry;  // a fresh table for every block
    int previous = -1;
    bool damaged = false;
    for (std::size_t n = 0; n < present; ++n) {
      const unsigned code = CodeAt(t->block.data(), n);
      if (code > next || (code == next && previous < 0)) {
        damaged = true;
        break;
      }
      if (previous >= 0 && next < kTableSize) {
        const auto p = static_cast<unsigned>(previous);
        // A code naming the entry being added starts with the previous string's first byte.
        t->prefix[next] = static_cast<std::uint16_t>(p);
        t->last[next] = code == next ? t->first[p] : t->first[code];
        t->first[next] = t->first[p];
        t->length[next] = static_cast<std::uint16_t>(t->length[p] + 1);
        ++next;
      }
      const std::size_t length = t->length[code];
      if (length > limit - total) {
        damaged = true;
        break;
      }
      // The string is spelled from its last byte back to its first.
      unsigned c = code;
      for (std::size_t at = buffered + length; at > buffered; c = t->prefix[c]) t->out[--at] = t->last[c];
      buffered += length;
      total += length;
      if (buffered >= kOutputChunk) {
        output.Write(t->out.data(), buffered);
        buffered = 0;
      }
      previous = static_cast<int>(code);
    }
    if (damaged || present < codes || codes < kMaxBlockCodes) break;
  }
  if (buffered > 0) output.Write(t->out.data(), buffered);
  return static_cast<std::uint32_t>(total);
}

}  // namespace td0
